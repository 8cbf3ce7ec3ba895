// Exactly one screen shows at a time.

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
  current = id;
  for (const screen of SCREEN_IDS) {
    const element = document.getElementById(screen);
    if (element) element.hidden = screen !== id;
  }
  if (scrollToTop) window.scrollTo(0, 0);
}

export function currentScreen(): ScreenId {
  return current;
}
