// What the page holds in memory of an account's work outside the threads:
// a screen's last search, a half-edited playbook, documents waiting to be
// learned from, an offer on screen. Each module that keeps such a thing
// registers it here when it loads, beside the state itself; an account's
// time ends (and the matters are deleted) by letting go of every holding in
// this one list, so a new screen's data ends with the account the day it is
// added. A test fails when a module keeps state of its own that is neither
// registered here nor named there as holding none of an account's data.

export type HeldFor =
  // Let go when the account's time here ends (sign-out, deletion, a session
  // the service ended, another account signing in).
  | "account"
  // Also let go when every recent matter is deleted or the history is turned
  // off: it was taken from the matters.
  | "matters";

export interface Holding {
  // What is held, as a person would name it.
  readonly name: string;
  // The module that holds it.
  readonly owner: string;
  readonly heldFor: HeldFor;
  // Lets go of it, in memory and on the screen.
  readonly forget: () => void;
  // For what was learned from the matters and stored inside a longer-lived
  // record (a playbook's skip counts): takes it off the disk when the matters
  // are deleted. Whole keys are the stored-data list's to clear.
  readonly dropStored?: () => void;
}

const holdings = new Map<string, Holding>();

export function holdsAccountData(holding: Holding): void {
  holdings.set(holding.name, holding);
}

export function heldData(): readonly Holding[] {
  return [...holdings.values()];
}

// The account's time ended: everything goes. The matters were deleted: what
// was taken from them goes.
export function forgetHeld(ended: HeldFor): void {
  for (const holding of holdings.values()) {
    if (ended === "account" || holding.heldFor === "matters") holding.forget();
    if (ended === "matters") holding.dropStored?.();
  }
}
