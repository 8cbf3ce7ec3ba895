// The counsel's proposed redline: the document in sections, each answered
// with whole-paragraph replacements, merged in document order.
import type { AttachmentParagraph } from "../../document/attachment";
import type { LeftAloneTopic, ProposedChange } from "../../matters/threads";
import { TIERS } from "../../models/catalogue";
import { makeCompletionContext, type Route } from "../../models/completion_context";
import type { OwnServer } from "../../models/own_key_transport";
import { sumReceipts, type Receipt } from "../../models/costs";
import type { RunStats } from "../../models/run_control";
import { completeText } from "../../models/text_completion";
import { runPooled } from "../../review/parallel_runner";
import { splitIntoSections } from "../../review/sectioning";

export const REDLINE_PROMPT = [
  "You are Kestrium, preparing a redline for an attorney.",
  "You receive part of a document as paragraphs, each starting with its id in square brackets.",
  "Propose the changes the attorney asked for. Reply with ONLY a JSON object, no other text:",
  '{"changes":[{"id":"p12","topic":"Term","text":"the complete new text of that paragraph","reason":"one short, plain sentence"}],"left_alone":[{"topic":"Governing law","why":"one short sentence"}]}',
  "Rules: use only the ids shown; give the whole replacement paragraph, not a fragment; change only what",
  "the request needs; keep defined terms, numbering and cross-references consistent; never add or remove",
  "paragraphs (to add a sentence, include it in the nearest paragraph's new text); never invent facts.",
  '"topic" is two or three words naming the subject of the change, the same wording each time for the same subject.',
  '"reason" becomes a margin note the OTHER side will read: explain the change neutrally and professionally; never mention strategy, weaknesses or "my client\'s advantage".',
  '"left_alone" lists ONLY topics from the attorney\'s "leave alone" list that you would otherwise have changed; else [].',
  'If nothing in this part needs changing, reply {"changes":[],"left_alone":[]}.',
].join("\n");

const TOPIC_LIMIT = 60;
const POOL = 4;

export interface ParsedProposal {
  changes: { id: string; text: string; reason: string; topic?: string }[];
  leftAlone: LeftAloneTopic[];
}

// The reply's JSON object, from its first brace to its last; null when there
// is none or it does not parse.
export function jsonObjectIn(reply: string): Record<string, unknown> | null {
  const start = reply.indexOf("{");
  const end = reply.lastIndexOf("}");
  if (start < 0 || end < start) return null;
  try {
    const value: unknown = JSON.parse(reply.slice(start, end + 1));
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function entries(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value)
    ? value.filter((entry): entry is Record<string, unknown> => Boolean(entry) && typeof entry === "object")
    : [];
}

function trimmedOr(value: unknown, fallback: string): string {
  return typeof value === "string" ? value.trim() : fallback;
}

// A reply that cannot be read contributes nothing rather than failing the
// whole proposal. `shownIds`: the paragraphs the reply was asked about.
export function parseProposalReply(reply: string, shownIds: ReadonlySet<string>): ParsedProposal {
  const object = jsonObjectIn(reply);
  if (!object) return { changes: [], leftAlone: [] };
  const changes = entries(object.changes)
    .filter((entry) => typeof entry.id === "string" && shownIds.has(entry.id) && typeof entry.text === "string")
    .map((entry) => ({
      id: entry.id as string,
      text: (entry.text as string).trim(),
      reason: trimmedOr(entry.reason, ""),
      ...(typeof entry.topic === "string" ? { topic: entry.topic.trim().slice(0, TOPIC_LIMIT) } : {}),
    }));
  const leftAlone = entries(object.left_alone)
    .filter((entry) => typeof entry.topic === "string")
    .map((entry) => ({ topic: (entry.topic as string).trim(), why: trimmedOr(entry.why, "") }));
  return { changes, leftAlone };
}

// Sections merge in order: the first proposal for a paragraph wins (a reply
// may name one twice), and a "change" that leaves the paragraph as it is is
// no change.
export function mergeProposals(
  paragraphs: readonly AttachmentParagraph[],
  replies: readonly ParsedProposal[],
): { changes: ProposedChange[]; leftAlone: LeftAloneTopic[] } {
  const textOf = new Map(paragraphs.map((paragraph) => [paragraph.id, paragraph.text.trim()]));
  const position = new Map(paragraphs.map((paragraph, index) => [paragraph.id, index]));
  const changes: ProposedChange[] = [];
  const leftAlone: LeftAloneTopic[] = [];
  for (const reply of replies) {
    for (const change of reply.changes) {
      if (changes.some((taken) => taken.id === change.id) || change.text === textOf.get(change.id)) continue;
      changes.push({ ...change, keep: true, proposed: change.text, proposedReason: change.reason });
    }
    for (const topic of reply.leftAlone) {
      if (!leftAlone.some((known) => known.topic.toLowerCase() === topic.topic.toLowerCase())) leftAlone.push(topic);
    }
  }
  changes.sort((a, b) => (position.get(a.id) ?? 0) - (position.get(b.id) ?? 0));
  return { changes, leftAlone };
}

export function leaveAloneText(topics: readonly string[]): string {
  if (!topics.length) return "";
  return (
    '\n\nLeave alone (the attorney usually turns these down; don\'t change them, list them in "left_alone" if you would have): ' +
    `${topics.join("; ")}. Never leave alone a missing protection that would expose the client to serious harm.`
  );
}

export interface Proposal {
  changes: ProposedChange[];
  leftAlone: LeftAloneTopic[];
  receipt: Receipt | null;
  route: Route;
  server?: OwnServer | null;
}

// Throws a blocked section's reason: a proposal missing a part of the
// document would read as "nothing to change there".
export async function proposeChanges(
  paragraphs: readonly AttachmentParagraph[],
  instruction: string,
  runId: string,
  stats: RunStats,
  onStatus: (text: string) => void,
  leaveAlone: readonly string[],
): Promise<Proposal> {
  const context = await makeCompletionContext(TIERS.strong, "redline", runId, stats, 8000);
  const sections = splitIntoSections(paragraphs);
  const total = sections.length;
  onStatus(total > 1 ? `Preparing changes in ${total} parts…` : "Preparing the changes…");
  let finished = 0;
  const results = await runPooled(sections, POOL, async (section) => {
    const part = total > 1 ? `Part ${section.index} of ${total}:\n\n` : "";
    const result = await completeText(
      context,
      REDLINE_PROMPT,
      `The attorney asked: ${instruction}${leaveAloneText(leaveAlone)}\n\n${part}${section.body}`,
    );
    if (result.status === "blocked") throw new Error(result.reason);
    finished += 1;
    if (total > 1) onStatus(`Prepared ${finished} of ${total} parts…`);
    // A section's reply may change only the paragraphs it was shown.
    return { ...result, proposal: parseProposalReply(result.text, new Set(section.paragraphIds)) };
  });
  const merged = mergeProposals(
    paragraphs,
    results.map((result) => result.proposal),
  );
  return {
    ...merged,
    receipt: sumReceipts(results.map((result) => result.receipt)),
    route: context.route,
    server: context.server,
  };
}
