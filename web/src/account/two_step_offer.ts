// The home screen's suggestion to turn on two-step sign-in, once the user
// has a few runs behind them.
import { byId } from "../shell/dom";
import { storedListLength } from "../shell/stored_lists";
import { accountService } from "./service";
import { MFA_OFFER_KEY } from "./two_step_code";
import { showTwoStepSetup } from "./two_step_setup";

export const RUN_HISTORY_KEY = "kt.testRuns.v1";

export function offerEligible(runsRecorded: number, offerFlag: string | null, hasVerifiedFactor: boolean): boolean {
  return runsRecorded >= 3 && offerFlag !== "dismissed" && !hasVerifiedFactor;
}

function runsRecorded(): number {
  return storedListLength(RUN_HISTORY_KEY);
}

// Shows or hides the offer; called by the home display.
export async function considerTwoStepOffer(): Promise<void> {
  const offer = byId("mfa-offer");
  if (!offer) return;
  const flag = localStorage.getItem(MFA_OFFER_KEY);
  const runs = runsRecorded();
  // Only ask the service about factors when nothing else rules the offer out.
  if (!offerEligible(runs, flag, false)) {
    offer.hidden = true;
    return;
  }
  const { data } = await accountService().auth.mfa.listFactors().catch(() => ({ data: null }));
  // Factors that could not be listed may include one: no offer on a guess.
  offer.hidden = !data || !offerEligible(runs, flag, data.totp.length > 0);
}

export function wireTwoStepOffer(showHome: () => Promise<void>): void {
  byId("mfa-offer-yes")?.addEventListener("click", () => void showTwoStepSetup(() => void showHome()));
  byId("mfa-offer-close")?.addEventListener("click", () => {
    localStorage.setItem(MFA_OFFER_KEY, "dismissed");
    const offer = byId("mfa-offer");
    if (offer) offer.hidden = true;
  });
}
