// One matter per document: a request on a document that already has a matter
// joins it, and a history that (from before) holds several matters for one
// document is read as one. Documents are the same when their names, kinds and
// every paragraph's text are: a history keeps no file bytes to compare, and a
// new version of a file (other words) is another matter.
import type { Attachment } from "../document/attachment";
import type { Thread, Turn } from "./threads";

// The reader of one version may keep a tab, a no-break space or a space at
// a paragraph's end that another folds: the same words in other white space
// are the same document.
function folded(text: string): string {
  return text.replace(/\s+/gu, " ").trim();
}

// Stored matters are read back as they were written, by any earlier version:
// a field may be missing or of another shape, and then nothing is the same.
function paragraphTexts(document: Attachment): string[] | null {
  const paragraphs: unknown = document.paragraphs;
  if (!Array.isArray(paragraphs)) return null;
  const texts: string[] = [];
  for (const paragraph of paragraphs) {
    const text: unknown = (paragraph as { text?: unknown } | null)?.text;
    if (typeof text !== "string") return null;
    texts.push(folded(text));
  }
  return texts;
}

export function sameDocument(a: Attachment | null | undefined, b: Attachment | null | undefined): boolean {
  if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
  if (a.name !== b.name || a.kind !== b.kind) return false;
  const left = paragraphTexts(a);
  const right = paragraphTexts(b);
  if (!left || !right || left.length === 0 || left.length !== right.length) return false;
  return left.every((text, i) => text === right[i]);
}

// The main document and the further ones, in their order: a comparison of
// two documents is a matter of its own, apart from either one alone.
export function sameDocuments(
  thread: Pick<Thread, "attachment" | "extras">,
  attachment: Attachment | null,
  extras: readonly Attachment[],
): boolean {
  const theirs: unknown = thread.extras ?? [];
  if (!Array.isArray(theirs) || theirs.length !== extras.length) return false;
  return (
    sameDocument(thread.attachment, attachment) &&
    extras.every((extra, i) => sameDocument(theirs[i] as Attachment, extra))
  );
}

// The matter already open on these documents, newest first as the list is.
export function matterFor(
  list: readonly Thread[],
  attachment: Attachment | null,
  extras: readonly Attachment[],
): Thread | null {
  if (!attachment) return null;
  return list.find((thread) => sameDocuments(thread, attachment, extras)) ?? null;
}

// One matter per document set, at the place of its newest; the turns of the
// older ones come first, oldest matter first, each in its own order, so the
// conversation reads as it happened. The newest keeps its title, side and
// checklist; `list` is newest first.
export function mergeSameDocuments(list: readonly Thread[]): Thread[] {
  const kept: Thread[] = [];
  const older = new Map<Thread, Thread[]>();
  for (const thread of list) {
    const into = thread.attachment ? matterFor(kept, thread.attachment, thread.extras ?? []) : null;
    if (!into) {
      kept.push(thread);
      continue;
    }
    older.set(into, [...(older.get(into) ?? []), thread]);
  }
  for (const [into, others] of older) {
    const earlier = [...others].reverse().flatMap((thread) => thread.turns);
    // In place: a run that started while the history was read holds this
    // list and writes its turn into it.
    into.turns.splice(0, into.turns.length, ...inTimeOrder([...earlier, ...into.turns]));
    into.lastOpened = Math.max(into.lastOpened, ...others.map((thread) => thread.lastOpened));
    if (others.some((thread) => thread.counted)) into.counted = true;
    // The answers to the other side's changes from the latest response
    // made on the document, whichever of the matters made it.
    if (!Array.isArray(into.answers) || !into.answers.length) {
      const answered = others.find((thread) => Array.isArray(thread.answers) && thread.answers.length);
      if (answered?.answers) into.answers = answered.answers;
    }
  }
  return kept;
}

// A matter reopened later holds turns asked after another matter's: where
// every turn says when it ran, they are put in that order (a sort that keeps
// turns of one moment in their place); otherwise in the matters' order.
function inTimeOrder(turns: Turn[]): Turn[] {
  const times = turns.map((turn) => turn.receipt?.at);
  if (!times.every((at): at is number => typeof at === "number" && Number.isFinite(at))) return turns;
  return turns
    .map((turn, i) => ({ turn, i, at: times[i] as number }))
    .sort((a, b) => a.at - b.at || a.i - b.i)
    .map((entry) => entry.turn);
}
