// The one offer the counsel may make under an answer besides the playbook
// offer: to save a recurring request as a routine, the user's editing habits
// as their writing style, or the state they keep naming as their default.
// One is pending at a time, for the thread it was made on and the account
// that was signed in then.
import { practiceState, setPracticeState } from "../../context/practice_state";
import { dismissStyleOffer, observations } from "../../playbooks/core/observations";
import { offerBelongsTo } from "../../playbooks/core/offer";
import { holdsAccountData } from "../../shell/held_data";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { routineCandidate, routines, saveRoutine, type Routine, type WorkflowCandidate } from "./routines";
import { countStateHabit, dismissStateHabit } from "./state_habit";
import { styleOffer, type StyleOffer } from "./style_kinds";
import { countWorkflow, neverWorkflow, snoozeWorkflow } from "./workflow";
import { saveWritingStyle, writingStyle } from "./writing_style";

export type PendingOffer =
  | { kind: "routine"; threadId: number; workflow: WorkflowCandidate }
  | ({ kind: "style"; threadId: number } & StyleOffer)
  | { kind: "state"; threadId: number; stateName: string };

export interface OfferCardText {
  text: string;
  yes: string;
  // Null: the offer has no "never" answer.
  never: string | null;
}

export function offerCardText(offer: PendingOffer): OfferCardText {
  switch (offer.kind) {
    case "routine":
      return {
        text: `You've run "${offer.workflow.title}" twice. Save your approach as a 1-click routine on Home so it's ready next time?`,
        yes: "Save routine",
        never: "Don't ask again for this routine",
      };
    case "style":
      return {
        text: `I noticed you consistently edit toward ${offer.summary}. Save that to My writing style for future drafts and emails?`,
        yes: "Save writing style",
        never: null,
      };
    case "state":
      // The habit is offered at its second count; later counts say the same.
      return {
        text: `That's your 2nd matter involving ${offer.stateName} law. Set ${offer.stateName} as your default practice state?`,
        yes: `Use ${offer.stateName} law`,
        never: null,
      };
  }
}

// The first offer that applies: a routine, else the style, else the state.
// The state habit is counted only when neither of the others is offered.
export function chooseOffer(
  threadId: number,
  workflow: WorkflowCandidate | null,
  style: StyleOffer | null,
  countState: () => string | null,
): PendingOffer | null {
  if (workflow) return { kind: "routine", threadId, workflow };
  if (style) return { kind: "style", threadId, ...style };
  const stateName = countState();
  return stateName ? { kind: "state", threadId, stateName } : null;
}

let pending: { offer: PendingOffer; account: WorkTicket } | null = null;

// A saved routine of this kind: one of the same key, or (from a saved custom
// routine's own instruction, which lacks the action words its key was made
// from) the same title.
function alreadySaved(workflow: WorkflowCandidate, saved: readonly Routine[]): boolean {
  return saved.some((routine) => routine.id === workflow.key || routine.title === workflow.title);
}

// What the user chose for themselves since (on another screen, or in another
// window while the card stayed up) outranks an offer made before it.
function stillApplies(offer: PendingOffer): boolean {
  switch (offer.kind) {
    case "routine":
      return !alreadySaved(offer.workflow, routines());
    case "style":
      return writingStyle() === null;
    case "state":
      return practiceState() === null;
  }
}

export function pendingOffer(): PendingOffer | null {
  if (pending && (!pending.account.isCurrent() || !stillApplies(pending.offer))) pending = null;
  return pending?.offer ?? null;
}

export function clearPendingOffer(): void {
  pending = null;
}
holdsAccountData({
  name: "the routine, style or state offer",
  owner: "style/core/offers.ts",
  heldFor: "matters",
  forget: clearPendingOffer,
});

function setPending(offer: PendingOffer | null): void {
  if (offer) pending = { offer, account: takeTicket() };
}

// The playbook offer takes over its thread: the offer made for the thread
// before is let go, not kept for when the playbook offer is answered.
function takenOver(threadId: number): boolean {
  if (!offerBelongsTo(threadId)) return false;
  if (pending?.offer.threadId === threadId) pending = null;
  return true;
}

// The offer the answer screen shows for this thread, or null.
export function showOffer(threadId: number | null): PendingOffer | null {
  const offer = pendingOffer();
  if (!offer || threadId === null || offer.threadId !== threadId || takenOver(threadId)) return null;
  return offer;
}

function currentStyleOffer(keptHistory: boolean): StyleOffer | null {
  const learned = observations(keptHistory);
  return styleOffer(learned.styleCounts, learned.styleOfferDismissed, writingStyle() !== null);
}

export interface OfferedThread {
  id: number;
  attachment: unknown;
}

// After a finished request; tasks count as "ask".
export function considerOffers(
  thread: OfferedThread,
  question: string,
  kind: string,
  keptHistory: boolean,
): PendingOffer | null {
  if (takenOver(thread.id)) return null;
  const saved = routines();
  const candidate = routineCandidate(question, kind, thread.attachment !== null);
  const workflow = countWorkflow(
    candidate && !alreadySaved(candidate, saved) ? candidate : null,
    saved.map((routine) => routine.id),
    keptHistory,
  );
  const offer = chooseOffer(thread.id, workflow, workflow ? null : currentStyleOffer(keptHistory), () =>
    countStateHabit(question, practiceState(), keptHistory),
  );
  setPending(offer);
  return offer;
}

// After the first redline file of a redline screen's opening.
export function considerStyleOffer(threadId: number, keptHistory: boolean): PendingOffer | null {
  if (takenOver(threadId)) return null;
  const style = currentStyleOffer(keptHistory);
  const offer = style ? chooseOffer(threadId, null, style, () => null) : null;
  setPending(offer);
  return offer;
}

// The offer a card showed is what its buttons answer, even when a request
// on another thread has made a newer offer since (that one stays pending for
// its own thread); unless the user has already chosen for themselves what it
// offered. The card lets go of what it shows when the account's time or the
// matters end.
function answered(shown: PendingOffer | null): PendingOffer | null {
  if (!shown || !stillApplies(shown)) return null;
  if (pending?.offer === shown) pending = null;
  return shown;
}

// The three answers to the offer a card showed; each lets it go. `yes`
// answers what it changed.
export function acceptOffer(shown: PendingOffer | null): PendingOffer | null {
  const offer = answered(shown);
  if (!offer) return null;
  if (offer.kind === "routine") {
    const { key, title, subtitle, instruction, needsDoc } = offer.workflow;
    saveRoutine({ id: key, title, subtitle, instruction, needsDoc });
  } else if (offer.kind === "style") {
    saveWritingStyle(offer.proposedRules);
  } else {
    setPracticeState(offer.stateName);
  }
  return offer;
}

export function declineOffer(shown: PendingOffer | null, keptHistory: boolean): void {
  const offer = answered(shown);
  if (offer?.kind === "routine") snoozeWorkflow(offer.workflow.key, keptHistory);
  else if (offer?.kind === "style") dismissStyleOffer(keptHistory);
  else if (offer?.kind === "state") dismissStateHabit(offer.stateName, keptHistory);
}

export function neverOffer(shown: PendingOffer | null, keptHistory: boolean): void {
  const offer = answered(shown);
  if (offer?.kind === "routine") neverWorkflow(offer.workflow.key, keptHistory);
}
