// One proposed change asked again, softer or firmer: only that paragraph
// leaves the machine.
import { TIERS } from "../../models/catalogue";
import { makeCompletionContext } from "../../models/completion_context";
import { newRunId, newRunStats } from "../../models/run_control";
import { isRecord, jsonValueIn, memberOf } from "../../models/answer_json";
import { completeText } from "../../models/text_completion";
import { cleanProposedText } from "./proposals";

export type Direction = "softer" | "firmer";

export const REWORD_PROMPT =
  'You are Kestrium, revising one paragraph of a redline for an attorney. Reply with ONLY {"text":"the complete new paragraph","reason":"one short, plain sentence"}. Never invent facts.';

export const REWORD_FAILED = "Couldn't re-word that change. Please try again.";

const DIRECTIONS: Record<Direction, string> = {
  softer:
    "Make this proposed change SOFTER: a more modest ask the other side is likelier to accept, still protecting my client. If my playbook gives a fallback for this topic, use it.",
  firmer: "Make this proposed change FIRMER: stronger protection for my client, still reasonable and enforceable.",
};

export function rewordMessage(original: string, current: string, direction: Direction, context: string): string {
  return `${DIRECTIONS[direction]}${context}\n\nOriginal paragraph:\n${original}\n\nCurrently proposed:\n${current}`;
}

// Throws the same plain message for a reply that cannot be read as for one
// without a new text; a JSON parser's own words mean nothing to a lawyer.
export function parseRewordReply(reply: string): { text: string; reason: string } {
  const value = jsonValueIn(reply, (candidate) => isRecord(candidate) && memberOf(candidate, "text") !== undefined);
  const object = isRecord(value) ? value : {};
  const text = memberOf(object, "text");
  const reason = memberOf(object, "reason");
  if (typeof text !== "string") throw new Error(REWORD_FAILED);
  // The paragraph the reword is for has no id in the answer; only emphasis
  // markers come off.
  const clean = cleanProposedText(text, "");
  if (!clean) throw new Error(REWORD_FAILED);
  return { text: clean, reason: typeof reason === "string" ? reason.trim() : "" };
}

export async function rewordChange(
  original: string,
  current: string,
  direction: Direction,
  context: string,
): Promise<{ text: string; reason: string }> {
  const completion = await makeCompletionContext(TIERS.strong, "redline", newRunId(), newRunStats(), 1500);
  const result = await completeText(completion, REWORD_PROMPT, rewordMessage(original, current, direction, context));
  if (result.status === "blocked") throw new Error(result.reason);
  return parseRewordReply(result.text);
}
