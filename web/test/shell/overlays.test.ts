// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { escape, focusablesIn, topOverlay, wireOverlays } from "../../src/shell/overlays";
import { html } from "../../src/shell/markup";
import { firstControl, showScreen } from "../../src/shell/screens";
import { closeSheet, openSheet, wireSheet } from "../../src/shell/sheet";
import { loadPage } from "../page";

// The page's own overlays, wired once as at boot; each case starts with all closed.
beforeAll(() => {
  loadPage();
  window.scrollTo = vi.fn();
  wireSheet();
  wireOverlays();
});

const overlay = (id: string) => document.getElementById(id) as HTMLElement;
const OVERLAYS = ["sheet", "delete-sheet", "ok-sheet", "cl-sheet"];

beforeEach(() => {
  closeSheet();
  for (const id of OVERLAYS) overlay(id).hidden = true;
});

function press(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

// The dialogs' own Close buttons hide them; here they are stood in for by the
// handlers their screens wire.
function closesOnDismiss(id: string): void {
  for (const button of overlay(id).querySelectorAll<HTMLElement>("[data-dismiss]")) {
    button.onclick = () => {
      overlay(id).hidden = true;
    };
  }
}

describe("Escape", () => {
  it.each([
    ["the shared sheet", ["sheet"], []],
    ["the delete-account sheet", ["delete-sheet"], []],
    ["the CourtListener sheet", ["cl-sheet"], []],
    ["the own-key sheet's first pane", ["ok-sheet"], []],
    ["only the top one of two", ["sheet", "cl-sheet"], ["sheet"]],
  ])("closes %s", (_name, opened, left) => {
    for (const id of opened) {
      closesOnDismiss(id);
      if (id === "sheet") openSheet(html`<h2 class="sheet-title" id="sheet-title">Cited paragraph</h2>`);
      else overlay(id).hidden = false;
    }
    expect(press("Escape").defaultPrevented).toBe(true);
    expect(OVERLAYS.filter((id) => !overlay(id).hidden)).toEqual(left);
  });

  it("does nothing with nothing open and no edit around the focus", () => {
    (document.getElementById("ask") as HTMLElement).focus();
    expect(escape()).toBe(false);
    expect(press("Escape").defaultPrevented).toBe(false);
  });

  it("presses the Cancel of the edit around the focus, and only a visible one", () => {
    const card = document.createElement("div");
    card.innerHTML =
      '<textarea id="draft"></textarea><button data-escape hidden>Old</button><button data-escape>Cancel</button>';
    document.body.append(card);
    const cancel = vi.fn();
    card.querySelectorAll("button")[1]!.addEventListener("click", cancel);
    (document.getElementById("draft") as HTMLElement).focus();
    press("Escape");
    expect(cancel).toHaveBeenCalledTimes(1);
    card.remove();
  });
});

describe("an open overlay keeps the keyboard", () => {
  it("goes round its controls with Tab and Shift+Tab and never to the screen behind", () => {
    overlay("delete-sheet").hidden = false;
    const controls = focusablesIn(overlay("delete-sheet")).map((element) => element.id);
    expect(controls).toEqual(["delete-confirm", "delete-go", "delete-keep"]);
    (document.getElementById("delete-keep") as HTMLElement).focus();
    expect(press("Tab").defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe("delete-confirm");
    expect(press("Tab", { shiftKey: true }).defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe("delete-keep");
    // Between the first and last, the browser moves on its own.
    (document.getElementById("delete-confirm") as HTMLElement).focus();
    expect(press("Tab").defaultPrevented).toBe(false);
  });

  it("takes focus back from the screen behind, and gives it back to the opener on close", async () => {
    showScreen("account");
    const opener = document.getElementById("delete-account-btn") as HTMLElement;
    opener.focus();
    overlay("delete-sheet").hidden = false;
    (document.getElementById("ask") as HTMLElement).focus();
    expect(document.activeElement?.id).toBe("delete-confirm");
    overlay("delete-sheet").hidden = true;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(document.activeElement).toBe(opener);
    expect(topOverlay()).toBeNull();
  });
});

describe("a screen shown", () => {
  it.each([
    ["signin", "signin-email"],
    ["signup", "signup-name"],
    ["verify", "verify-code"],
    ["consent", "consent-name"],
    ["home", "ask"],
  ])("%s starts the keyboard on %s", (screen, id) => {
    showScreen("research-screen");
    showScreen(screen as Parameters<typeof showScreen>[0]);
    expect(document.activeElement?.id).toBe(id);
  });

  it("falls back to the primary action, then the title", () => {
    const screen = document.createElement("section");
    screen.innerHTML =
      '<header class="topbar"><span class="title">Done</span></header><button class="primary">Go</button>';
    expect(firstControl(screen)?.textContent).toBe("Go");
    screen.querySelector("button")!.disabled = true;
    expect(firstControl(screen)?.textContent).toBe("Done");
    expect(firstControl(screen)?.getAttribute("tabindex")).toBe("-1");
  });

  it("leaves the focus where an open sheet put it", () => {
    showScreen("research-screen");
    openSheet(html`<h2 class="sheet-title" id="sheet-title" tabindex="-1">Receipt</h2>`);
    showScreen("home");
    expect(document.activeElement?.id).toBe("sheet-title");
  });
});
