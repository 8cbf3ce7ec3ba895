// The home screen's suggestion to turn on two-step sign-in, once the user
// has a few runs behind them.
import { byId } from "../shell/dom";
import { stored } from "../shell/stored_data";
import { storedListLength } from "../shell/stored_lists";
import { accountService } from "./service";
import { showTwoStepSetup } from "./two_step_setup";

export function offerEligible(runsRecorded: number, offerFlag: string | null, hasVerifiedFactor: boolean): boolean {
  return runsRecorded >= 3 && offerFlag !== "dismissed" && !hasVerifiedFactor;
}

function runsRecorded(): number {
  return storedListLength(stored.runHistory.name);
}

// Shows or hides the offer; called by the home display.
export async function considerTwoStepOffer(): Promise<void> {
  const offer = byId("mfa-offer");
  if (!offer) return;
  const flag = localStorage.getItem(stored.twoStepOffer.name);
  const runs = runsRecorded();
  // Only ask the service about factors when nothing else rules the offer out.
  if (!offerEligible(runs, flag, false)) {
    offer.hidden = true;
    return;
  }
  const { data } = await accountService()
    .auth.mfa.listFactors()
    .catch(() => ({ data: null }));
  // Factors that could not be listed may include one: no offer on a guess.
  offer.hidden = !data || !offerEligible(runs, flag, data.totp.length > 0);
}

export function wireTwoStepOffer(showHome: () => Promise<void>): void {
  byId("mfa-offer-yes")?.addEventListener("click", () => void showTwoStepSetup(() => void showHome()));
  byId("mfa-offer-close")?.addEventListener("click", () => {
    localStorage.setItem(stored.twoStepOffer.name, "dismissed");
    const offer = byId("mfa-offer");
    if (offer) offer.hidden = true;
  });
}
