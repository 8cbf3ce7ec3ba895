// The routine, style or state offer under an answer, in the shared offer
// card. Its texts carry the user's own words (a routine's title), so they go
// in as text only.
import { historyKept } from "../../matters/retention";
import { showOfferCard, wireOfferCard } from "../../playbooks/screen/offer_card";
import { acceptOffer, declineOffer, neverOffer, showOffer } from "../core/offers";

const CARD = "smart-offer";

export function renderSmartOffer(threadId: number | null): void {
  showOfferCard(CARD, showOffer(threadId));
}

// `routinesChanged` redraws what lists the routines once one is saved.
export function wireSmartOffer(routinesChanged: () => void): void {
  wireOfferCard(CARD, {
    yes: () => {
      if (acceptOffer()?.kind === "routine") routinesChanged();
    },
    notNow: () => declineOffer(historyKept()),
    never: () => neverOffer(historyKept()),
  });
}
