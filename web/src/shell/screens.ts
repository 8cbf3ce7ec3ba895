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

export function showScreen(id: ScreenId, scrollToTop = true): void {
  // Leaving a screen ends its opening: work started on it lands nowhere.
  if (id !== current) openView(current);
  current = id;
  for (const screen of SCREEN_IDS) {
    const element = document.getElementById(screen);
    if (element) element.hidden = screen !== id;
  }
  if (scrollToTop) window.scrollTo(0, 0);
  refreshWindowTitle();
}

export function currentScreen(): ScreenId {
  return current;
}

// A ticket for work started on the screen now showing: stale once the user
// leaves it, it is opened afresh, or the account's time here ends.
export function screenTicket(): WorkTicket {
  return takeTicket(current);
}
