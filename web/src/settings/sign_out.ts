// Signing out leaves this computer without the account's session, matters,
// the key to them, its own AI key and case-law token, learned data and run
// history; the consent record, the two-step offer flag and the user's
// settings for this computer stay (the stored-data list says which is which).
import { endAccountTime, forgetStored } from "../home/account_data";
import { showHome } from "../home/home";

// The stored matters, the key to them and the connected project folder, and
// what was learned from them.
export async function forgetMatters(): Promise<void> {
  await forgetStored(["matters"]);
}

export async function signOut(): Promise<void> {
  endAccountTime();
  await forgetStored(["session", "account", "matters"]);
  await showHome();
}

// After the account itself is gone: no session, no data, not even the
// signature of its acknowledgments, and the sign-in screen (never home,
// whatever the library still remembers).
export async function endDeletedAccount(): Promise<void> {
  endAccountTime();
  await forgetStored(["session", "account", "matters", "until deletion"]);
}
