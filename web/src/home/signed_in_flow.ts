// What happens after every successful sign-in, code check and sign-up with
// a session, and at start when a session exists.
import { accountService, endSession, signedInUser, type SignedInUser } from "../account/service";
import { consentNeeded, readLocalConsent } from "../account/consent";
import { showConsentScreen } from "../account/consent_screen";
import { showTwoStepCodeScreen } from "../account/two_step_code";
import { loadMattersHistory } from "../matters/history";
import { setText } from "../shell/dom";
import { showScreen } from "../shell/screens";
import { claimStoredData, endAccountTime, startAccountTime, watchSessionEnd } from "./account_data";
import { showHome } from "./home";

export const SESSION_ENDED = "You were signed out. Sign in again to go on.";
export const PREVIOUS_DATA_KEPT =
  "Kestrium couldn't remove the last account's data from this computer, so it can't sign you in yet. Check that your keyring is unlocked, then try again.";
export const HISTORY_UNREADABLE =
  "Your recent matters couldn't be read, so Kestrium is leaving them untouched and won't keep new ones for now. Restart Kestrium to try again, or delete them under Account.";

async function backToSignIn(line: "signin-note" | "signin-error", text: string): Promise<void> {
  endAccountTime();
  await endSession();
  showScreen("signin");
  setText(line, text);
}

export async function signedInFlow(): Promise<void> {
  // A session the service has ended (here or on another computer) is not
  // asked for a two-step code.
  const user = await signedInUser();
  if (!user) {
    await backToSignIn("signin-note", SESSION_ENDED);
    return;
  }
  const { data } = await accountService().auth.mfa.getAuthenticatorAssuranceLevel();
  if (data?.nextLevel === "aal2" && data.currentLevel !== "aal2") {
    showTwoStepCodeScreen(signedInFlow);
    return;
  }
  await continueSignedInAs(user);
}

// The rest of the flow, once the service has said who signed in.
export async function continueSignedInAs(user: SignedInUser): Promise<void> {
  startAccountTime(user.id);
  // Before anything of this account loads: another account's data goes.
  if (!(await claimStoredData(user.id))) {
    await backToSignIn("signin-error", PREVIOUS_DATA_KEPT);
    return;
  }
  if (consentNeeded(readLocalConsent(), user.email)) {
    showConsentScreen(finishSignIn, user.email);
    return;
  }
  await finishSignIn();
}

async function finishSignIn(): Promise<void> {
  const loaded = await loadMattersHistory();
  await showHome();
  if (loaded === "could not read") setText("home-error", HISTORY_UNREADABLE);
}

// A session the service ended while the app was open.
export function wireSessionEnd(): void {
  watchSessionEnd(() => {
    showScreen("signin");
    setText("signin-note", SESSION_ENDED);
  });
}
