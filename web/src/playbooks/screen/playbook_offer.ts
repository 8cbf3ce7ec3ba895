// The playbook offer under an answer: shown with the thread it was made
// for; yes opens the playbooks screen with the documents already gathered.
import {
  clearPlaybookOffer,
  currentOffer,
  neverOffer,
  pendingPlaybookOffer,
  snoozeOffer,
  type PlaybookOffer,
} from "../core/offer";
import { threads } from "../../matters/threads";
import { historyKept } from "../../matters/retention";
import { holdsAccountData } from "../../shell/held_data";
import { showOfferCard, wireOfferCard } from "./offer_card";
import { openPlaybooks } from "./playbooks_screen";

const CARD = "pb-offer";

// What the card says, which is what its buttons answer: a request finishing
// on another thread may replace the pending offer while this card stays up.
let shown: PlaybookOffer | null = null;

export function renderPlaybookOffer(threadId: number | null): void {
  const offer = pendingPlaybookOffer();
  shown = offer && offer.threadId === threadId ? offer : null;
  showOfferCard(CARD, shown ? currentOffer(shown, threads.list) : null);
}

holdsAccountData({
  name: "the playbook offer card",
  owner: "playbooks/screen/playbook_offer.ts",
  heldFor: "matters",
  forget: () => {
    shown = null;
    showOfferCard(CARD, null);
  },
});

// The buttons answer the offer the card showed, even when a request on
// another thread has made a newer one since: that one stays pending for its
// own thread.
function answered(): PlaybookOffer | null {
  const offer = shown;
  shown = null;
  if (offer && pendingPlaybookOffer() === offer) clearPlaybookOffer();
  return offer;
}

export function wirePlaybookOffer(): void {
  wireOfferCard(CARD, {
    yes: () => {
      const answeredOffer = answered();
      if (!answeredOffer) return;
      const offer = currentOffer(answeredOffer, threads.list);
      openPlaybooks({ name: offer.name, targetType: offer.docType, documents: offer.documents });
    },
    notNow: () => {
      const offer = answered();
      if (offer) snoozeOffer(offer.docType, historyKept());
    },
    never: () => {
      const offer = answered();
      if (offer) neverOffer(offer.docType, historyKept());
    },
  });
}
