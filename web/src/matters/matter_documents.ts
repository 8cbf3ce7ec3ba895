// One matter per document: a request on a document that already has a matter
// joins it, and a history that (from before) holds several matters for one
// document is read as one. Documents are the same when their names, kinds and
// every paragraph's text are: a history keeps no file bytes to compare, and a
// new version of a file (other words) is another matter.
import type { Attachment } from "../document/attachment";
import type { Thread } from "./threads";

// Stored matters are read back as they were written, by any earlier version:
// a field may be missing or of another shape, and then nothing is the same.
function paragraphTexts(document: Attachment): string[] | null {
  const paragraphs: unknown = document.paragraphs;
  if (!Array.isArray(paragraphs)) return null;
  const texts: string[] = [];
  for (const paragraph of paragraphs) {
    const text: unknown = (paragraph as { text?: unknown } | null)?.text;
    if (typeof text !== "string") return null;
    texts.push(text);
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
    into.turns.unshift(...earlier);
    into.lastOpened = Math.max(into.lastOpened, ...others.map((thread) => thread.lastOpened));
    if (others.some((thread) => thread.counted)) into.counted = true;
  }
  return kept;
}
