// Wires the sign-in, consent and two-step screens into the shell.
import { hooks } from "../shell/hooks";
import { openAccountSheet } from "./account_sheet";
import { wireConsentScreen } from "./consent_screen";
import { wireSignInScreens } from "./sign_in";
import { signedInFlow } from "./signed_in_flow";
import { wireTwoStepCodeScreen } from "./two_step_code";
import { considerTwoStepOffer, wireTwoStepOffer } from "./two_step_offer";
import { wireTwoStepSetup } from "./two_step_setup";

export function wireAccountScreens(): void {
  hooks.signedInFlow = signedInFlow;
  hooks.considerOffers = considerTwoStepOffer;
  hooks.openAccount = () => void openAccountSheet();
  wireSignInScreens(() => hooks.signedInFlow());
  wireConsentScreen();
  wireTwoStepCodeScreen();
  wireTwoStepSetup();
  wireTwoStepOffer(() => hooks.showHome());
}
