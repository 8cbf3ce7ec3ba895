// The playbook offer under an answer: shown with the thread it was made
// for; yes opens the playbooks screen with the documents already gathered.
import { clearPlaybookOffer, neverOffer, pendingPlaybookOffer, snoozeOffer } from "../core/offer";
import { showOfferCard, wireOfferCard } from "./offer_card";
import { openPlaybooks } from "./playbooks_screen";

const CARD = "pb-offer";

export function renderPlaybookOffer(threadId: number | null): void {
  const offer = pendingPlaybookOffer();
  showOfferCard(CARD, offer && offer.threadId === threadId ? offer : null);
}

export function wirePlaybookOffer(): void {
  wireOfferCard(CARD, {
    yes: () => {
      const offer = pendingPlaybookOffer();
      if (!offer) return;
      clearPlaybookOffer();
      openPlaybooks({ name: offer.name, targetType: offer.docType, documents: offer.documents });
    },
    notNow: () => {
      const offer = pendingPlaybookOffer();
      if (offer) snoozeOffer(offer.docType);
    },
    never: () => {
      const offer = pendingPlaybookOffer();
      if (offer) neverOffer(offer.docType);
    },
  });
}
