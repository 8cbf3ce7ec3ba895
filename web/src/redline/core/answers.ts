// The user's answers to the other side's changes, and what may be made of
// them. No change is conceded by default: a change nobody assessed or
// answered is "Not decided", and a response is made only once each change
// is decided, or when the user chooses to leave the rest unanswered, which
// the file, its panel and the email then say.
import { counted } from "../../shell/counted";
import type { ChangeRow } from "./assessment";
import type { FileChange } from "./redline_file";

// The margin note on a change left unanswered, and what the email is told.
export const UNANSWERED_NOTE = "Not answered yet: we haven't taken a position on this change.";
export const ACCEPTED_NOTE = "Accepted their proposed revision.";

export interface AnswerCounts {
  accepted: number;
  rejected: number;
  countered: number;
  undecided: number;
}

export function answerCounts(rows: readonly ChangeRow[]): AnswerCounts {
  const counts = { accepted: 0, rejected: 0, countered: 0, undecided: 0 };
  for (const row of rows) {
    if (row.decision === "accept") counts.accepted++;
    else if (row.decision === "reject") counts.rejected++;
    else if (row.decision === "counter") counts.countered++;
    else counts.undecided++;
  }
  return counts;
}

// What the main button can do with the answers as they stand.
export type ResponseOffer =
  // Some changes are not decided and the user has not said to leave them.
  | { kind: "undecided"; left: number }
  // Nothing of ours to write: the reply email, saying what was accepted and
  // what is left unanswered.
  | { kind: "email"; counts: AnswerCounts }
  // A response file of tracked changes on top of theirs.
  | { kind: "file"; counts: AnswerCounts };

export function responseOffer(rows: readonly ChangeRow[], leaveRest: boolean): ResponseOffer {
  const counts = answerCounts(rows);
  if (counts.undecided && !leaveRest) return { kind: "undecided", left: counts.undecided };
  return counts.rejected + counts.countered ? { kind: "file", counts } : { kind: "email", counts };
}

function countsText(counts: AnswerCounts, unanswered: boolean): string {
  return [
    counts.accepted ? `${counts.accepted} accepted` : "",
    counts.rejected ? `${counts.rejected} rejected` : "",
    counts.countered ? `${counts.countered} countered` : "",
    unanswered && counts.undecided ? `${counts.undecided} unanswered` : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

export function offerLabel(offer: ResponseOffer): string {
  if (offer.kind === "undecided") return `${counted(offer.left, "change")} not decided yet`;
  if (offer.kind === "email") {
    return offer.counts.undecided
      ? `Draft reply email (${countsText(offer.counts, true)})`
      : "Accept all & draft reply email";
  }
  return `Create my response (${countsText(offer.counts, true)})`;
}

// Every answer other than accept becomes a tracked change of ours; a change
// left unanswered keeps their text and carries a note that says so.
export function responseEdits(rows: readonly ChangeRow[], leaveRest: boolean): FileChange[] {
  const edits: FileChange[] = [];
  for (const row of rows) {
    if (row.decision === "reject" || row.decision === "counter") {
      edits.push({
        id: row.id,
        text: (row.decision === "reject" ? row.before : row.counter || row.after).trim(),
        reason: row.decision === "reject" ? "We can't accept this change." : "Our proposed wording.",
      });
    } else if (row.decision === "undecided" && leaveRest) {
      edits.push({ id: row.id, text: row.after.trim(), reason: UNANSWERED_NOTE });
    }
  }
  return edits;
}

// The rows an assessment gave its view of (it may have named fewer than it
// was sent, or been cut at the most it reads).
export function assessedCount(rows: readonly ChangeRow[]): number {
  return rows.filter((row) => row.effect !== undefined).length;
}

export type AssessedState = "waiting" | "done" | "late" | "failed";

const FOR_YOU = "The reasons shown here are for you only; they don't go in the file.";

export function assessmentStatus(rows: readonly ChangeRow[], assessed: AssessedState): string {
  const covered = assessedCount(rows);
  if (assessed === "waiting") return "Checking what each one means for your client…";
  if (assessed === "failed")
    return "Nothing was assessed, so none is filled in: choose Accept, Reject or Counter for each.";
  if (assessed === "late")
    return `Your answers stand as you gave them; what each change means for your client is shown with it. ${FOR_YOU}`;
  if (covered === rows.length) return `Suggestions are filled in — change any you disagree with. ${FOR_YOU}`;
  const rest = rows.length - covered;
  const others = rest === 1 ? 'The one marked "Not assessed" is' : `The ${rest} marked "Not assessed" are`;
  return `Kestrium assessed ${covered} of the ${rows.length} changes and filled in its suggestions for those. ${others} not decided until you choose. ${FOR_YOU}`;
}
