// @vitest-environment jsdom
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { findMatches, openFindBar } from "../src/answer/find_in_pane";
import { SHORTCUTS, submitButtonFor, wireKeyboard } from "../src/keyboard";
import { forgetHeld } from "../src/shell/held_data";
import { wireOverlays } from "../src/shell/overlays";
import { closeSheet, wireSheet } from "../src/shell/sheet";
import { showScreen } from "../src/shell/screens";
import { loadPage } from "./page";

const home = vi.hoisted(() => ({ shown: 0, newMatters: 0 }));
vi.mock("../src/home/home", () => ({
  showHome: async () => {
    home.shown += 1;
  },
}));
vi.mock("../src/home/home_composer", () => ({
  startNewMatter: () => {
    home.newMatters += 1;
  },
}));

beforeAll(() => {
  loadPage();
  window.scrollTo = vi.fn();
  wireSheet();
  wireOverlays();
  wireKeyboard();
});

function key(target: Element | null, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
  (target ?? document.body).dispatchEvent(event);
  return event;
}
const byId = (id: string) => document.getElementById(id) as HTMLElement;
// As when the user is in the field: its screen and pane are showing.
function reveal(id: string): HTMLElement {
  const element = byId(id);
  for (let at: HTMLElement | null = element; at; at = at.parentElement) at.hidden = false;
  return element;
}

describe("Enter submits the form it is pressed in", () => {
  it.each([
    ["signin-email", "signin-btn"],
    ["signin-password", "signin-btn"],
    ["signup-password", "signup-btn"],
    ["verify-code", "verify-btn"],
    ["verify-password", "verify-btn"],
    ["mfa-code", "mfa-btn"],
    ["mfa-setup-code", "mfa-turn-on"],
    ["consent-name", "consent-btn"],
    ["delete-confirm", "delete-go"],
  ])("in %s it presses %s", (field, button) => {
    expect(submitButtonFor(field)).toBe(button);
    const pressed = vi.fn();
    byId(button).addEventListener("click", pressed, { once: true });
    reveal(button);
    expect(key(reveal(field), "Enter").defaultPrevented).toBe(true);
    expect(pressed).toHaveBeenCalledTimes(1);
  });

  it("not while the button is busy, with Shift, or while composing", () => {
    const pressed = vi.fn();
    const button = byId("signin-btn") as HTMLButtonElement;
    button.addEventListener("click", pressed);
    button.disabled = true;
    key(byId("signin-email"), "Enter");
    button.disabled = false;
    key(byId("signin-email"), "Enter", { shiftKey: true });
    key(byId("signin-email"), "Enter", { isComposing: true });
    expect(pressed).not.toHaveBeenCalled();
    button.removeEventListener("click", pressed);
  });
});

describe("Ctrl+Enter sends from boxes where Enter makes a new line", () => {
  it.each([
    ["pb-text", "pb-save"],
    ["pb-style-text", "pb-style-save"],
    ["ask", "go-btn"],
  ])("in %s it presses %s", (box, button) => {
    const pressed = vi.fn();
    byId(button).addEventListener("click", pressed, { once: true });
    key(reveal(box), "Enter", { ctrlKey: true });
    expect(pressed).toHaveBeenCalledTimes(1);
  });
});

describe("the program's shortcuts", () => {
  beforeEach(() => {
    for (const overlay of document.querySelectorAll<HTMLElement>(".scrim")) overlay.hidden = true;
  });

  it("Ctrl+O opens home's chooser, showing home from another screen", () => {
    const chooser = vi.fn();
    byId("file").addEventListener("click", chooser);
    showScreen("answer-screen");
    expect(key(document.body, "o", { ctrlKey: true }).defaultPrevented).toBe(true);
    expect(chooser).toHaveBeenCalledTimes(1);
    expect(home.shown).toBe(1);
  });

  it("Ctrl+N starts a new matter; neither works before sign-in or under a sheet", () => {
    showScreen("home");
    key(document.body, "n", { ctrlKey: true });
    expect(home.newMatters).toBe(1);
    showScreen("signin");
    expect(key(document.body, "n", { ctrlKey: true }).defaultPrevented).toBe(false);
    showScreen("home");
    byId("acct-keys-row").click();
    expect(byId("sheet").hidden).toBe(false);
    key(document.body, "n", { ctrlKey: true });
    expect(home.newMatters).toBe(1);
    closeSheet();
  });

  it.each([
    ["a Russian layout's Ctrl+O (щ)", 1, { key: "щ", code: "KeyO", ctrlKey: true }],
    ["a Greek layout's Ctrl+O (ο)", 1, { key: "ο", code: "KeyO", ctrlKey: true }],
    ["Ctrl+O held down (a repeat)", 0, { key: "o", code: "KeyO", ctrlKey: true, repeat: true }],
    ["Ctrl+Alt+O (AltGr on some keyboards)", 0, { key: "o", code: "KeyO", ctrlKey: true, altKey: true }],
  ])("%s opens the chooser %i time(s)", (_name, times, init) => {
    const chooser = vi.fn();
    byId("file").addEventListener("click", chooser);
    showScreen("home");
    key(document.body, init.key, init);
    byId("file").removeEventListener("click", chooser);
    expect(chooser).toHaveBeenCalledTimes(times);
  });

  it.each([
    ["Ctrl+A", { key: "a", ctrlKey: true }],
    ["Ctrl+C", { key: "c", ctrlKey: true }],
    ["Ctrl+V", { key: "v", ctrlKey: true }],
    ["Ctrl+X", { key: "x", ctrlKey: true }],
    ["Ctrl+Z", { key: "z", ctrlKey: true }],
    ["Ctrl+Shift+Z", { key: "Z", ctrlKey: true, shiftKey: true }],
    ["Ctrl+Y", { key: "y", ctrlKey: true }],
    ["Ctrl+Backspace", { key: "Backspace", ctrlKey: true }],
    ["Ctrl+Left", { key: "ArrowLeft", ctrlKey: true }],
    ["Ctrl+Shift+O (no shortcut of ours)", { key: "O", code: "KeyO", ctrlKey: true, shiftKey: true }],
  ])("leaves %s to the field being typed in", (_name, init) => {
    showScreen("home");
    const box = reveal("ask");
    box.focus();
    const before = home.newMatters;
    expect(key(box, init.key, init).defaultPrevented).toBe(false);
    expect(home.newMatters).toBe(before);
  });

  it("lists every shortcut in the sheet the account screen opens", () => {
    expect(byId("acct-help").hidden).toBe(false);
    byId("acct-keys-row").click();
    const keys = [...document.querySelectorAll("#sheet-body kbd")].map((k) => k.textContent);
    expect(keys).toEqual(SHORTCUTS.map((s) => s.keys));
    closeSheet();
  });
});

describe("find in the document pane", () => {
  beforeEach(() => {
    for (const overlay of document.querySelectorAll<HTMLElement>(".scrim")) overlay.hidden = true;
  });
  const pane = () => byId("doc-pane");
  function showDocument(texts: string[]): void {
    pane().hidden = false;
    pane().innerHTML = texts
      .map(
        (t, i) =>
          `<p class="doc-p" id="doc-pane-p-p${i + 1}"><span class="n">¶${i + 1}</span><span class="t">${t}</span></p>`,
      )
      .join("");
  }

  it.each([
    ["Confidential", ["Confidential Information", "no CONFIDENTIAL marking", "other"], 2],
    ["  party ", ["the Disclosing Party", "party party"], 3],
    ["", ["anything"], 0],
    ["<b>", ["a &lt;b&gt; tag"], 1],
  ])("finds %j case-insensitively", (query, texts, count) => {
    showDocument(texts);
    expect(findMatches(pane(), query)).toHaveLength(count);
  });

  it("opens on Ctrl+F beside a document, counts, steps with Enter and closes on Escape", () => {
    showScreen("answer-screen");
    showDocument(["Term of two years", "the term ends", "no match here"]);
    expect(key(document.body, "f", { ctrlKey: true }).defaultPrevented).toBe(true);
    const input = pane().querySelector<HTMLInputElement>(".find-bar input")!;
    expect(document.activeElement).toBe(input);
    input.value = "term";
    input.dispatchEvent(new Event("input"));
    expect(pane().querySelector(".find-count")?.textContent).toBe("1 of 2");
    expect(pane().querySelector(".doc-p.found")?.id).toBe("doc-pane-p-p1");
    key(input, "Enter");
    expect(pane().querySelector(".find-count")?.textContent).toBe("2 of 2");
    expect(pane().querySelector(".doc-p.found")?.id).toBe("doc-pane-p-p2");
    key(input, "Enter", { shiftKey: true });
    expect(pane().querySelector(".doc-p.found")?.id).toBe("doc-pane-p-p1");
    input.value = "zzz";
    input.dispatchEvent(new Event("input"));
    expect(pane().querySelector(".find-count")?.textContent).toBe("No matches");
    key(input, "Escape");
    expect(pane().querySelector(".find-bar")).toBeNull();
    expect(pane().querySelector(".doc-p.found")).toBeNull();
  });

  it("closed at the account's end, leaves the focus where the user is", () => {
    showScreen("answer-screen");
    showDocument(["Term of two years"]);
    openFindBar("answer-screen");
    const follow = byId("follow");
    follow.focus();
    forgetHeld("account");
    expect(pane().querySelector(".find-bar")).toBeNull();
    expect(document.activeElement).toBe(follow);
  });

  it("leaves Ctrl+F to the web view when no document is beside the answer", () => {
    pane().hidden = true;
    expect(openFindBar("answer-screen")).toBe(false);
    expect(openFindBar("home")).toBe(false);
  });
});
