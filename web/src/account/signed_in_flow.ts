// What happens after every successful sign-in, code check and sign-up with
// a session, and at start when a session exists.
import { hooks } from "../shell/hooks";
import { accountService, currentSession } from "./service";
import { consentNeeded, readLocalConsent } from "./consent";
import { showConsentScreen } from "./consent_screen";
import { showTwoStepCodeScreen } from "./two_step_code";

export async function signedInFlow(): Promise<void> {
  const { data } = await accountService().auth.mfa.getAuthenticatorAssuranceLevel();
  if (data?.nextLevel === "aal2" && data.currentLevel !== "aal2") {
    showTwoStepCodeScreen(signedInFlow);
    return;
  }
  const email = (await currentSession())?.user?.email ?? "";
  if (consentNeeded(readLocalConsent(), email)) {
    showConsentScreen(finishSignIn);
    return;
  }
  await finishSignIn();
}

async function finishSignIn(): Promise<void> {
  await hooks.loadHistory();
  await hooks.showHome();
}
