// An account's time on this computer: where it starts (the signed-in flow),
// every way it ends (sign-out, deletion, the two-step screen's sign-out, a
// session the service ended), and the data it leaves behind. What an account
// stores here is bound to it: when another account signs in, the previous
// one's data is cleared before anything of the new one loads, however the
// previous session ended.
import { accountService, endSession, hasSession } from "../account/service";
import { bindHistoryTo, clearMattersHistory } from "../matters/history";
import { threads } from "../matters/threads";
import { NOT_IN_SHELL } from "../platform/bridge";
import { call, type BareCommand } from "../platform/commands";
import { byId, setText } from "../shell/dom";
import { forgetHeld } from "../shell/held_data";
import { itemsLiving, stored, type Clearing, type Lifetime } from "../shell/stored_data";
import { currentAccountId, setCurrentAccount } from "../shell/work_ticket";
import { dropAttachment } from "./home";
import { refreshRecent } from "./recent";

async function hostClears(command: BareCommand): Promise<boolean> {
  try {
    await call(command);
    return true;
  } catch (error) {
    // Outside the desktop app the host stores nothing.
    return error === NOT_IN_SHELL;
  }
}

const clearings: Record<Clearing, () => Promise<boolean>> = {
  session: async () => {
    await endSession();
    return !(await hasSession());
  },
  matters: clearMattersHistory,
  "own key": () => hostClears("clear_own_key"),
  "case law token": () => hostClears("clear_courtlistener_token"),
};

// Clears everything stored for these lifetimes. True when all of it is gone;
// the owner record goes last, and only then, so a clean-up that failed part
// way is done again at the next sign-in.
export async function forgetStored(lifetimes: readonly Lifetime[]): Promise<boolean> {
  const items = itemsLiving(lifetimes);
  // What the page holds of them in memory goes first (what was learned
  // while the history is off, the offers, a screen's half-done work): the
  // list of holdings says what each screen keeps.
  if (lifetimes.includes("account")) forgetHeld("account");
  else if (lifetimes.includes("matters")) forgetHeld("matters");
  for (const item of items) {
    if (item.place === "local storage" && item.name !== stored.owner.name) localStorage.removeItem(item.name);
  }
  let cleared = true;
  for (const clearing of new Set(items.flatMap((item) => (item.clearing ? [item.clearing] : [])))) {
    cleared = (await clearings[clearing]()) && cleared;
  }
  if (cleared && items.some((item) => item.name === stored.owner.name)) localStorage.removeItem(stored.owner.name);
  return cleared;
}

function storedOwner(): string | null {
  try {
    return localStorage.getItem(stored.owner.name);
  } catch {
    return null;
  }
}

// Makes what is stored here the signed-in account's. Data of another account,
// or of no known account, is cleared first. False when it could not all be
// cleared: then nothing of the new account may load or be stored.
export async function claimStoredData(userId: string): Promise<boolean> {
  if (storedOwner() === userId) return true;
  if (!(await forgetStored(["account", "matters"]))) return false;
  localStorage.setItem(stored.owner.name, userId);
  return true;
}

function emptyField(id: string): void {
  const field = byId<HTMLTextAreaElement | HTMLInputElement>(id);
  if (field) field.value = "";
}

// However the account's time ends: its work stops and its late results go
// stale, and the page lets go of everything of it that it holds (threads,
// unsent text, the open attachment, and every holding its screens listed).
export function endAccountTime(): void {
  setCurrentAccount(null);
  bindHistoryTo(null);
  forgetHeld("account");
  threads.list = [];
  threads.current = null;
  emptyField("ask");
  emptyField("follow");
  dropAttachment();
  setText("home-error", "");
  setText("home-status", "");
  refreshRecent();
}

// The account whose time starts now (after any two-step check, before
// anything of it loads). Another account's time ends first.
export function startAccountTime(userId: string): void {
  if (currentAccountId() === userId) return;
  if (currentAccountId() !== null) endAccountTime();
  setCurrentAccount(userId);
  bindHistoryTo(userId);
}

// The account library ends a session on its own when the service will not
// renew it (signed out on another computer, lapsed, the account removed).
// The account's time here ends with it; what it stored stays bound to it.
export function watchSessionEnd(ended: () => void): void {
  accountService().auth.onAuthStateChange((event) => {
    // Our own sign-out ends the account's time before the session.
    if (event !== "SIGNED_OUT" || currentAccountId() === null) return;
    endAccountTime();
    // Not inside the library's own callback, which must not wait on it.
    setTimeout(ended, 0);
  });
}
