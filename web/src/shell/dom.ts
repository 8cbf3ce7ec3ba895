// The small element helpers every screen uses.
import { word } from "./wording";

export function byId<T extends HTMLElement = HTMLElement>(id: string): T | null {
  return document.getElementById(id) as T | null;
}

// Sets an element's text through the platform's wording; a missing element is
// ignored.
export function setText(id: string, text: string): void {
  const element = byId(id);
  if (element) element.textContent = word(text);
}

// Sets a text that is not the app's own (a file name, an address, a party, a
// document's words): shown exactly as it is, never reworded.
export function setVerbatimText(id: string, text: string): void {
  const element = byId(id);
  if (element) element.textContent = text;
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c] ?? c);
}

// Shows or hides an element by its hidden attribute; a missing one is ignored.
export function setShown(id: string, visible: boolean): void {
  const element = byId(id);
  if (element) element.hidden = !visible;
}

export function fieldValue(id: string): string {
  return byId<HTMLInputElement>(id)?.value ?? "";
}

// Disables the button and shows the working label while the operation runs,
// then restores both whatever the outcome.
export async function busyButton<T>(id: string, workingLabel: string, operation: () => Promise<T>): Promise<T> {
  const button = byId<HTMLButtonElement>(id);
  const label = button?.textContent ?? "";
  if (button) {
    button.disabled = true;
    button.textContent = workingLabel;
  }
  try {
    return await operation();
  } finally {
    if (button) {
      button.disabled = false;
      button.textContent = label;
    }
  }
}

// Scrolls an element into sight, without animation for users who asked for
// less motion.
export function scrollIntoSight(element: Element, block: ScrollLogicalPosition = "nearest"): void {
  const reduced = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  element.scrollIntoView?.({ block, behavior: reduced ? "auto" : "smooth" });
}

// Replaces a container's markup; a text area inside it that has the focus
// is found again by its id and keeps the focus, caret and scroll, so a render
// that arrives while the user types never takes the box away.
export function replaceMarkup(container: HTMLElement, markup: string): void {
  const active = document.activeElement;
  const box = active instanceof HTMLTextAreaElement && active.id && container.contains(active) ? active : null;
  const kept = box && { id: box.id, start: box.selectionStart, end: box.selectionEnd, scroll: box.scrollTop };
  container.innerHTML = markup;
  const again = kept && document.getElementById(kept.id);
  if (!kept || !(again instanceof HTMLTextAreaElement)) return;
  again.focus({ preventScroll: true });
  again.setSelectionRange(kept.start, kept.end);
  again.scrollTop = kept.scroll;
}
