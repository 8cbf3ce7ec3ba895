// Teaching a playbook: up to three of the user's own agreements become one
// prompt, the counsel writes the positions they share, and the result is
// saved as a playbook of the type most of them are.
import { detectDocType, docTypeById } from "../../context/doc_types";
import { fencesIn } from "../../models/answer_json";
import { reportedRun } from "../../models/reported_run";
import { errorText } from "../../shell/errors";
import { leaveAloneTopicsFor, observedPreferences } from "./observations";
import { LEAVE_ALONE_AT, playbooks, savePlaybooks, withSkips, type Playbook } from "./playbook_store";

export const MAX_LEARNING_DOCUMENTS = 3;
export const EXAMPLES_BUDGET = 150000;
export const DEFAULT_PLAYBOOK_NAME = "My positions";

export interface LearningDocument {
  name: string;
  text: string;
}

export interface LearningSet {
  documents: LearningDocument[];
  // Set when the learning started from the playbook offer for this type.
  targetType: string | null;
}

export const PLAYBOOK_SYSTEM_PROMPT = [
  "You are Kestrium. An attorney has given you agreements they negotiated or signed before — or the form",
  "they send out — as examples of their own positions. A single form shows their usual positions; fallbacks",
  "appear only where several examples differ. Write their PLAYBOOK: for each topic that appears (for example term, definition of",
  "confidential information, exclusions, permitted disclosures, return or destruction, remedies, governing law,",
  "assignment, non-solicitation, liability caps, indemnities), state:",
  "- **Usual position:** what these documents consistently say;",
  "- **Acceptable fallback:** a variation that also appears, if any;",
  "- **Never accept:** only where the examples clearly show it.",
  "Use short Markdown headings per topic and plain sentences. Base every line on the examples; where they",
  "disagree, say so. Do not include party names, people, prices or other client details — positions only.",
].join("\n");

// What a playbook adds to review and redline prompts.
export function playbookPrompt(playbook: Pick<Playbook, "name" | "positions">): string {
  return `Check it against my playbook "${playbook.name}" (my usual position, acceptable fallback and never-accept for each topic) and flag every term that departs from my positions:\n\n${playbook.positions}`;
}

// The budget is shared out in order: each document may take an equal share
// of what is left, so a short one leaves its unused share to the next.
export function exampleLengths(lengths: readonly number[], budget = EXAMPLES_BUDGET): number[] {
  let remaining = budget;
  return lengths.map((length, g) => {
    const taken = Math.min(length, Math.floor(remaining / (lengths.length - g)));
    remaining -= taken;
    return taken;
  });
}

export function examplesText(documents: readonly LearningDocument[]): string {
  const lengths = exampleLengths(documents.map((document) => document.text.length));
  return documents
    .map((document, g) => `--- Example ${g + 1}: ${document.name} ---\n${document.text.slice(0, lengths[g])}`)
    .join("\n\n");
}

export function learningUserMessage(name: string, set: LearningSet, keptHistory: boolean): string {
  const note = set.targetType ? observedPreferences(set.targetType, keptHistory).synthesisNote : "";
  return `Playbook name: ${name}\n\n${examplesText(set.documents)}${note}`;
}

// The type found most often among the examples (a tie goes to the one found
// first), else the type the learning was started for.
export function learnedType(set: LearningSet): string | null {
  const tally = new Map<string, number>();
  for (const document of set.documents) {
    const type = detectDocType(document.name, [{ text: document.text.slice(0, 3000) }]);
    if (type) tally.set(type.id, (tally.get(type.id) ?? 0) + 1);
  }
  let best: string | null = null;
  for (const [type, count] of tally) if (best === null || count > (tally.get(best) ?? 0)) best = type;
  return best ?? set.targetType;
}

// A new playbook starts with the topics the user already turns down for its
// type, each counted as left alone.
export function seededSkips(docType: string | null, keptHistory: boolean): Record<string, number> | undefined {
  const topics = leaveAloneTopicsFor(docType, keptHistory);
  return topics.length ? Object.fromEntries(topics.map((topic) => [topic, LEAVE_ALONE_AT])) : undefined;
}

// Saved at the front of the list; throws what storage refused with.
export function addPlaybook(playbook: Playbook): void {
  savePlaybooks([playbook, ...playbooks().filter((entry) => entry.id !== playbook.id)]);
}

export type LearningOutcome = { status: "saved"; playbook: Playbook } | { status: "failed"; error: string };

// Shown when the counsel's answer is not a playbook: nothing is saved, so the
// built-in checklist goes on applying and the offer can come back.
export const NO_POSITIONS_LEARNED =
  "Kestrium's answer didn't set out any positions (a heading for each topic with its usual position), so nothing was saved. Try again, or teach it from agreements you signed or sent.";

const TOPIC_HEADING = /^\s*#{1,4}\s+\S/;
const USUAL_POSITION = /^\s*(?:[-*•]\s+)?(?:\*\*)?usual position\s*(?::\s*\*\*|\*\*\s*:|:)\s*(?:\*\*)?[^\s*]/i;

// A playbook answer sets out at least one topic in the form the prompt asks
// for: a heading and, under it, the usual position. An apology, a question
// back, an empty answer or loose prose is not one: saved, it would replace
// the built-in checklist with nothing to check against.
export function hasPositions(text: string): boolean {
  let underHeading = false;
  for (const line of text.split(/\r?\n/)) {
    if (TOPIC_HEADING.test(line)) underHeading = true;
    else if (underHeading && USUAL_POSITION.test(line)) return true;
  }
  return false;
}

// The playbook an answer sets out, as it is to be saved; null when it sets
// out none. Positions written outside any code fence are the answer as it
// came (a fenced sample clause inside stays). A model that wrapped the whole
// playbook in a Markdown fence, maybe with a line before or after, gives the
// fence's content: saved with the fence, the editor and every review would
// show it as code.
export function learnedPositions(answer: string): string | null {
  const text = answer.trim();
  const fences = [...fencesIn(text, "markdown"), ...fencesIn(text, "md")].sort((a, b) => a.start - b.start);
  let outside = "";
  let from = 0;
  for (const fence of fences) {
    if (fence.start < from) continue;
    outside += text.slice(from, fence.start);
    from = fence.end;
  }
  outside += text.slice(from);
  if (hasPositions(outside)) return text;
  for (const fence of fences) {
    const inner = text.slice(fence.contentStart, fence.contentEnd).trim();
    if (hasPositions(inner)) return inner;
  }
  return null;
}

export interface LearningRun {
  name: string;
  set: LearningSet;
  keptHistory: boolean;
}

// One metered completion on the strong model, reported as a run. The
// answer is saved only when it is a playbook, and only for the account that
// asked (null when that account's time here ended: nothing is saved, and the
// run is not reported for anyone). The screen it started on may be long
// gone: a paid run's playbook is kept wherever the user is by then.
// A cut-off answer never gets here: the transport fails it.
export async function learnPlaybook(run: LearningRun): Promise<LearningOutcome | null> {
  try {
    return await reportedRun(
      "playbook",
      6000,
      { system: PLAYBOOK_SYSTEM_PROMPT, user: learningUserMessage(run.name, run.set, run.keptHistory) },
      (reply, reported): LearningOutcome | null => {
        if (reply.status === "blocked") return { status: "failed", error: reply.reason };
        const positions = learnedPositions(reply.text);
        if (positions === null) return { status: "failed", error: NO_POSITIONS_LEARNED };
        if (!reported.account.isCurrent()) return null;
        const docType = learnedType(run.set);
        const playbook = withSkips(
          {
            id: reported.id,
            name: run.name,
            positions,
            learnedFrom: run.set.documents.length,
            updated: new Date().toISOString(),
            docType: docTypeById(docType)?.id ?? docType,
          },
          seededSkips(docType, run.keptHistory),
          run.keptHistory,
        );
        addPlaybook(playbook);
        return { status: "saved", playbook };
      },
      (outcome) => outcome?.status === "saved",
    );
  } catch (error) {
    return { status: "failed", error: errorText(error) };
  }
}
