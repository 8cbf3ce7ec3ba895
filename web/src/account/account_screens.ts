// Wires the sign-in, consent and two-step screens into the shell.
import { hooks } from "../shell/hooks";
import { showScreen } from "../shell/screens";
import { wireConsentScreen } from "./consent_screen";
import { hasSession } from "./service";
import { wireSignInScreens } from "./sign_in";
import { signedInFlow } from "./signed_in_flow";
import { wireTwoStepCodeScreen } from "./two_step_code";
import { considerTwoStepOffer, wireTwoStepOffer } from "./two_step_offer";
import { wireTwoStepSetup } from "./two_step_setup";

// Until the home composer arrives, home is the screen plus the offer.
async function showHomeStandIn(): Promise<void> {
  if (!(await hasSession())) {
    showScreen("signin");
    return;
  }
  showScreen("home");
  await considerTwoStepOffer();
}

export function wireAccountScreens(): void {
  hooks.signedInFlow = signedInFlow;
  hooks.showHome = showHomeStandIn;
  wireSignInScreens(() => hooks.signedInFlow());
  wireConsentScreen();
  wireTwoStepCodeScreen();
  wireTwoStepSetup();
  wireTwoStepOffer(() => hooks.showHome());
}
