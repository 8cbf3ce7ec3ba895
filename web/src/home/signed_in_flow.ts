// What happens after every successful sign-in, code check and sign-up with
// a session, and at start when a session exists.
import { accountService, currentSession } from "../account/service";
import { consentNeeded, readLocalConsent } from "../account/consent";
import { showConsentScreen } from "../account/consent_screen";
import { showTwoStepCodeScreen } from "../account/two_step_code";
import { loadMattersHistory } from "../matters/history";
import { showHome } from "./home";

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
  await loadMattersHistory();
  await showHome();
}
