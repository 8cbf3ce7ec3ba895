// What a request is: its kind from the words and the options, whether its
// documents fit, and a thread's title from its text.
import type { Attachment } from "../document/attachment";
import { firstCodePoints } from "../shell/code_points";
import type { ParsedReview } from "../review/review_parser";
import type { Task } from "../tasks/task_table";

export const ATTACHED_TEXT_LIMIT = 400000;

const REVIEW_WORDS = /\b(review|risks?|red flags?|analy[sz]e|evaluate|issues?|worry)\b/i;
const REDLINE_WORDS =
  /\b(redline|red-line|mark ?up|tracked changes|track changes|propose (changes|edits|revisions))\b/i;
const DRAFT_WORDS = /^\s*(please\s+)?draft\b/i;

export interface RequestOptions {
  task?: Task;
  redline?: boolean;
  review?: boolean;
  summary?: boolean;
  fromRoutine?: boolean;
  fromReview?: ParsedReview;
  onlyTopic?: string;
  bestQuality?: boolean;
}

export function classify(text: string, hasDocument: boolean, followUp: boolean, options: RequestOptions): string {
  if (options.task) return options.task.kind;
  if (hasDocument && (options.redline || REDLINE_WORDS.test(text))) return "redline";
  // Words never make a follow-up a review (it asks about the review already
  // there); the answer screen's Review action does.
  if (
    hasDocument &&
    !options.fromRoutine &&
    !options.summary &&
    (options.review || (!followUp && (!text.trim() || REVIEW_WORDS.test(text))))
  ) {
    return "review";
  }
  if (DRAFT_WORDS.test(text)) return "draft";
  return followUp ? "followup" : "ask";
}

export function attachedCharacters(attachment: Attachment | null, extras: readonly Attachment[]): number {
  return [attachment, ...extras].reduce((sum, doc) => sum + (doc?.chars ?? 0), 0);
}

// A title from the typed text: whole up to 70 characters, else cut at the
// last space within them, with "…".
export function titleFromText(text: string): string {
  const collapsed = text.replace(/\s+/g, " ").trim();
  const first = firstCodePoints(collapsed, 70);
  if (first === collapsed) return collapsed;
  const space = first.lastIndexOf(" ");
  return `${space > 0 ? first.slice(0, space) : first}…`;
}
