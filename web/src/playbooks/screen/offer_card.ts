// An offer the counsel makes under an answer: one sentence and three
// buttons (yes, "Not now", never). The playbook offer uses it; so can any
// later offer, each with its own card in the page whose ids share a prefix:
// "<prefix>" (the card), "<prefix>-text", "<prefix>-yes", "<prefix>-no" and
// "<prefix>-never".
import { byId, setShown, setText } from "../../shell/dom";

export interface OfferCardContent {
  text: string;
  yes: string;
  // Null for an offer without a "never" answer: the button is hidden.
  never: string | null;
}

export interface OfferCardActions {
  yes(): void;
  notNow(): void;
  never(): void;
}

// Shows the card with this content, or hides it for null.
export function showOfferCard(prefix: string, content: OfferCardContent | null): void {
  setShown(prefix, content !== null);
  if (!content) return;
  setText(`${prefix}-text`, content.text);
  setText(`${prefix}-yes`, content.yes);
  setShown(`${prefix}-never`, content.never !== null);
  if (content.never !== null) setText(`${prefix}-never`, content.never);
}

export function wireOfferCard(prefix: string, actions: OfferCardActions): void {
  const press = (suffix: string, action: () => void) =>
    byId(`${prefix}-${suffix}`)?.addEventListener("click", () => {
      setShown(prefix, false);
      action();
    });
  press("yes", actions.yes);
  press("no", actions.notNow);
  press("never", actions.never);
}
