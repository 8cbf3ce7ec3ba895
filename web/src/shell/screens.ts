// Exactly one screen shows at a time.
import { refreshWindowTitle } from "./window_title";
import { openView, takeTicket, type WorkTicket } from "./work_ticket";

export const SCREEN_IDS = [
  "signin",
  "signup",
  "verify",
  "mfa",
  "mfa-setup",
  "consent",
  "lock",
  "home",
  "answer-screen",
  "redline-screen",
  "changes-screen",
  "playbooks-screen",
  "research-screen",
  "account",
] as const;

export type ScreenId = (typeof SCREEN_IDS)[number];

let current: ScreenId = "home";

// Where the keyboard starts on a screen just shown: its first field, else
// its one primary action, else its title, so a keyboard user never begins
// on whatever the last screen left focused (often nothing at all).
export function firstControl(screen: HTMLElement): HTMLElement | null {
  const shown = (element: Element) => !element.closest("[hidden]");
  const field = [
    ...screen.querySelectorAll<HTMLElement>(
      'input:not([type="checkbox"]):not([type="hidden"]):not(.file-input):not([disabled]), textarea:not([disabled])',
    ),
  ].find(shown);
  if (field) return field;
  const primary = [...screen.querySelectorAll<HTMLElement>("button.primary:not([disabled])")].find(shown);
  if (primary) return primary;
  const title = [...screen.querySelectorAll<HTMLElement>("h1, .topbar .title")].find(shown);
  if (title && !title.hasAttribute("tabindex")) title.setAttribute("tabindex", "-1");
  return title ?? null;
}

export function showScreen(id: ScreenId, scrollToTop = true): void {
  const changed = id !== current;
  // Leaving a screen ends its opening: work started on it lands nowhere.
  if (changed) openView(current);
  current = id;
  let shownNow: HTMLElement | null = null;
  for (const screen of SCREEN_IDS) {
    const element = document.getElementById(screen);
    if (element) element.hidden = screen !== id;
    if (element && screen === id) shownNow = element;
  }
  if (scrollToTop) window.scrollTo(0, 0);
  refreshWindowTitle();
  // An overlay opened over the new screen keeps the focus it took.
  const overlayOpen = [...document.querySelectorAll<HTMLElement>(".scrim")].some((overlay) => !overlay.hidden);
  const focusHere = shownNow && !shownNow.contains(document.activeElement);
  if (changed && shownNow && focusHere && !overlayOpen) firstControl(shownNow)?.focus({ preventScroll: true });
}

export function currentScreen(): ScreenId {
  return current;
}

// A ticket for work started on the screen now showing: stale once the user
// leaves it, it is opened afresh, or the account's time here ends.
export function screenTicket(): WorkTicket {
  return takeTicket(current);
}
