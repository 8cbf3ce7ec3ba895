// Signing out leaves this computer without the account's matters, learned
// data and run history; the consent record, the two-step offer flag and the
// user's settings stay.
import { accountService } from "../account/service";
import { dropAttachment, showHome } from "../home/home";
import { refreshRecent } from "../home/recent";
import { threads } from "../matters/threads";
import { invoke } from "../platform/bridge";
import { platform } from "../shell/platform";

export const ACCOUNT_DATA_KEYS = [
  "kt.observations.v1",
  "kt.workflowOffers.v1",
  "kt.stateHabit.v1",
  "kt.projectSnapshot.v1",
  "kt.routines.v1",
  "kt.writingStyle.v1",
  "kt.playbooks.v1",
  "kt.playbookOffer.v1",
  "kt.practiceState",
  "kt.testRuns.v1",
] as const;

// What any ending of the account's time on this computer (sign-out,
// deletion) clears locally.
export async function forgetAccountData(): Promise<void> {
  // The matters file and the connected project folder go with the account;
  // a failure to clear them must not keep the user signed in.
  if (platform.shell) await invoke("matters_clear").catch(() => undefined);
  for (const key of ACCOUNT_DATA_KEYS) localStorage.removeItem(key);
  threads.list = [];
  threads.current = null;
  dropAttachment();
  refreshRecent();
}

export async function signOut(): Promise<void> {
  await accountService().auth.signOut().catch(() => undefined);
  await forgetAccountData();
  await showHome();
}
