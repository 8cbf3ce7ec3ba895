// The line between the document and the counsel, which the lawyer drags to
// give the document more room (or the answers), as in any two-pane desktop
// program. One width serves the three screens that show a document, and it
// is remembered on this computer. With the keyboard: focus the line, then
// the arrow keys.
import { stored } from "./stored_data";

const NARROWEST_DOCUMENT = 320;
const NARROWEST_COUNSEL = 440;
const STEP = 40;

// The document column's width for a window `windowWidth` wide, kept where
// both panes stay usable; null lets the layout share the width itself.
export function clampedWidth(wanted: number, windowWidth: number): number | null {
  if (!Number.isFinite(wanted)) return null;
  const widest = windowWidth - NARROWEST_COUNSEL - 40;
  if (widest < NARROWEST_DOCUMENT) return null;
  return Math.round(Math.min(Math.max(wanted, NARROWEST_DOCUMENT), widest));
}

function apply(width: number | null): void {
  const root = document.documentElement;
  if (width === null) root.style.removeProperty("--doc-col");
  // The width chosen in a wider window still leaves the counsel its room
  // when the window is narrowed later.
  else root.style.setProperty("--doc-col", `min(${width}px, calc(100vw - ${NARROWEST_COUNSEL + 40}px))`);
}

function remembered(): number {
  try {
    return Number.parseFloat(localStorage.getItem(stored.docPaneWidth.name) ?? "");
  } catch {
    return Number.NaN;
  }
}

function remember(width: number | null): void {
  try {
    if (width === null) localStorage.removeItem(stored.docPaneWidth.name);
    else localStorage.setItem(stored.docPaneWidth.name, String(width));
  } catch {
    // Storage refused: the width holds until the window closes.
  }
}

function widthNow(divider: Element): number {
  return divider.previousElementSibling?.getBoundingClientRect().width ?? NARROWEST_DOCUMENT;
}

function setWidth(wanted: number): void {
  const width = clampedWidth(wanted, window.innerWidth);
  apply(width);
  remember(width);
}

export function wirePaneDividers(): void {
  for (const pane of document.querySelectorAll(".docpane")) {
    const divider = document.createElement("div");
    divider.className = "pane-divider";
    divider.setAttribute("role", "separator");
    divider.setAttribute("aria-orientation", "vertical");
    divider.setAttribute("aria-label", "Width of the document");
    divider.setAttribute("aria-valuemin", String(NARROWEST_DOCUMENT));
    divider.setAttribute("aria-valuenow", String(NARROWEST_DOCUMENT));
    divider.tabIndex = 0;
    pane.after(divider);
    // A separator the keyboard can move says where it stands: the
    // document's width as laid out, whoever set it.
    if (typeof ResizeObserver !== "undefined") {
      new ResizeObserver(() => {
        const width = Math.round(pane.getBoundingClientRect().width);
        if (width > 0) divider.setAttribute("aria-valuenow", String(width));
      }).observe(pane);
    }
    divider.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      divider.setPointerCapture?.(event.pointerId);
      const left = pane.getBoundingClientRect().left;
      const move = (moved: PointerEvent) => apply(clampedWidth(moved.clientX - left, window.innerWidth));
      const up = (released: PointerEvent) => {
        divider.removeEventListener("pointermove", move);
        divider.removeEventListener("pointerup", up);
        setWidth(released.clientX - left);
      };
      divider.addEventListener("pointermove", move);
      divider.addEventListener("pointerup", up);
    });
    divider.addEventListener("keydown", (event) => {
      const by = event.key === "ArrowLeft" ? -STEP : event.key === "ArrowRight" ? STEP : 0;
      if (!by) return;
      event.preventDefault();
      setWidth(widthNow(divider) + by);
    });
    // A double click gives the width back to the layout.
    divider.addEventListener("dblclick", () => {
      apply(null);
      remember(null);
    });
  }
  apply(clampedWidth(remembered(), window.innerWidth));
}
