// The counsel's proposed redline: the document in sections, each answered
// with whole-paragraph replacements, merged in document order.
import type { AttachmentParagraph } from "../../document/attachment";
import type { LeftAloneTopic, ProposedChange } from "../../matters/threads";
import { TIERS } from "../../models/catalogue";
import { makeCompletionContext, type Route } from "../../models/completion_context";
import type { OwnServer } from "../../models/own_key_transport";
import { sumReceipts, type Receipt } from "../../models/costs";
import type { RunStats } from "../../models/run_control";
import { isRecord, jsonValueIn, listIn, memberOf, wordOf } from "../../models/answer_json";
import { completeText } from "../../models/text_completion";
import { paragraphIdOf } from "../../shell/paragraph_ids";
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

export const UNREADABLE_PROPOSAL = "Kestrium's answer couldn't be read, so no changes are shown. Please try again.";

export function unreadablePart(part: number, total: number): string {
  return total > 1
    ? `Kestrium's answer for part ${part} of ${total} couldn't be read, so no changes are shown. Please try again.`
    : UNREADABLE_PROPOSAL;
}

function trimmedOr(value: unknown, fallback: string): string {
  return typeof value === "string" ? value.trim() : fallback;
}

const isChange = (entry: Record<string, unknown>) => memberOf(entry, "id") !== undefined;

// What a proposal answer looks like: the wrapper asked for, a bare list of
// changes, or one change on its own.
function isProposal(value: unknown): boolean {
  if (Array.isArray(value)) return value.every(isRecord);
  return (
    isRecord(value) &&
    (memberOf(value, "changes") !== undefined || memberOf(value, "left_alone") !== undefined || isChange(value))
  );
}

// A removal is only ever what the model said in so many words: an empty
// text alone is more often a slip than a wish to empty the paragraph.
function saysDelete(entry: Record<string, unknown>): boolean {
  return (
    memberOf(entry, "delete") === true ||
    wordOf(memberOf(entry, "action"), ["delete", "remove"]) !== null ||
    wordOf(memberOf(entry, "op"), ["delete", "remove"]) !== null
  );
}

// The text as it goes into the Word file: without the paragraph's own id
// echoed in front ("[p2] ", "¶2: "), nor the clause number the counsel was
// shown beside it ("{8.1(a)} "), and without Markdown emphasis markers.
// `own`: the paragraph's present text, whose own leading braces ("{4.2(a)}
// is the reference") are its words, not a number we showed.
export function cleanProposedText(text: string, id: string, own = ""): string {
  let clean = text.trim();
  const ownBraces = /^\s*(\{[^{}\n]*\})/.exec(own)?.[1];
  const echoed = /^(\[[^\]\n]{1,24}\]|¶\s?\d+)\s*(?:[:.\-–—]\s*)?/.exec(clean);
  if (echoed && paragraphIdOf(echoed[1]) === id) clean = clean.slice(echoed[0].length);
  // Our mark for a paragraph whose own text begins with braces: what follows
  // it is that text. Else only a reference with a number in it: "{Company}
  // shall" is a template's blank.
  const marked = /^\{no number\}\s*/i.exec(clean);
  if (marked) clean = clean.slice(marked[0].length);
  else if (!ownBraces || !clean.startsWith(ownBraces))
    clean = clean.replace(/^\{[^{}\n]{0,40}\d[^{}\n]{0,40}\}\s*/, "");
  // Bold markers go wherever they are; underscores only when they wrap the
  // whole text, since a run of them is a blank to fill in.
  clean = clean.replace(/\*\*/g, "");
  const wrapped = /^(__|[*_])([^*_]+)\1$/.exec(clean);
  if (wrapped) clean = wrapped[2] as string;
  return clean.trim();
}

// The changes and left-alone topics of one section's reply; null when the
// reply cannot be read or none of its changes can be taken, which fails the proposal rather than pass for "no
// changes there". `shownIds`: the paragraphs the reply was asked about; ids
// in any common form ("P2", "[p2]", "¶2", 2) read as those ids, and others
// are refused.
export function parseProposalReply(
  reply: string,
  shownIds: ReadonlySet<string>,
  ownTexts: ReadonlyMap<string, string> = new Map(),
): ParsedProposal | null {
  const value = jsonValueIn(reply, isProposal);
  if (value === null) return null;
  const changes: ParsedProposal["changes"] = [];
  const entries = listIn(value, "changes", isChange) ?? [];
  for (const entry of entries) {
    const id = paragraphIdOf(memberOf(entry, "id"));
    if (id === null || !shownIds.has(id)) continue;
    const raw = memberOf(entry, "text") ?? memberOf(entry, "new_text");
    const text =
      typeof raw === "string"
        ? cleanProposedText(raw, id, ownTexts.get(id))
        : raw === undefined || raw === null
          ? ""
          : null;
    if (text === null) continue;
    if (!text && !saysDelete(entry)) continue;
    const topic = memberOf(entry, "topic");
    changes.push({
      id,
      text,
      reason: trimmedOr(memberOf(entry, "reason"), ""),
      ...(typeof topic === "string" ? { topic: topic.trim().slice(0, TOPIC_LIMIT) } : {}),
    });
  }
  const alone = isRecord(value) ? memberOf(value, "left_alone") : undefined;
  const leftAlone = (Array.isArray(alone) ? alone.filter(isRecord) : isRecord(alone) ? [alone] : [])
    .filter((entry) => typeof memberOf(entry, "topic") === "string")
    .map((entry) => ({
      topic: (memberOf(entry, "topic") as string).trim(),
      why: trimmedOr(memberOf(entry, "why"), ""),
    }));
  // A reply that proposed changes and not one of them could be taken (every
  // id another part's or none, every text missing) said nothing we can use:
  // read as "no changes" it would tell the lawyer this part needs none.
  if (entries.length && !changes.length) return null;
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
  // Sets, so a reply listing thousands of changes costs linear time.
  const taken = new Set<string>();
  const topics = new Set<string>();
  for (const reply of replies) {
    for (const change of reply.changes) {
      if (taken.has(change.id) || change.text === textOf.get(change.id)) continue;
      taken.add(change.id);
      changes.push({ ...change, keep: true, proposed: change.text, proposedReason: change.reason });
    }
    for (const topic of reply.leftAlone) {
      const key = topic.topic.toLowerCase();
      if (topics.has(key)) continue;
      topics.add(key);
      leftAlone.push(topic);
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

// Throws a blocked, failed or unreadable section's reason: a proposal
// missing a part of the document would read as "nothing to change there".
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
  const ownTexts = new Map(paragraphs.map((paragraph) => [paragraph.id, paragraph.text]));
  const results = await runPooled(sections, POOL, async (section) => {
    const part = total > 1 ? `Part ${section.index} of ${total}:\n\n` : "";
    const result = await completeText(
      context,
      REDLINE_PROMPT,
      `The attorney asked: ${instruction}${leaveAloneText(leaveAlone)}\n\n${part}${section.body}`,
    );
    if (result.status === "blocked") throw new Error(result.reason);
    finished += 1;
    // A section's reply may change only the paragraphs it was shown.
    const proposal = parseProposalReply(result.text, new Set(section.paragraphIds), ownTexts);
    if (!proposal) throw new Error(unreadablePart(section.index, total));
    if (total > 1) onStatus(`Prepared ${finished} of ${total} parts…`);
    return { ...result, proposal };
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
