// The routine, style or state offer under an answer, in the shared offer
// card. Its texts carry the user's own words (a routine's title), so they go
// in as text only.
import { historyKept } from "../../matters/retention";
import { holdsAccountData } from "../../shell/held_data";
import { showOfferCard, wireOfferCard } from "../../playbooks/screen/offer_card";
import { acceptOffer, declineOffer, neverOffer, offerCardText, showOffer, type PendingOffer } from "../core/offers";

const CARD = "smart-offer";

// What the card says, which is what its buttons answer.
let shown: PendingOffer | null = null;

holdsAccountData({
  name: "the offer card under the answer",
  owner: "style/screen/smart_offer.ts",
  heldFor: "matters",
  forget: () => {
    shown = null;
    showOfferCard(CARD, null);
  },
});

export function renderSmartOffer(threadId: number | null): void {
  shown = showOffer(threadId);
  showOfferCard(CARD, shown && offerCardText(shown));
}

// `routinesChanged` redraws what lists the routines once one is saved.
export function wireSmartOffer(routinesChanged: () => void): void {
  wireOfferCard(CARD, {
    yes: () => {
      if (acceptOffer(shown)?.kind === "routine") routinesChanged();
    },
    notNow: () => declineOffer(shown, historyKept()),
    never: () => neverOffer(shown, historyKept()),
  });
}
