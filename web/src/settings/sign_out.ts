// Signing out leaves this computer without the account's matters, the key to
// them, learned data and run history; the consent record, the two-step offer
// flag and the user's settings stay.
import { accountService, currentSession, SESSION_STORAGE_KEY } from "../account/service";
import { SecureSessionStorage, shellSecureCommands } from "../account/session_storage";
import { dropAttachment, showHome } from "../home/home";
import { refreshRecent } from "../home/recent";
import { clearMattersHistory } from "../matters/history";
import { threads } from "../matters/threads";
import { platform } from "../shell/platform";

// What the app learns from the user's work; it goes when the history is
// turned off or deleted, as well as with the account.
export const LEARNING_KEYS = ["kt.observations.v1", "kt.workflowOffers.v1", "kt.stateHabit.v1", "kt.projectSnapshot.v1"] as const;

export const ACCOUNT_DATA_KEYS = [
  ...LEARNING_KEYS,
  "kt.routines.v1",
  "kt.writingStyle.v1",
  "kt.playbooks.v1",
  "kt.playbookOffer.v1",
  "kt.practiceState",
  "kt.testRuns.v1",
] as const;

// The stored matters, the key to them and the connected project folder
// (the native clear forgets the folder too), and what was learned from them.
export async function forgetMatters(): Promise<void> {
  await clearMattersHistory();
  for (const key of LEARNING_KEYS) localStorage.removeItem(key);
}

// What any ending of the account's time on this computer (sign-out,
// deletion) clears locally.
export async function forgetAccountData(): Promise<void> {
  await forgetMatters();
  for (const key of ACCOUNT_DATA_KEYS) localStorage.removeItem(key);
  threads.list = [];
  threads.current = null;
  dropAttachment();
  refreshRecent();
}

// The service may refuse to end a session whose user it no longer has; the
// session must leave this computer all the same.
async function endSession(): Promise<void> {
  await accountService().auth.signOut().catch(() => undefined);
  if (!(await currentSession())) return;
  await accountService().auth.signOut({ scope: "local" }).catch(() => undefined);
  if (!(await currentSession())) return;
  const storage = platform.shell ? new SecureSessionStorage(shellSecureCommands, localStorage) : localStorage;
  await Promise.resolve(storage.removeItem(SESSION_STORAGE_KEY)).catch(() => undefined);
}

export async function signOut(): Promise<void> {
  await endSession();
  await forgetAccountData();
  await showHome();
}

// After the account itself is gone: no session, no data, and the sign-in
// screen (never home, whatever the library still remembers).
export async function endDeletedAccount(): Promise<void> {
  await endSession();
  await forgetAccountData();
}
