// Work that finishes in the background (answers, proposals, rewordings,
// assessments, reviews, loads) may land only where it was started: for the
// same account, and on the same opening of the same screen. Each piece of
// work takes a ticket when it starts and asks it before it renders or writes.
//
// An account's time on this computer is one epoch: it ends with any sign-out,
// deletion or session that ends on its own, and every ticket from it goes
// stale and its signal aborts. A view (a screen or a part of one) is reopened
// by `openView`, which makes every ticket taken for its earlier opening stale.

export interface WorkTicket {
  // Aborted when the account's time here ends; pass it to work that can stop.
  readonly signal: AbortSignal;
  // True while the account and the view opening it was taken for are current.
  isCurrent(): boolean;
}

let accountEpoch = 0;
let accountStop = new AbortController();
const viewOpenings = new Map<string, number>();

// The account whose time here is current (its user id), or null when none is.
let currentAccount: string | null = null;

export function currentAccountId(): string | null {
  return currentAccount;
}

// Called when an account's time here starts (its user id) or ends (null). Any
// change ends the previous epoch: its work stops and its tickets go stale.
export function setCurrentAccount(userId: string | null): void {
  if (userId !== null && userId === currentAccount) return;
  currentAccount = userId;
  accountEpoch += 1;
  accountStop.abort();
  accountStop = new AbortController();
  viewOpenings.clear();
}

// A new opening of a view: tickets taken for its earlier openings go stale.
export function openView(view: string): void {
  viewOpenings.set(view, (viewOpenings.get(view) ?? 0) + 1);
}

// A ticket for work started now, for the current account and, when given, the
// current opening of `view`.
export function takeTicket(view?: string): WorkTicket {
  const epoch = accountEpoch;
  const opening = view === undefined ? undefined : (viewOpenings.get(view) ?? 0);
  const signal = accountStop.signal;
  return {
    signal,
    isCurrent: () =>
      epoch === accountEpoch && !signal.aborted && (view === undefined || (viewOpenings.get(view) ?? 0) === opening),
  };
}
