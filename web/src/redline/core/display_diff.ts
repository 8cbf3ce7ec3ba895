// A word-level comparison of two paragraph texts for the screen: what was
// taken out struck through, what was put in underlined. It cuts and compares
// the texts exactly as the native writers do (punctuation as words of its
// own, changes that only white space separates merged), so the screen shows
// the revisions the Word file will carry.
import { html, type Markup } from "../../shell/markup";

// Beyond this many token pairs the paragraph reads as replaced: the screen
// redraws every change on each click, and a long paragraph rewritten from
// end to end would cost the comparison its quadratic worst case.
export const DIFF_CELL_LIMIT = 250_000;

export type DiffPiece = { kind: "same" | "deleted" | "inserted"; text: string };

const WHITE_SPACE = /^\p{White_Space}$/u;

// The same list as the native word diff's, so both cut alike.
function isPunctuation(c: number): boolean {
  if (c < 0x80) {
    return (c >= 0x21 && c <= 0x2f) || (c >= 0x3a && c <= 0x40) || (c >= 0x5b && c <= 0x60) || (c >= 0x7b && c <= 0x7e);
  }
  return (
    (c >= 0xa1 && c <= 0xbf && ![0xaa, 0xb2, 0xb3, 0xb5, 0xb9, 0xba, 0xbc, 0xbd, 0xbe].includes(c)) ||
    c === 0xd7 ||
    c === 0xf7 ||
    (c >= 0x2010 && c <= 0x2027) ||
    (c >= 0x2030 && c <= 0x205e) ||
    (c >= 0x20a0 && c <= 0x20cf) ||
    (c >= 0x3001 && c <= 0x3003) ||
    (c >= 0x3008 && c <= 0x3011) ||
    (c >= 0x3014 && c <= 0x301f) ||
    (c >= 0xff01 && c <= 0xff0f) ||
    (c >= 0xff1a && c <= 0xff20) ||
    (c >= 0xff3b && c <= 0xff40) ||
    (c >= 0xff5b && c <= 0xff65)
  );
}

// Chinese and Japanese have no spaces between words: each character is one.
function isIdeograph(c: number): boolean {
  return (
    (c >= 0x3040 && c <= 0x30ff) ||
    (c >= 0x3400 && c <= 0x4dbf) ||
    (c >= 0x4e00 && c <= 0x9fff) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0x20000 && c <= 0x3134f)
  );
}

type CharClass = "space" | "word" | "punctuation" | "ideograph";

function classOf(c: string): CharClass {
  if (WHITE_SPACE.test(c)) return "space";
  const code = c.codePointAt(0) as number;
  if (isIdeograph(code)) return "ideograph";
  return isPunctuation(code) ? "punctuation" : "word";
}

const isDigit = (c: string) => c >= "0" && c <= "9" && c.length === 1;

// An apostrophe or hyphen between letters, a comma or full stop between
// digits ("1,000,000", "2.3"), stays inside the word.
function joins(before: string, mark: string, after: string): boolean {
  if ("'\u2019-\u2010\u2011".includes(mark)) return classOf(before) === "word" && classOf(after) === "word";
  if (mark === "," || mark === ".") return isDigit(before) && isDigit(after);
  return false;
}

// Runs of white space, each punctuation mark and Chinese or Japanese character
// alone, runs of other characters.
export function diffTokens(text: string): string[] {
  const chars = Array.from(text);
  const out: string[] = [];
  let word = "";
  let open: CharClass | null = null;
  chars.forEach((c, i) => {
    let kind = classOf(c);
    const after = chars[i + 1];
    if (kind === "punctuation" && open === "word" && after !== undefined && joins(chars[i - 1] as string, c, after)) {
      kind = "word";
    }
    if (open !== null && (kind !== open || kind === "punctuation" || kind === "ideograph")) {
      out.push(word);
      word = "";
    }
    word += c;
    open = kind;
  });
  if (word !== "") out.push(word);
  return out;
}

// Myers' O(ND) comparison in its linear-space form, marking which old tokens
// are deleted and which new ones inserted.
function myers(a: number[], b: number[]): { deleted: boolean[]; inserted: boolean[] } {
  const deleted = a.map(() => false);
  const inserted = b.map(() => false);
  const size = Math.floor((a.length + b.length + 1) / 2) + 2;
  const forward = new Int32Array(2 * size + 2);
  const backward = new Int32Array(2 * size + 2);
  const vf = (k: number) => forward[k + size] as number;
  const vb = (k: number) => backward[k + size] as number;

  const middleSnake = (a0: number, a1: number, b0: number, b1: number): [number, number] => {
    const n = a1 - a0;
    const m = b1 - b0;
    const delta = n - m;
    const odd = (delta & 1) !== 0;
    forward[1 + size] = 0;
    backward[1 + size] = 0;
    const dMax = Math.floor((n + m + 1) / 2) + 1;
    for (let d = 0; d <= dMax; d++) {
      for (let k = -d; k <= d; k += 2) {
        let x = k === -d || (k !== d && vf(k - 1) < vf(k + 1)) ? vf(k + 1) : vf(k - 1) + 1;
        let y = x - k;
        const x0 = x;
        const y0 = y;
        while (x < n && y < m && a[a0 + x] === b[b0 + y]) (x++, y++);
        forward[k + size] = x;
        if (odd && Math.abs(k - delta) <= d - 1 && x + vb(delta - k) >= n) return [a0 + x0, b0 + y0];
      }
      for (let k = -d; k <= d; k += 2) {
        let x = k === -d || (k !== d && vb(k - 1) < vb(k + 1)) ? vb(k + 1) : vb(k - 1) + 1;
        let y = x - k;
        while (x < n && y < m && a[a1 - x - 1] === b[b1 - y - 1]) (x++, y++);
        backward[k + size] = x;
        if (!odd && Math.abs(k - delta) <= d && x + vf(delta - k) >= n) return [a0 + n - x, b0 + m - y];
      }
    }
    return [a0 + Math.floor(n / 2), b0 + Math.floor(m / 2)];
  };

  const conquer = (a0: number, a1: number, b0: number, b1: number): void => {
    while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) (a0++, b0++);
    while (a0 < a1 && b0 < b1 && a[a1 - 1] === b[b1 - 1]) (a1--, b1--);
    if (a0 === a1) {
      for (let y = b0; y < b1; y++) inserted[y] = true;
      return;
    }
    if (b0 === b1) {
      for (let x = a0; x < a1; x++) deleted[x] = true;
      return;
    }
    const [x, y] = middleSnake(a0, a1, b0, b1);
    conquer(a0, x, b0, y);
    conquer(x, a1, y, b1);
  };
  conquer(0, a.length, 0, b.length);
  return { deleted, inserted };
}

// Each run of changed tokens slides as far up as equal tokens allow, merging
// with the runs it meets, then as far down.
function compact(words: number[], changed: boolean[]): void {
  const n = words.length;
  let i = 0;
  while (i < n) {
    if (!changed[i]) {
      i++;
      continue;
    }
    let start = i;
    let end = i;
    while (end < n && changed[end]) end++;
    while (start > 0 && words[start - 1] === words[end - 1]) {
      changed[--start] = true;
      changed[--end] = false;
      while (start > 0 && changed[start - 1]) start--;
    }
    for (;;) {
      while (end < n && changed[end]) end++;
      if (end < n && words[end] === words[start]) {
        changed[start++] = false;
        changed[end++] = true;
      } else {
        break;
      }
    }
    i = end;
  }
}

type Stretch = { changed: false; same: string } | { changed: true; deleted: string; inserted: string };

function joined(pieces: DiffPiece[]): DiffPiece[] {
  const out: DiffPiece[] = [];
  for (const piece of pieces) {
    if (piece.text === "") continue;
    const last = out.at(-1);
    if (last && last.kind === piece.kind) last.text += piece.text;
    else out.push({ ...piece });
  }
  return out;
}

export function diffPieces(before: string, after: string): DiffPiece[] {
  const a = diffTokens(before);
  const b = diffTokens(after);
  if (a.length * b.length > DIFF_CELL_LIMIT) {
    return joined([
      { kind: "deleted", text: before },
      { kind: "inserted", text: after },
    ]);
  }
  const ids = new Map<string, number>();
  const idOf = (token: string) => {
    let id = ids.get(token);
    if (id === undefined) ids.set(token, (id = ids.size));
    return id;
  };
  const aIds = a.map(idOf);
  const bIds = b.map(idOf);
  const { deleted, inserted } = myers(aIds, bIds);
  compact(aIds, deleted);
  compact(bIds, inserted);

  const stretches: Stretch[] = [];
  let x = 0;
  let y = 0;
  while (x < a.length || y < b.length) {
    let out = "";
    let put = "";
    while (x < a.length && deleted[x]) out += a[x++];
    while (y < b.length && inserted[y]) put += b[y++];
    let same = "";
    while (x < a.length && y < b.length && !deleted[x] && !inserted[y]) {
      same += a[x++];
      y++;
    }
    if (out === "" && put === "" && same === "") {
      // Not reached while both keep the same unchanged tokens; the rest is
      // still shown as changed rather than lost.
      stretches.push({ changed: true, deleted: a.slice(x).join(""), inserted: b.slice(y).join("") });
      break;
    }
    if (out !== "" || put !== "") {
      // Changes that only white space keeps apart read as one edit.
      const gap = stretches.at(-1);
      const first = stretches.at(-2);
      if (gap && !gap.changed && /^\p{White_Space}+$/u.test(gap.same) && first?.changed) {
        stretches.pop();
        first.deleted += gap.same + out;
        first.inserted += gap.same + put;
      } else {
        stretches.push({ changed: true, deleted: out, inserted: put });
      }
    }
    if (same !== "") stretches.push({ changed: false, same });
  }
  return joined(
    stretches.flatMap((stretch): DiffPiece[] =>
      stretch.changed
        ? [
            { kind: "deleted", text: stretch.deleted },
            { kind: "inserted", text: stretch.inserted },
          ]
        : [{ kind: "same", text: stretch.same }],
    ),
  );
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
