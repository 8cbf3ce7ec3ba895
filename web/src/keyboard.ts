// The keyboard of a desktop program: the shortcuts every document program
// has, Enter to submit a form, and a first field focused on every screen.
// The overlays' own keys (Escape, Tab kept inside) are the shell's
// (shell/overlays.ts).
import { openFindBar } from "./answer/find_in_pane";
import { showHome } from "./home/home";
import { startNewMatter } from "./home/home_composer";
import { byId } from "./shell/dom";
import { html } from "./shell/markup";
import { topOverlay } from "./shell/overlays";
import { currentScreen, type ScreenId } from "./shell/screens";
import { openSheet } from "./shell/sheet";

export interface Shortcut {
  keys: string;
  does: string;
}

// Listed in the "Keyboard shortcuts" sheet and in docs/keyboard.md.
export const SHORTCUTS: readonly Shortcut[] = [
  { keys: "Ctrl+O", does: "Open a document" },
  { keys: "Ctrl+N", does: "Start a new matter" },
  { keys: "Ctrl+F", does: "Find in the document beside the answer" },
  { keys: "Enter", does: "Send the request, or submit the form you are in" },
  { keys: "Shift+Enter", does: "A new line in the request box" },
  { keys: "Ctrl+Enter", does: "Send or save from a box where Enter makes a new line" },
  { keys: "Escape", does: "Close the sheet or dialog on top, or cancel the edit you are making" },
  { keys: "Tab, Shift+Tab", does: "Move between controls; an open sheet keeps them to itself" },
];

// The screens where a document can be opened or a matter started: the
// signed-in ones.
const WORKING: ReadonlySet<ScreenId> = new Set([
  "home",
  "answer-screen",
  "redline-screen",
  "changes-screen",
  "playbooks-screen",
  "research-screen",
  "account",
]);

// Enter in one of these fields presses the form's button, as in a form.
const ENTER_SUBMITS: ReadonlyArray<readonly [readonly string[], string]> = [
  [["signin-email", "signin-password"], "signin-btn"],
  [["signup-name", "signup-firm", "signup-email", "signup-password"], "signup-btn"],
  [["verify-code", "verify-password"], "verify-btn"],
  [["mfa-code"], "mfa-btn"],
  [["mfa-setup-code"], "mfa-turn-on"],
  [["consent-name"], "consent-btn"],
  [["delete-confirm"], "delete-go"],
];

export function submitButtonFor(fieldId: string): string | null {
  return ENTER_SUBMITS.find(([fields]) => fields.includes(fieldId))?.[1] ?? null;
}

function press(button: Element | null | undefined): void {
  if (button instanceof HTMLButtonElement && !button.disabled && !button.closest("[hidden]")) button.click();
}

// The nearest visible control marked `data-ctrl-enter` around a box: the
// request box's Send, an edit's Save.
function ctrlEnterTarget(from: Element): Element | null {
  for (let at: Element | null = from; at && at !== document.body; at = at.parentElement) {
    const found = [...at.querySelectorAll("[data-ctrl-enter]")].find((button) => !button.closest("[hidden]"));
    if (found) return found;
  }
  return null;
}

export function openShortcutsSheet(): void {
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Keyboard shortcuts</h2>
      <dl class="shortcuts">${SHORTCUTS.map((s) => html`<div><dt><kbd>${s.keys}</kbd></dt><dd>${s.does}</dd></div>`)}</dl>`,
  );
}

// The letter a shortcut names: the key's own where it is a Latin letter
// (so a Dvorak O is O), else the key at that place on a US keyboard, as
// desktop programs read Ctrl+O under a Russian or Greek layout.
function shortcutLetter(event: KeyboardEvent): string {
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
  return /^Key([A-Z])$/.exec(event.code)?.[1]?.toLowerCase() ?? "";
}

function onKey(event: KeyboardEvent): void {
  if (event.defaultPrevented || event.isComposing) return;
  const target = event.target instanceof Element ? event.target : null;
  const command = (event.ctrlKey || event.metaKey) && !event.altKey;
  if (event.key === "Enter") {
    if (command && target instanceof HTMLTextAreaElement) {
      const button = ctrlEnterTarget(target);
      if (button) {
        event.preventDefault();
        press(button);
      }
      return;
    }
    if (!command && !event.shiftKey && target instanceof HTMLInputElement) {
      const button = submitButtonFor(target.id);
      if (button) {
        event.preventDefault();
        press(byId(button));
      }
    }
    return;
  }
  if (!command || event.shiftKey || topOverlay() || !WORKING.has(currentScreen())) return;
  const key = shortcutLetter(event);
  // A shortcut held down opens one chooser, not one per repeat.
  if (event.repeat && (key === "o" || key === "n" || key === "f")) {
    event.preventDefault();
    return;
  }
  if (key === "o") {
    event.preventDefault();
    // The chooser must open inside the key press, so home is shown beside it
    // rather than before it.
    if (currentScreen() !== "home") void showHome();
    byId<HTMLInputElement>("file")?.click();
  } else if (key === "n") {
    event.preventDefault();
    startNewMatter();
  } else if (key === "f") {
    // With no document beside the answer, the web view's own find stays.
    if (openFindBar(currentScreen())) event.preventDefault();
  }
}

export function wireKeyboard(): void {
  document.addEventListener("keydown", onKey);
  const help = byId("acct-help");
  if (help) help.hidden = false;
  byId("acct-keys-row")?.addEventListener("click", openShortcutsSheet);
}
