// The overlays (the shared sheet and the three dialogs) behave as a desktop
// program's dialogs do: the one on top keeps the keyboard to itself, Escape
// closes it, and focus goes back to where it was when it opened. Each
// overlay marks the control that closes it without acting with
// `data-dismiss`; while several panes of a dialog exist, the visible one's
// counts.
import { closeSheet } from "./sheet";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]):not(.file-input), ' +
  'textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

function shown(element: Element): boolean {
  return !element.closest("[hidden]");
}

function openOverlays(): HTMLElement[] {
  return [...document.querySelectorAll<HTMLElement>(".scrim")].filter((overlay) => !overlay.hidden);
}

// Later in the page is drawn on top: they share one layer.
export function topOverlay(): HTMLElement | null {
  return openOverlays().at(-1) ?? null;
}

export function focusablesIn(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(shown);
}

// Escape closes the top overlay the way its own close button does; with no
// overlay open, it presses the nearest visible `data-escape` control around
// the focus (an edit's Cancel), so an edit is left the way its button leaves
// it. Returns whether Escape did something.
export function escape(): boolean {
  const overlay = topOverlay();
  if (overlay) {
    if (overlay.id === "sheet") closeSheet();
    else [...overlay.querySelectorAll<HTMLElement>("[data-dismiss]")].find(shown)?.click();
    return true;
  }
  for (let at = document.activeElement; at && at !== document.body; at = at.parentElement) {
    const cancel = [...at.querySelectorAll<HTMLElement>("[data-escape]")].find(shown);
    if (cancel) {
      cancel.click();
      return true;
    }
  }
  return false;
}

// Tab and Shift+Tab go round the top overlay's controls and never reach the
// screen behind its backdrop.
function keepTabInside(event: KeyboardEvent, overlay: HTMLElement): void {
  const controls = focusablesIn(overlay);
  const first = controls[0];
  const last = controls[controls.length - 1];
  const at = controls.indexOf(document.activeElement as HTMLElement);
  const wrapTo =
    at === -1
      ? event.shiftKey
        ? last
        : first
      : event.shiftKey
        ? at === 0
          ? last
          : null
        : at === controls.length - 1
          ? first
          : null;
  if (at === -1 || wrapTo) {
    event.preventDefault();
    wrapTo?.focus();
  }
}

let lastOutside: HTMLElement | null = null;

export function wireOverlays(): void {
  document.addEventListener("keydown", (event) => {
    if (event.defaultPrevented || event.isComposing) return;
    if (event.key === "Escape") {
      if (escape()) event.preventDefault();
      return;
    }
    const overlay = event.key === "Tab" ? topOverlay() : null;
    if (overlay) keepTabInside(event, overlay);
  });
  document.addEventListener("focusin", (event) => {
    const target = event.target;
    if (!(target instanceof HTMLElement)) return;
    const overlay = topOverlay();
    if (!overlay) {
      lastOutside = target;
    } else if (!overlay.contains(target)) {
      // A click on the page behind cannot happen through the backdrop, but
      // script or the browser can move focus there.
      focusablesIn(overlay)[0]?.focus();
    }
  });
  // When a dialog closes, focus goes back to the control that opened it (the
  // shared sheet does this itself, with the element it remembered).
  const closed = new MutationObserver((records) => {
    for (const record of records) {
      const overlay = record.target as HTMLElement;
      if (!overlay.hidden || topOverlay()) continue;
      const active = document.activeElement;
      const lost = !active || active === document.body || overlay.contains(active);
      if (lost && lastOutside?.isConnected && shown(lastOutside)) lastOutside.focus();
    }
  });
  for (const overlay of document.querySelectorAll(".scrim")) {
    closed.observe(overlay, { attributes: true, attributeFilter: ["hidden"] });
  }
}
