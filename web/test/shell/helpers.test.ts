// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { busyButton, escapeHtml } from "../../src/shell/dom";
import { errorText } from "../../src/shell/errors";
import { currentScreen, showScreen } from "../../src/shell/screens";
import { html } from "../../src/shell/markup";
import { wireOverlays } from "../../src/shell/overlays";
import { openSheet, wireSheet } from "../../src/shell/sheet";
import { loadPage } from "../page";

beforeEach(() => {
  loadPage();
  window.scrollTo = vi.fn();
});

describe("error text", () => {
  it.each([
    [new Error("That file is larger than 25 MB."), "That file is larger than 25 MB."],
    [
      "secure storage unavailable",
      "Kestrium keeps your keys and sign-in in the system keyring, and no keyring is running on this computer. Start your desktop's keyring (GNOME Keyring or KWallet) and try again.",
    ],
    [
      "secure storage locked",
      "Kestrium keeps your keys and sign-in in the system keyring, and the keyring is locked. Unlock it and try again.",
    ],
    ["secure storage locked, and more", "secure storage locked, and more"],
    ["mfa_required", "Please confirm it's you with your authenticator app."],
    [new Error("mfa_required"), "Please confirm it's you with your authenticator app."],
    [42, "42"],
  ])("%j", (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

it("escapes the five characters markup cares about", () => {
  expect(escapeHtml(`<a href="x">Tom & Jerry's</a>`)).toBe(
    "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;",
  );
});

describe("busy button", () => {
  it("shows the working label while running and restores the button after a failure", async () => {
    const button = document.getElementById("signin-btn") as HTMLButtonElement;
    let during: [boolean, string | null] = [false, ""];
    const failing = busyButton("signin-btn", "Signing in…", async () => {
      during = [button.disabled, button.textContent];
      throw new Error("refused");
    });
    await expect(failing).rejects.toThrow("refused");
    expect(during).toEqual([true, "Signing in…"]);
    expect([button.disabled, button.textContent]).toEqual([false, "Sign in"]);
  });
});

describe("screens", () => {
  it("shows exactly the chosen screen and remembers it", () => {
    expect(currentScreen()).toBe("home");
    showScreen("consent");
    const shown = [...document.querySelectorAll<HTMLElement>("section.screen")]
      .filter((s) => !s.hidden)
      .map((s) => s.id);
    expect(shown).toEqual(["consent"]);
    expect(currentScreen()).toBe("consent");
    document.getElementById("signin")?.remove();
    showScreen("signin");
    expect([...document.querySelectorAll<HTMLElement>("section.screen")].every((s) => s.hidden)).toBe(true);
  });
});

describe("the shared sheet", () => {
  wireSheet();
  wireOverlays();
  const sheet = () => document.getElementById("sheet") as HTMLElement;

  it("focuses its title, then closes on Escape and gives focus back", () => {
    const opener = document.getElementById("signin-btn") as HTMLButtonElement;
    opener.focus();
    const opened = vi.fn();
    openSheet(
      html`<h2 class="sheet-title" id="sheet-title" tabindex="-1">Reset your password</h2><button id="x">Tap me</button>`,
      opened,
    );
    expect(sheet().hidden).toBe(false);
    expect(opened).toHaveBeenCalledWith(document.getElementById("sheet-body"));
    expect(document.activeElement?.id).toBe("sheet-title");
    expect(document.getElementById("x")?.textContent).toBe("Tap me");

    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(sheet().hidden).toBe(true);
    expect(document.getElementById("sheet-body")?.innerHTML).toBe("");
    expect(document.activeElement).toBe(opener);
  });

  it("closes on the backdrop but not on the panel, and holds one content at a time", () => {
    openSheet(html`<h1>First</h1>`);
    openSheet(html`<h1>Second</h1>`);
    expect(document.getElementById("sheet-body")?.textContent).toBe("Second");
    (document.querySelector("#sheet .bsheet") as HTMLElement).click();
    expect(sheet().hidden).toBe(false);
    sheet().click();
    expect(sheet().hidden).toBe(true);
  });
});
