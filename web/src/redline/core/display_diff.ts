// A word-level comparison of two paragraph texts for the screen: what was
// taken out struck through, what was put in underlined. The Word files get
// their own diff from the native writer; this one only has to read well.
import { html, type Markup } from "../../shell/markup";

// Beyond this many token pairs the comparison table grows too large to build
// while the user waits, and the whole paragraph reads as replaced.
export const DIFF_CELL_LIMIT = 250_000;

export type DiffPiece = { kind: "same" | "deleted" | "inserted"; text: string };

function tokens(text: string): string[] {
  return text.split(/(\s+)/).filter((token) => token !== "");
}

function joined(pieces: DiffPiece[]): DiffPiece[] {
  const out: DiffPiece[] = [];
  for (const piece of pieces) {
    const last = out.at(-1);
    if (last && last.kind === piece.kind) last.text += piece.text;
    else out.push({ ...piece });
  }
  return out;
}

export function diffPieces(before: string, after: string): DiffPiece[] {
  const a = tokens(before);
  const b = tokens(after);
  if (a.length * b.length > DIFF_CELL_LIMIT) {
    return [
      { kind: "deleted", text: before },
      { kind: "inserted", text: after },
    ].filter((piece) => piece.text !== "") as DiffPiece[];
  }
  // The walk keeps equal leading tokens whatever follows them, so the table
  // is only built for what comes after.
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  const pieces: DiffPiece[] = start ? [{ kind: "same", text: a.slice(0, start).join("") }] : [];
  // common[i][j]: the longest common run of a[i..] and b[j..], one flat
  // array. Under the cell limit no run is longer than 500 tokens.
  const width = b.length - start + 1;
  const common = new Uint16Array((a.length - start + 1) * width);
  const at = (i: number, j: number) => (i - start) * width + (j - start);
  for (let i = a.length - 1; i >= start; i--) {
    for (let j = b.length - 1; j >= start; j--) {
      common[at(i, j)] =
        a[i] === b[j]
          ? (common[at(i + 1, j + 1)] as number) + 1
          : Math.max(common[at(i + 1, j)] as number, common[at(i, j + 1)] as number);
    }
  }
  let i = start;
  let j = start;
  while (i < a.length && j < b.length) {
    if (a[i] === b[j]) {
      pieces.push({ kind: "same", text: a[i++] as string });
      j++;
    } else if ((common[at(i + 1, j)] as number) >= (common[at(i, j + 1)] as number)) {
      pieces.push({ kind: "deleted", text: a[i++] as string });
    } else {
      pieces.push({ kind: "inserted", text: b[j++] as string });
    }
  }
  while (i < a.length) pieces.push({ kind: "deleted", text: a[i++] as string });
  while (j < b.length) pieces.push({ kind: "inserted", text: b[j++] as string });
  return joined(pieces);
}

// The screens redraw every change on each click; most texts have not
// changed since the last drawing.
const drawn = new Map<string, Markup>();
const DRAWN_LIMIT = 2000;

export function displayDiffHtml(before: string, after: string): Markup {
  const key = `${before}\u0000${after}`;
  const known = drawn.get(key);
  if (known !== undefined) return known;
  const markup = html`${diffPieces(before, after).map(({ kind, text }) =>
    kind === "deleted" ? html`<del>${text}</del>` : kind === "inserted" ? html`<ins>${text}</ins>` : html`${text}`,
  )}`;
  if (drawn.size >= DRAWN_LIMIT) drawn.clear();
  drawn.set(key, markup);
  return markup;
}

// "p. 3 ¶12" for a PDF page's paragraph, "¶7" for a Word or pasted one.
export function paragraphLabel(id: string): string {
  const page = id.match(/^pg(\d+)-p(\d+)$/);
  return page ? `p. ${page[1]} ¶${page[2]}` : `¶${id.replace(/^p/, "")}`;
}
