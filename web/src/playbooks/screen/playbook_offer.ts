// The playbook offer under an answer: shown with the thread it was made
// for; yes opens the playbooks screen with the documents already gathered.
import { clearPlaybookOffer, neverOffer, pendingPlaybookOffer, snoozeOffer, type PlaybookOffer } from "../core/offer";
import { showOfferCard, wireOfferCard } from "./offer_card";
import { openPlaybooks } from "./playbooks_screen";

const CARD = "pb-offer";

// What the card says, which is what its buttons answer: a request finishing
// on another thread may replace the pending offer while this card stays up.
let shown: PlaybookOffer | null = null;

export function renderPlaybookOffer(threadId: number | null): void {
  const offer = pendingPlaybookOffer();
  shown = offer && offer.threadId === threadId ? offer : null;
  showOfferCard(CARD, shown);
}

function answered(): PlaybookOffer | null {
  const offer = pendingPlaybookOffer();
  return offer !== null && offer === shown ? offer : null;
}

export function wirePlaybookOffer(): void {
  wireOfferCard(CARD, {
    yes: () => {
      const offer = answered();
      if (!offer) return;
      clearPlaybookOffer();
      openPlaybooks({ name: offer.name, targetType: offer.docType, documents: offer.documents });
    },
    notNow: () => {
      const offer = answered();
      if (offer) snoozeOffer(offer.docType);
    },
    never: () => {
      const offer = answered();
      if (offer) neverOffer(offer.docType);
    },
  });
}
