// Reading the page's state through WebDriver.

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
