// What the document beside a redline or a response shows in each changed
// paragraph, as Word's markup view would: what comes out struck through,
// what goes in underlined. On a response there are two layers, theirs (the
// tracked changes that came in) and ours on top of them (our answers), so a
// word they put in and we take out reads as both.
import type { AttachmentParagraph } from "../../document/attachment";
import { html, type Markup } from "../../shell/markup";
import type { ChangeRow } from "./assessment";
import { answerOf } from "./answers";
import { diffPieces } from "./display_diff";

export type Layer = "deleted" | "inserted" | null;

// A stretch of text and what each side did to it.
export interface MarkPiece {
  text: string;
  theirs: Layer;
  ours: Layer;
}

// One paragraph's marks: the text before their change, after it, and after
// our answer or our change. `kept`: our change goes into the file; `dropped`:
// the paragraph stays as it is (the change is turned off); `theirs`: their
// change accepted as it stands; `open`: their change, not decided yet (it
// reads as theirs alone, and is never taken for our acceptance);
// `answered`: our answer on top of theirs.
export interface PaneMark {
  id: string;
  state: "kept" | "dropped" | "theirs" | "open" | "answered";
  before: string;
  after: string;
  ours: string;
}

// The marks a pane draws, and the changes whose paragraph the document no
// longer has (their cards stay; the pane has nothing to mark).
export interface PaneMarks {
  marks: PaneMark[];
  missing: string[];
}

interface Anchored {
  at: number;
  text: string;
}

function join(pieces: MarkPiece[]): MarkPiece[] {
  const out: MarkPiece[] = [];
  for (const piece of pieces) {
    if (piece.text === "") continue;
    const last = out.at(-1);
    if (last && last.theirs === piece.theirs && last.ours === piece.ours) last.text += piece.text;
    else out.push({ ...piece });
  }
  return out;
}

// Both comparisons cut the middle text (`after`): theirs from `before` to it,
// ours from it to `ours`. Their deletions and our insertions sit between its
// characters; their insertions and our deletions cover them.
export function layeredPieces(before: string, after: string, ours: string): MarkPiece[] {
  const theirsIn = new Uint8Array(after.length);
  const oursOut = new Uint8Array(after.length);
  const theirsOut: Anchored[] = [];
  const oursIn: Anchored[] = [];
  let at = 0;
  let read = "";
  for (const piece of before === after ? [{ kind: "same" as const, text: after }] : diffPieces(before, after)) {
    if (piece.kind === "deleted") {
      theirsOut.push({ at, text: piece.text });
      continue;
    }
    if (piece.kind === "inserted") theirsIn.fill(1, at, at + piece.text.length);
    at += piece.text.length;
    read += piece.text;
  }
  let mine = 0;
  let mineRead = "";
  for (const piece of after === ours ? [{ kind: "same" as const, text: after }] : diffPieces(after, ours)) {
    if (piece.kind === "inserted") {
      oursIn.push({ at: mine, text: piece.text });
      continue;
    }
    if (piece.kind === "deleted") oursOut.fill(1, mine, mine + piece.text.length);
    mine += piece.text.length;
    mineRead += piece.text;
  }
  if (read !== after || mineRead !== after) {
    // Not reached while both comparisons keep every character of the middle
    // text; should one not, the paragraph reads as replaced, never as less.
    return join([
      { text: before, theirs: "deleted", ours: null },
      { text: after, theirs: "inserted", ours: "deleted" },
      { text: ours, theirs: null, ours: "inserted" },
    ]);
  }
  const pieces: MarkPiece[] = [];
  let t = 0;
  let o = 0;
  const anchorsAt = (position: number) => {
    while (t < theirsOut.length && (theirsOut[t] as Anchored).at === position)
      pieces.push({ text: (theirsOut[t++] as Anchored).text, theirs: "deleted", ours: null });
    while (o < oursIn.length && (oursIn[o] as Anchored).at === position)
      pieces.push({ text: (oursIn[o++] as Anchored).text, theirs: null, ours: "inserted" });
  };
  // Runs of characters that both sides treat alike, cut where something sits
  // between them.
  for (let i = 0; ;) {
    anchorsAt(i);
    if (i >= after.length) break;
    const next = Math.min(theirsOut[t]?.at ?? after.length, oursIn[o]?.at ?? after.length);
    let j = i + 1;
    while (j < next && theirsIn[j] === theirsIn[i] && oursOut[j] === oursOut[i]) j++;
    pieces.push({
      text: after.slice(i, j),
      theirs: theirsIn[i] ? "inserted" : null,
      ours: oursOut[i] ? "deleted" : null,
    });
    i = j;
  }
  return join(pieces);
}

function pieceHtml(piece: MarkPiece): Markup {
  let markup = html`${piece.text}`;
  if (piece.ours === "deleted") markup = html`<del class="by-us">${markup}</del>`;
  if (piece.ours === "inserted") markup = html`<ins class="by-us">${markup}</ins>`;
  if (piece.theirs === "deleted") markup = html`<del class="by-them">${markup}</del>`;
  if (piece.theirs === "inserted") markup = html`<ins class="by-them">${markup}</ins>`;
  return markup;
}

function marksHtml(pieces: readonly MarkPiece[]): Markup {
  return html`${pieces.map(pieceHtml)}`;
}

export function paneMarkHtml(mark: PaneMark): Markup {
  return marksHtml(layeredPieces(mark.before, mark.after, mark.ours));
}

// A key that changes exactly when the paragraph's drawing does.
export function markKey(mark: PaneMark): string {
  return `${mark.state}\u0000${mark.before}\u0000${mark.after}\u0000${mark.ours}`;
}

// Our own redline: a kept change marks its paragraph; a dropped one leaves
// the paragraph's words as the file will keep them. Should two changes name
// one paragraph, the last kept one is drawn, as the clean copy writes it.
export function redlineMarks(
  paragraphs: readonly AttachmentParagraph[],
  changes: readonly { id: string; text: string; keep: boolean }[],
): PaneMarks {
  const texts = new Map(paragraphs.map((paragraph) => [paragraph.id, paragraph.text]));
  const byId = new Map<string, PaneMark>();
  const missing: string[] = [];
  for (const change of changes) {
    const text = texts.get(change.id);
    if (text === undefined) {
      if (!missing.includes(change.id)) missing.push(change.id);
      continue;
    }
    if (change.keep)
      byId.set(change.id, { id: change.id, state: "kept", before: text, after: text, ours: change.text });
    else if (byId.get(change.id)?.state !== "kept")
      byId.set(change.id, { id: change.id, state: "dropped", before: text, after: text, ours: text });
  }
  return { marks: [...byId.values()], missing };
}

// The change a paragraph's drawing shows, by the same rule: the last kept
// one, else the first that names it; -1 for none.
export function drawnChange(changes: readonly { id: string; keep: boolean }[], id: string): number {
  for (let index = changes.length - 1; index >= 0; index--) {
    const change = changes[index] as { id: string; keep: boolean };
    if (change.id === id && change.keep) return index;
  }
  return changes.findIndex((change) => change.id === id);
}

// The paragraph's text once our answer is written: accepted, theirs; rejected,
// the text before their change; countered, our wording. Trimmed as the
// response file writes it. Not decided, nothing of ours: their text as it
// came, whatever the counter box may still hold.
export function answeredText(row: Pick<ChangeRow, "before" | "after" | "decision" | "counter">): string {
  if (row.decision === "accept" || row.decision === "undecided") return row.after;
  return (row.decision === "reject" ? row.before : row.counter || row.after).trim();
}

// Their tracked changes and our answers on top.
export function responseMarks(paragraphs: readonly AttachmentParagraph[], rows: readonly ChangeRow[]): PaneMarks {
  const known = new Set(paragraphs.map((paragraph) => paragraph.id));
  const byId = new Map<string, PaneMark>();
  const missing: string[] = [];
  for (const row of rows) {
    if (!known.has(row.id)) {
      if (!missing.includes(row.id)) missing.push(row.id);
      continue;
    }
    // A counter box left empty or as their words answers nothing yet.
    const open = answerOf(row) === "undecided";
    const ours = open ? row.after : answeredText(row);
    byId.set(row.id, {
      id: row.id,
      state: open ? "open" : ours === row.after ? "theirs" : "answered",
      before: row.before,
      after: row.after,
      ours,
    });
  }
  return { marks: [...byId.values()], missing };
}

// The card a next or previous step lands on: from none, the first or the
// last; at either end it stays.
export function stepTo(count: number, current: number, step: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0 || current >= count) return step === 1 ? 0 : count - 1;
  return Math.min(count - 1, Math.max(0, current + step));
}
