// Reading the page's state through WebDriver.
import { execFileSync } from "node:child_process";

export async function visibleScreens(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll("section.screen")].filter((screen) => !screen.hidden).map((screen) => screen.id),
  );
}

export async function waitForScreen(browser, id) {
  await browser.waitUntil(async () => (await visibleScreens(browser)).join() === id, {
    timeout: 15000,
    timeoutMsg: `expected only ${id} to show`,
  });
}

export async function textOf(browser, id) {
  return browser.execute((id) => document.getElementById(id)?.textContent ?? null, id);
}

export async function waitForText(browser, id, expected) {
  await browser.waitUntil(async () => (await textOf(browser, id)) === expected, {
    timeout: 15000,
    timeoutMsg: `expected #${id} to read ${JSON.stringify(expected)}`,
  });
}

// Drops files on the window as a desktop drag would: each {name, b64}, or
// {name, size} for a file of zero bytes made inside the page.
export async function dropFiles(browser, files) {
  await browser.execute((files) => {
    const transfer = new DataTransfer();
    for (const file of files) {
      const bytes =
        file.size !== undefined ? new Uint8Array(file.size) : Uint8Array.from(atob(file.b64), (c) => c.charCodeAt(0));
      transfer.items.add(new File([bytes], file.name));
    }
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, files);
}

// Whether the element can be seen in the window: its middle is on screen and
// not covered by anything else (a sticky dock, an overlay).
export async function isInSight(browser, id) {
  return browser.execute((id) => {
    const element = document.getElementById(id);
    if (!element) return false;
    const box = element.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + Math.min(box.height / 2, 10);
    if (box.width === 0 || x < 0 || y < 0 || x > window.innerWidth || y > window.innerHeight) return false;
    const hit = document.elementFromPoint(x, y);
    return hit !== null && element.contains(hit);
  }, id);
}

// The titles of the app's top-level windows as the desktop shows them (the
// X server's _NET_WM_NAME, which GTK writes in UTF-8): what WebDriver's
// title, the page's own, cannot tell.
export function windowTitles() {
  const tree = execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" });
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) .*\("kestrium[^"]*" "Kestrium[^"]*"\)/gim)].map((m) => m[1]);
  return ids
    .map((id) => execFileSync("xprop", ["-id", id, "_NET_WM_NAME"], { encoding: "utf8" }))
    .map((line) => /= "(.*)"$/m.exec(line)?.[1])
    .filter((title) => title !== undefined);
}
