// The shared bottom sheet: one content at a time, focus remembered on open
// and given back on close.
import { byId } from "./dom";
import { holdsAccountData } from "./held_data";
import type { Markup } from "./markup";

let returnFocusTo: Element | null = null;

// The markup comes worded already (see markup.ts): wording the whole sheet
// here would also reword the document text it shows.
export function openSheet(markup: Markup, onOpen?: (body: HTMLElement) => void): void {
  const sheet = byId("sheet");
  const body = byId("sheet-body");
  if (!sheet || !body) return;
  body.innerHTML = markup.html;
  if (sheet.hidden) returnFocusTo = document.activeElement;
  sheet.hidden = false;
  onOpen?.(body);
  const first = body.querySelector<HTMLElement>('h1, [tabindex="-1"]');
  if (first) {
    first.setAttribute("tabindex", "-1");
    first.focus();
  }
}

export function closeSheet(): void {
  const sheet = byId("sheet");
  if (!sheet || sheet.hidden) return;
  sheet.hidden = true;
  const body = byId("sheet-body");
  if (body) body.innerHTML = "";
  const target = returnFocusTo;
  returnFocusTo = null;
  if (target instanceof HTMLElement) target.focus();
}

// A sheet shows a matter's text (a drafted note, the options for a
// document) over whatever screen is left; a session that ends on its own
// leaves the sign-in screen under it, for whoever signs in next.
holdsAccountData({ name: "the open sheet", owner: "shell/sheet.ts", heldFor: "account", forget: closeSheet });

// Delegated from the document, so it holds however the sheet's markup
// changes. Escape is the overlays' (overlays.ts): it closes whichever is on top.
export function wireSheet(): void {
  document.addEventListener("click", (event) => {
    const target = event.target as Element | null;
    if (target?.id === "sheet" || target?.closest?.("#sheet-close")) closeSheet();
  });
}
