// The answer screen as it shows the open thread: the turns, and what can be
// done next with the last answer.
import { renderThread } from "../answer/thread_view";
import { threads, type Thread } from "../matters/threads";
import { renderCitationArea } from "../research/screen/answer_citations";
import { renderPlaybookOffer } from "../playbooks/screen/playbook_offer";
import { byId, setShown, setText } from "../shell/dom";
import { renderSmartOffer } from "../style/screen/smart_offer";
import { followUpActions, type FollowUpAction } from "./follow_up_actions";

export function lastTurn(thread: Thread | null) {
  return thread?.turns.at(-1) ?? null;
}

export function renderAfterArea(): void {
  const thread = threads.current;
  const turn = lastTurn(thread);
  const answered = Boolean(turn?.answer);
  setShown("after", answered);
  renderCitationArea(answered ? turn : null);
  renderPlaybookOffer(thread?.id ?? null);
  renderSmartOffer(thread?.id ?? null);
  if (!thread || !turn) return;
  const document = thread.attachment && thread.attachment.kind !== "text";
  const emptyRedline = turn.kind === "redline" && !turn.changes?.length && !turn.leftAlone?.length;
  setShown("redline-btn", Boolean(document && !thread.extras.length && answered && !emptyRedline));
  const button = byId<HTMLButtonElement>("redline-btn");
  if (button) button.disabled = false;
  if (turn.kind === "redline") {
    setText("redline-label", "Review the proposed changes");
  } else if (turn.review?.issues.length) {
    const ticked = turn.review.issues.filter((issue) => issue.checked).length;
    setText("redline-label", ticked ? `Redline the ${ticked} I checked` : "Tick the issues to redline");
    if (button) button.disabled = ticked === 0;
  } else {
    setText("redline-label", "Make a redline");
  }
  setShown("their-btn", Boolean(thread.attachment?.changed?.length) && answered);
  const dates = turn.dates?.length ?? 0;
  setShown("dates-btn", dates > 0);
  if (dates) setText("dates-label", `Save ${dates === 1 ? "this date" : `these ${dates} dates`} to your calendar`);
  setShown("stronger-btn", false);
  renderDocumentActions(thread);
}

const ACTION_BUTTONS: Record<FollowUpAction, string> = {
  review: "fu-review",
  summary: "fu-summary",
  keydates: "fu-dates",
  counsel: "fu-counsel",
  client: "fu-client",
};

function renderDocumentActions(thread: Thread): void {
  const actions = new Set(followUpActions(thread));
  setShown("doc-more", actions.size > 0);
  for (const [action, id] of Object.entries(ACTION_BUTTONS)) setShown(id, actions.has(action as FollowUpAction));
}

export function renderCurrentThread(): void {
  if (threads.current) renderThread(threads.current, renderAfterArea);
}

// A thread whose only turn failed is gone from the list, but the screen
// that showed it stays, emptied, to carry the error.
export function renderThreadShown(thread: Thread): void {
  if (threads.current) renderCurrentThread();
  else renderThread(thread, renderAfterArea);
}
