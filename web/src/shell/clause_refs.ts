// Clause references as a lawyer writes them: "8.1(a)" for the "(a)" Word
// shows under clause 8.1, "Section 2.1(a)(ii)", "Article IV". A paragraph's
// own label (Word's list label, or a number typed at the start of its text)
// is completed with the numbered clauses above it when the label alone would
// name several paragraphs. A paragraph with no label, or one whose place
// cannot be told, has no reference and is named by its ¶ instead.

export interface NumberedParagraph {
  id: string;
  text: string;
  // Word's list label as Word shows it ("2.3", "(a)", "Section 8"); null or
  // absent when it has none.
  number?: string | null;
  style?: string | null;
}

export interface ClauseOptions {
  // Whether a number typed at the start of a paragraph's text counts as its
  // label: true for Word files and pasted text, whose text is what the author
  // typed in order; false for PDFs and scans, whose paragraph breaks are
  // guessed from the layout and whose characters may be misread.
  typed: boolean;
}

type Case = "lower" | "upper";

// One level of a reference: a whole reference of its own ("8.1", "Article
// IV"), or a part that only means something under one ("(a)", "(ii)").
type Piece =
  | { kind: "whole"; text: string }
  | {
      kind: "part";
      value: string;
      family: "letter" | "roman" | "digit";
      letterCase: Case | null;
      // Written "A." rather than "(A)": an outline's level ("I.", "A.", "1.").
      dotted?: boolean;
    };

// The longest reference shown; past it a label is no longer one a lawyer
// would write, and the ¶ names the paragraph.
const MAX_REFERENCE = 40;
const MAX_PARTS = 5;

const WORD = /^(section|clause|article|part|§)\s*/i;
const DECIMAL = /^(\d{1,4}(?:\.\d{1,4}){0,5})\.?$/;
const ORDINAL = /^([ivxlcdm]{1,7}|\d{1,4}|[a-z])\.?$/i;
const PART = /^(?:\(([a-z]{1,4}|\d{1,3})\)|([a-z]{1,4}|\d{1,3})[.)])$/i;
// What an opaque label ("A-1", "Schedule 2") may hold to be shown as it is.
const PLAIN_LABEL = /^[\p{L}\p{N}](?:[\p{L}\p{N} .\-–()]{0,22}[\p{L}\p{N})])?$/u;
const ROMAN_VALUE = /^(?=[ivxlcdm])m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$/;
// Past "z" a lettered list goes on "aa", "bb", ...
const LETTERS = /^([a-z])\1{0,3}$/;
// What a list's item is numbered by: a letter or its doubles, a roman
// numeral, a number. "(USA)" or "(each)" opens a sentence, not an item.
const listValue = (value: string) =>
  /^\d+$/.test(value) ||
  ((value === value.toLowerCase() || value === value.toUpperCase()) &&
    (LETTERS.test(value.toLowerCase()) || ROMAN_VALUE.test(value.toLowerCase())));
// Our own names for a paragraph ("Doc 2 ¶5", "p. 2 ¶3"): a document's label
// reading like one would pass its paragraph off as another document's.
const OUR_NAMES = /^(?:doc(?:ument)?|pg?|page)\.?\s*\d/i;

function titleWord(word: string): string {
  if (word === "§") return "§";
  return word.charAt(0).toUpperCase() + word.slice(1).toLowerCase();
}

function partOf(value: string, dotted = false): Piece {
  if (/^\d+$/.test(value)) return { kind: "part", value, family: "digit", letterCase: null };
  const letterCase: Case = value === value.toLowerCase() ? "lower" : "upper";
  const lower = value.toLowerCase();
  // "ii" and "iv" are roman, "b" and "aa" letters; a one-letter numeral ("i",
  // "v", "c") is roman here and told apart by its neighbours (`settled`).
  const family = ROMAN_VALUE.test(lower) ? "roman" : "letter";
  return dotted ? { kind: "part", value, family, letterCase, dotted } : { kind: "part", value, family, letterCase };
}

// A label as Word or the author wrote it, as one piece of a reference; null
// for what names no clause (empty, markup, control characters, too long).
export function pieceOfLabel(raw: string): Piece | null {
  const label = raw.trim().replace(/[:]$/, "");
  if (!label || label.length > MAX_REFERENCE || /[\p{C}<>[\]{}"`\\]/u.test(label)) return null;
  const word = WORD.exec(label);
  if (word) {
    const name = titleWord((word[1] as string).toLowerCase() === "§" ? "§" : (word[1] as string));
    const rest = label.slice(word[0].length);
    const decimal = DECIMAL.exec(rest);
    const spaced = `${name} `;
    if (decimal) return { kind: "whole", text: `${spaced}${decimal[1]}` };
    const ordinal = ORDINAL.exec(rest);
    if (ordinal && /^(Article|Part)$/.test(name)) {
      return { kind: "whole", text: `${name} ${(ordinal[1] as string).toUpperCase()}` };
    }
    return null;
  }
  const decimal = DECIMAL.exec(label);
  if (decimal) return { kind: "whole", text: decimal[1] as string };
  const part = PART.exec(label);
  if (part && listValue((part[1] ?? part[2]) as string)) {
    return partOf((part[1] ?? part[2]) as string, part[2] !== undefined && label.endsWith("."));
  }
  if (part || !PLAIN_LABEL.test(label) || OUR_NAMES.test(label)) return null;
  return { kind: "whole", text: label.replace(/\.$/, "") };
}

// The number an author typed at the start of a paragraph, as a label: "4.1",
// "4.", "Section 2.1", "ARTICLE IV", "(a)". A whole number must be followed by
// what starts a clause (a capital, a quote, a parenthesis, or nothing), so a
// paragraph that begins "Section 4.1 shall survive" or "4.5 million" is no
// clause 4.1; "1 Definitions" without its dot is left as text.
export function typedLabel(text: string): string | null {
  const start = text.replace(/^\s+/, "");
  const clauseStart = (rest: string) => /^(?:$|\s+(?:[\p{Lu}“"'‘(\[]|$))/u.test(rest);
  const worded =
    /^((?:section|clause)\s+\d{1,3}(?:\.\d{1,3}){0,5}|(?:article|part)\s+(?:[IVXLCDM]{1,7}|\d{1,3}))\.?/i.exec(start);
  if (worded && clauseStart(start.slice(worded[0].length))) return worded[1] as string;
  const decimal = /^\d{1,3}(?:\.\d{1,3}){1,5}\.?/.exec(start) ?? /^\d{1,3}\./.exec(start);
  if (decimal && clauseStart(start.slice(decimal[0].length))) return decimal[0];
  const part = /^\(([a-z]{1,4}|[A-Z]{1,4}|\d{1,2})\)(?=\s)/.exec(start);
  if (part && listValue(part[1] as string)) return part[0];
  return null;
}

// An unnumbered paragraph that starts something new (a heading, the
// signatures, an exhibit): what follows is under none of the clauses above.
function startsAnew(paragraph: NumberedParagraph): boolean {
  const text = paragraph.text.trim();
  if (paragraph.style && /^(?:heading|title)/i.test(paragraph.style)) return true;
  if (/^in witness whereof\b/i.test(text) || headsScope(text)) return true;
  return text.length > 0 && text.length <= 80 && /\p{Lu}/u.test(text) && !/\p{Ll}/u.test(text);
}

// Where an exhibit or schedule starts, its clauses are numbered anew; its name
// goes before their numbers ("Exhibit A, 1.2", "Schedule 2.01, 1").
const SCOPE =
  /^(exhibit|schedule|annex|appendix|attachment)\s+([A-Z](?:-\d{1,3})?|\d{1,3}(?:\.\d{1,3}){0,3}|[IVX]{1,4})(?![\p{L}\p{N}]|\.\d)/iu;

function scopeOf(paragraph: NumberedParagraph): string | null {
  const named = SCOPE.exec(paragraph.text.trim());
  return named ? `${titleWord(named[1] as string)} ${(named[2] as string).toUpperCase()}` : null;
}

// "Exhibit A", "Schedule 1 – Fees": a heading however it is capitalised; a
// sentence ("Exhibit A sets out the fees.") goes on past its name.
function headsScope(text: string): boolean {
  const named = SCOPE.exec(text);
  return named !== null && text.length <= 80 && /^\s*(?:$|[-–—:]\s*\S[^.]*$)/.test(text.slice(named[0].length));
}

function lastIndexWhere(open: readonly Piece[], test: (piece: Piece) => boolean): number {
  for (let i = open.length - 1; i >= 0; i--) if (test(open[i] as Piece)) return i;
  return -1;
}

// A lettered item's place in its list: "a" 0, "z" 25, "aa" 26, "bb" 27.
function letterPlace(value: string): number | null {
  const lower = value.toLowerCase();
  if (!LETTERS.test(lower)) return null;
  return (lower.length - 1) * 26 + (lower.charCodeAt(0) - 97);
}

const followsLetter = (before: string, value: string) => {
  const place = letterPlace(value);
  return place !== null && letterPlace(before) === place - 1;
};

function sameFamily(a: Piece, b: Piece): boolean {
  return a.kind === "part" && b.kind === "part" && a.family === b.family && a.letterCase === b.letterCase;
}

// A numeral that is also a letter ("i", "v", "x", "cc", "ii") is a letter
// when the letter before it came just before ("(h)" then "(i)", "(bb)" then
// "(cc)"), unless an "(ii)" comes next, which shows a roman list opening
// under "(h)". Otherwise a one-letter numeral is roman in a roman list or
// under a letter ("(a)" then "(i)"); alone, "(i)" starts a roman list and
// "(c)" or "(v)" a list of letters.
function settled(piece: Piece, open: readonly Piece[], next: Piece | null): Piece {
  if (piece.kind !== "part" || piece.family !== "roman" || letterPlace(piece.value) === null) return piece;
  const asLetter: Piece = { ...piece, family: "letter" };
  const letter = open[lastIndexWhere(open, (entry) => sameFamily(entry, asLetter))];
  const opensRoman =
    piece.value.toLowerCase() === "i" &&
    next?.kind === "part" &&
    next.value.toLowerCase() === "ii" &&
    next.letterCase === piece.letterCase;
  if (letter?.kind === "part" && followsLetter(letter.value, piece.value) && !opensRoman) return asLetter;
  if (piece.value.length > 1) return piece;
  if (open.some((entry) => sameFamily(entry, piece))) return piece;
  const top = open.at(-1);
  if (top && sameFamily(top, asLetter)) return piece;
  return piece.value.toLowerCase() === "i" ? piece : asLetter;
}

// A bare "1." inside an outline of dotted levels ("I." then "A." then "1.",
// or "Article I" then "A." then "1.") is the outline's next level, not
// clause 1: when it starts a list under a dotted level that is itself under
// something, or follows its own previous number. After recitals "A.", "B.",
// or after a clause's "a.", "1." and "9." are clauses.
function asOutlineNumber(piece: Piece, open: readonly Piece[]): Piece | null {
  if (piece.kind !== "whole" || !/^\d+$/.test(piece.text)) return null;
  const last = open.at(-1);
  if (last?.kind !== "part" || !last.dotted) return null;
  const value = Number(piece.text);
  const previous = open.some(
    (entry) => entry.kind === "part" && entry.family === "digit" && Number(entry.value) === value - 1,
  );
  if ((value === 1 && open.length >= 2) || previous) {
    return { kind: "part", value: piece.text, family: "digit", letterCase: null, dotted: true };
  }
  return null;
}

// Paragraphs numbered "1.", "2." anew under each article ("Article 6", then
// "1. Processing shall be lawful") are the article's: "Article 6(1)". Told
// from clauses numbered on across articles by two articles each starting
// their own at 1.
function numbersWithinArticles(pieces: readonly (Piece | null)[]): boolean {
  let underArticle = false;
  let firstSeen = false;
  let restarts = 0;
  for (const piece of pieces) {
    if (piece?.kind !== "whole") continue;
    if (/^(?:Article|Part) /.test(piece.text)) {
      underArticle = true;
      firstSeen = false;
    } else if (/^\d+$/.test(piece.text)) {
      if (underArticle && !firstSeen && piece.text === "1") restarts++;
      firstSeen = true;
    } else underArticle = false;
  }
  return restarts >= 2;
}

function asArticleNumber(piece: Piece, open: readonly Piece[]): Piece | null {
  if (piece.kind !== "whole" || !/^\d+$/.test(piece.text)) return null;
  const head = open[0];
  if (head?.kind !== "whole" || !/^(?:Article|Part) /.test(head.text)) return null;
  return { kind: "part", value: piece.text, family: "digit", letterCase: null };
}

function written(open: readonly Piece[], scope: string | null): string | null {
  const whole = lastIndexWhere(open, (piece) => piece.kind === "whole");
  if (whole < 0) return null;
  const parts = open.slice(whole + 1);
  if (parts.length > MAX_PARTS) return null;
  const head = (open[whole] as { text: string }).text;
  const text = head + parts.map((part) => (part.kind === "part" ? `(${part.value})` : "")).join("");
  const scoped = scope ? `${scope}, ${text}` : text;
  return scoped.length <= MAX_REFERENCE ? scoped : null;
}

// A list's bullet ("•", "–", a symbol font's private character, Word's
// Courier "o" a level down): an item of no number, inside whatever clause it
// stands in.
const isBullet = (label: string) =>
  label.trim() === "o" || (label.trim().length <= 3 && !/[\p{L}\p{N}\p{Cc}\p{Cf}<>[\]{}"`\\]/u.test(label));

// A table of contents names the clauses; its lines are none of them. Word
// styles them "TOC 1", LibreOffice "Contents 1"; one typed by hand follows a
// "Table of Contents" heading, each line ending in its page.
const TOC_STYLE = /^(?:toc|contents\s*\d)/i;
const TOC_HEADING = /^(?:table of )?contents$/i;
// Front matter's pages are in small roman numerals; "ARTICLE IV" ends no line
// with a page.
const PAGE_AT_END = /\S\s+(?:\d{1,4}|[ivxl]{1,6})$/;

// Each numbered paragraph's reference, by paragraph id; paragraphs without
// one are absent.
export function clauseRefs(paragraphs: readonly NumberedParagraph[], options: ClauseOptions): Map<string, string> {
  const refs = new Map<string, string>();
  const labels = paragraphs.map((paragraph) => {
    const own = typeof paragraph.number === "string" && paragraph.number.trim() ? paragraph.number : null;
    const label = own ?? (options.typed && typeof paragraph.text === "string" ? typedLabel(paragraph.text) : null);
    return { own, label, piece: label === null || (own !== null && isBullet(own)) ? null : pieceOfLabel(label) };
  });
  // The next labelled paragraph's piece after each paragraph.
  const after: (Piece | null)[] = new Array<Piece | null>(paragraphs.length).fill(null);
  for (let i = paragraphs.length - 2; i >= 0; i--) after[i] = labels[i + 1]?.piece ?? after[i + 1] ?? null;
  let open: Piece[] = [];
  let scope: string | null = null;
  let inContents = false;
  // The first entry's label: the body's first clause bears it again, though
  // its own number may end its line like a page ("ARTICLE 1").
  let firstEntry: string | null = null;
  const withinArticles = numbersWithinArticles(labels.map((entry) => entry.piece));
  for (const [index, paragraph] of paragraphs.entries()) {
    const text = typeof paragraph.text === "string" ? paragraph.text.trim() : "";
    if (typeof paragraph.style === "string" && TOC_STYLE.test(paragraph.style)) continue;
    const { own, label, piece } = labels[index] as (typeof labels)[number];
    const again = label !== null && label.toLowerCase() === firstEntry;
    if (inContents && !again && (!text || PAGE_AT_END.test(text))) {
      firstEntry ??= label?.toLowerCase() ?? null;
      continue;
    }
    inContents = TOC_HEADING.test(text);
    firstEntry = null;
    if (!piece) {
      // A label Word showed but that names no clause leaves the paragraph
      // unplaced; what follows it cannot be placed either. A bullet is no
      // such label.
      if (own !== null && !isBullet(own)) open = [];
      else if (own === null && typeof paragraph.text === "string" && startsAnew(paragraph)) {
        open = [];
        scope = scopeOf(paragraph) ?? (/^in witness whereof\b/i.test(text) ? null : scope);
      }
      continue;
    }
    const outlined = asOutlineNumber(piece, open) ?? (withinArticles ? asArticleNumber(piece, open) : null) ?? piece;
    if (outlined.kind === "whole") {
      open = [outlined];
    } else {
      const placed = settled(outlined, open, after[index] ?? null);
      const sibling = lastIndexWhere(open, (entry) => sameFamily(entry, placed));
      open = sibling >= 0 ? [...open.slice(0, sibling), placed] : [...open, placed];
    }
    const ref = written(open, scope);
    if (ref) refs.set(paragraph.id, ref);
  }
  return refs;
}

// Built once per list of paragraphs, which every screen draws from many times
// (each streamed frame, each card); held only while the caller holds the list.
const built = new WeakMap<readonly NumberedParagraph[], ReadonlyMap<string, string>>();

// A document's references, reading typed numbers only where its paragraphs
// are Word's or pasted text ("p12"); a PDF's and a scan's ("pg2-p3") keep
// their page and ¶.
export function documentRefs(paragraphs: readonly NumberedParagraph[]): ReadonlyMap<string, string> {
  const known = built.get(paragraphs);
  if (known) return known;
  const typed = paragraphs.every((paragraph) => /^p\d+$/.test(paragraph.id));
  const refs = clauseRefs(paragraphs, { typed });
  built.set(paragraphs, refs);
  return refs;
}

// A paragraph as the counsel reads it: its id, then, where the document
// numbers it and its text does not already start with that number (Word's
// own numbering is not in the text; a typed "(a)" lacks its clause), the
// reference in braces: "[p36] {4.2(a)} first, to the Members". `numbered`:
// the document gives such references, so braces after an id are read as
// one; a paragraph of its own beginning with braces is marked "{no number}"
// there, or its braces would pass for its number. Each paragraph is one
// line, so a line inside a pasted one cannot pass for another paragraph.
export function paragraphLine(citedId: string, raw: string, ref: string | undefined, numbered = Boolean(ref)): string {
  const text = raw.replace(/\s*[\r\n\u2028\u2029]+\s*/g, " ");
  const start = text.trimStart();
  if (!ref) return numbered && start.startsWith("{") ? `[${citedId}] {no number} ${text}` : `[${citedId}] ${text}`;
  // The text shows the number only when it stands there whole: "80 days" is
  // not clause 8, "Article Iv…" not Article I.
  const shown = start.toLowerCase().startsWith(ref.toLowerCase()) && !/^[\p{L}\p{N}]/u.test(start.slice(ref.length));
  if (shown) return `[${citedId}] ${text}`;
  return `[${citedId}] {${ref}} ${text}`;
}

// Said after a document whose lines carry such references. Its example is no
// id, so neither a model nor the provider stand-in can take it for one.
export const CLAUSE_NUMBERS_NOTE =
  "(A clause number in braces after a paragraph's id, such as {8.1(a)}, is the document's own numbering, not part of the paragraph's text. You may name a clause by its number, but always cite the paragraph's id in square brackets.)";

export function hasClauseNumbers(lines: string): boolean {
  return /^\[[^\]\n]+\] \{/m.test(lines);
}
