// The redline road's words: what the counsel is asked to change, and how the
// proposal is announced in the thread.
import type { LeftAloneTopic, ProposedChange, Thread } from "../matters/threads";
import { fixListFor } from "../review/review_parser";
import { counted } from "../shell/counted";
import type { StandingContext } from "./messages";
import type { RequestOptions } from "./requests";

const DEFAULT_INSTRUCTION = "Propose the changes an attorney protecting my client would make.";

export function redlineInstruction(
  thread: Thread,
  text: string,
  options: RequestOptions,
  standing: StandingContext,
): string {
  let instruction: string;
  if (options.onlyTopic !== undefined) {
    instruction = `Propose changes ONLY for this topic: ${options.onlyTopic}. Protect my client.`;
  } else if (options.fromReview) {
    instruction = fixListFor(options.fromReview);
  } else {
    instruction = text.trim() || DEFAULT_INSTRUCTION;
    // Only a structured review carries `review` (null when its answer had no
    // structure); tasks such as key dates share its kind but review nothing.
    const review = thread.turns
      .slice(0, -1)
      .filter((turn) => turn.review !== undefined && turn.answer)
      .at(-1);
    if (review) instruction += `\n\nAddress the issues in this review of the document:\n${review.answer}`;
  }
  return `${instruction}${standing.partyAndState}${standing.neutral ?? ""}${standing.checklist}${standing.writingStyle}`;
}

// A topic asked for on its own joins the latest earlier proposal: its
// changes stay as the user left them, and the topic is no longer left alone.
export function mergeTopicProposal(
  thread: Thread,
  topic: string,
  proposal: { changes: ProposedChange[]; leftAlone: LeftAloneTopic[] },
): { changes: ProposedChange[]; leftAlone: LeftAloneTopic[] } {
  const earlier = thread.turns
    .slice(0, -1)
    .filter((turn) => turn.kind === "redline" && (turn.changes?.length || turn.leftAlone?.length))
    .at(-1);
  if (!earlier) return proposal;
  const taken = new Set((earlier.changes ?? []).map((change) => change.id));
  const position = new Map((thread.attachment?.paragraphs ?? []).map((paragraph, index) => [paragraph.id, index]));
  const changes = [...(earlier.changes ?? []), ...proposal.changes.filter((change) => !taken.has(change.id))].sort(
    (a, b) => (position.get(a.id) ?? 0) - (position.get(b.id) ?? 0),
  );
  const leftAlone = (earlier.leftAlone ?? []).filter((known) => known.topic.toLowerCase() !== topic.toLowerCase());
  return { changes, leftAlone };
}

export function redlineAnswer(changes: number, leftAlone: readonly LeftAloneTopic[]): string {
  const topics = leftAlone.map((topic) => topic.topic);
  const note = topics.length
    ? `\n\nI left ${topics.length === 1 ? "one topic" : `${topics.length} topics`} alone because you usually turn ${topics.length === 1 ? "it" : "them"} down: ${topics.join(", ")}.`
    : "";
  if (changes === 0) return `No other changes were needed for that request.${note}`;
  return `I've prepared **${counted(changes, "proposed change")}**. Review them, keep the ones you want, and I'll make a Word redline with tracked changes and a margin note explaining each one.${note}`;
}
