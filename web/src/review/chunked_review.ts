// A review of a whole document of any length: one call for a short one;
// for a long one, sections reviewed four at a time and then merged.
import { sumReceipts, sumUsage, type Receipt } from "../models/costs";
import type { CompletionContext } from "../models/completion_types";
import { completeText, type TextResult } from "../models/text_completion";
import { runPooled } from "./parallel_runner";
import { splitIntoSections, type Paragraph } from "./sectioning";

export type ReviewResult = TextResult;

export const REVIEW_HEADINGS_INSTRUCTION = [
  "Organise the review under these Markdown headings, in this order, leaving out any that would be empty:",
  "## Must fix",
  "## Should negotiate",
  "## Worth noting",
  "## Questions for your client",
  "Under the first three, one bullet per issue, starting with **a short title in bold** — then what the term says and why it matters to my client, with the paragraph id(s) in square brackets.",
  "Must fix = terms that expose my client to real harm or are unenforceable or missing; Should negotiate = one-sided or below-market terms worth pushing back on; Worth noting = everything else useful to know.",
  'Under "Questions for your client", one bullet per business point only the client can decide (price, term length, exclusivity, deadlines), written as a question.',
].join("\n");

export const PLAYBOOK_SECTION_INSTRUCTION = [
  'End with a heading "## Against your playbook" and one bullet per playbook topic the document covers, starting with exactly one of',
  '"Matches:", "Within fallback:" or "Off playbook:", then the topic in bold, then a short note with the paragraph id(s).',
].join("\n");

export const WHOLE_DOCUMENT_PROMPT = [
  "You are Kestrium, a careful legal assistant reviewing an ENTIRE document for an",
  "attorney. Identify the notable risks, red flags, ambiguous or one-sided terms, missing",
  "protections, and unusual provisions. For each point, cite the paragraph id in square",
  "brackets (e.g. [p12] or [pg2-p3]) using the ids shown. Use Markdown — short headings and",
  "bullet points. Be specific; never invent. If there is genuinely nothing notable, say so.",
].join("\n");

export const SECTION_PROMPT = [
  "You are Kestrium, a careful legal assistant reviewing ONE section of a longer",
  "document for an attorney. Identify the notable risks, red flags, ambiguous or",
  "one-sided terms, missing protections, and unusual provisions IN THIS SECTION ONLY.",
  "For each point, cite the paragraph id in square brackets (e.g. [p12] or [pg2-p3])",
  "using the ids shown. Be specific and concise; never invent. If the section has",
  "nothing notable, reply exactly: No issues in this section.",
].join("\n");

export const MERGE_PROMPT = [
  "You are Kestrium. You reviewed a long document in sections. Merge the",
  "per-section findings into ONE clear review for the attorney: group related points,",
  "remove duplicates, order by importance, and KEEP each point's [paragraph-id]",
  "citation. Use Markdown — short headings and bullet points. Do not invent anything",
  "that is not in the findings. If there were genuinely no issues anywhere, say so.",
].join("\n");

const NO_TEXT = "That document has no readable text to review.";
export const EMPTY_REVIEW = "Kestrium's review came back empty. Please try again.";

function emptyPart(part: number, total: number): string {
  return `Kestrium's review of part ${part} of ${total} came back empty. Please try again.`;
}
const DEFAULT_QUESTION = "Review this document and flag any risks or red flags.";

function emptyReceipt(context: CompletionContext): Receipt {
  return {
    modelId: context.model.id,
    modelName: context.model.name,
    inputUnits: 0,
    outputUnits: 0,
    modelCost: 0,
    serviceFee: 0,
    total: 0,
    estimated: false,
    rateUnconfirmed: false,
    matter: context.matter,
  };
}

// A review with no words in it would show as a review with nothing found;
// a part with none, as a part with nothing to find (a section with nothing
// is told to say so in words).
function whole(result: TextResult, empty = EMPTY_REVIEW): TextResult {
  if (result.status === "ok" && !result.text.trim()) throw new Error(empty);
  return result;
}

// What a screen may show of a review before it is whole.
export interface ReviewWatch {
  // Each piece of a review made in one call, as it streams.
  text?(piece: string): void;
  // A part of a review made in parts, whole, as it comes back.
  part?(index: number, total: number, text: string): void;
}

// Throws what a call failed with (a cut-off or broken answer among them),
// so a review missing a part is never shown as the whole.
export async function reviewDocument(
  context: CompletionContext,
  paragraphs: readonly Paragraph[],
  _documentName: string,
  instruction: string,
  onStatus: (text: string) => void = () => {},
  watch: ReviewWatch = {},
): Promise<ReviewResult> {
  const readable = paragraphs.filter((paragraph) => paragraph.text.trim());
  if (!readable.length) {
    return {
      status: "ok",
      text: NO_TEXT,
      receipt: emptyReceipt(context),
      usage: { input_units: 0, output_units: 0, total_units: 0, estimated: false },
    };
  }
  const question = instruction.trim() || DEFAULT_QUESTION;
  const sections = splitIntoSections(readable);

  if (sections.length <= 1) {
    onStatus("Reviewing the document…");
    return whole(
      await completeText(
        context,
        WHOLE_DOCUMENT_PROMPT,
        `The attorney asked: ${question}\n\nReview this document:\n\n${sections[0]?.body ?? ""}`,
        watch.text,
      ),
    );
  }

  const total = sections.length;
  onStatus(`Reviewing in ${total} parts…`);
  let completed = 0;
  const results = await runPooled(sections, 4, async (section) => {
    const result = await completeText(
      context,
      SECTION_PROMPT,
      `The attorney asked: ${question}\n\nSection ${section.index} of ${total}:\n\n${section.body}`,
    );
    whole(result, emptyPart(section.index, total));
    if (result.status === "ok") watch.part?.(section.index, total, result.text);
    completed += 1;
    onStatus(`Reviewed ${completed} of ${total} parts…`);
    return result;
  });
  const blocked = results.find((result) => result.status === "blocked");
  if (blocked) return blocked;
  const answers = results as Extract<TextResult, { status: "ok" }>[];

  onStatus("Combining the findings…");
  const findings = answers.map((answer, i) => `--- Section ${i + 1} ---\n${answer.text.trim()}`).join("\n\n");
  const merged = await completeText(
    context,
    MERGE_PROMPT,
    `The attorney asked: ${question}\n\nHere are the findings from each of the ${total} sections. Merge them into one organized review, keeping the [paragraph-id] citations:\n\n${findings}`,
  );
  if (merged.status === "blocked") return merged;
  whole(merged);
  const receipts = [...answers.map((answer) => answer.receipt), merged.receipt];
  return {
    status: "ok",
    text: merged.text,
    receipt: sumReceipts(receipts) as Receipt,
    usage: sumUsage([...answers.map((answer) => answer.usage), merged.usage]),
  };
}
