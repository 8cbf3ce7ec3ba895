// Paragraph citations as the counsel writes them ([p12], [pg2-p3], [d2-p5],
// and the forms models drift into: [P12], (p12), ¶12, [para 12], [p12, p14],
// [p12–p14]) and as the user reads them (¶12, p. 2 ¶3, Doc 2 ¶5).
import type { Attachment } from "../document/attachment";
import { documentRefs } from "../shell/clause_refs";
import { citationsIn, type FoundCitation } from "../shell/paragraph_ids";

export { citationsIn, type FoundCitation };

const NB = "\u00a0";

// The clause references of the documents in play, by paragraph id: the main
// document's, then each further document's (document 2 first).
export interface ParagraphNames {
  main: ReadonlyMap<string, string>;
  extras: readonly ReadonlyMap<string, string>[];
}

export const NO_NAMES: ParagraphNames = { main: new Map<string, string>(), extras: [] };

export function namesOf(main: Attachment | null, extras: readonly Attachment[] = []): ParagraphNames {
  return {
    main: main ? documentRefs(main.paragraphs) : new Map<string, string>(),
    extras: extras.map((extra) => documentRefs(extra.paragraphs)),
  };
}

const ID = /^(?:d(\d+)-)?(?:pg(\d+)-p(\d+)|p(\d+))$/;

// The ¶ of a paragraph: "¶12", "p. 2 ¶3", "Doc 2 ¶5".
export function paragraphMark(id: string): string {
  const match = id.match(ID);
  if (!match) return id;
  const [, doc, page, pageParagraph, paragraph] = match;
  const own = page ? `p.${NB}${page}${NB}¶${pageParagraph}` : `¶${paragraph}`;
  return doc ? `Doc${NB}${doc} ${own}` : own;
}

// A reference standing in text: a bare top-level number ("3", of "3. TERM")
// reads as a number of anything, so it reads "§ 3" there.
export function displayedRef(ref: string): string {
  return /^\d+$/.test(ref) ? `§ ${ref}` : ref;
}

// The clause reference of the paragraph an id names, in its own document, as
// it stands in text; null when it has none (or the id names no paragraph there).
function clauseRefOf(id: string, names: ParagraphNames = NO_NAMES): string | null {
  if (!ID.test(id)) return null;
  const ref = ownRef(id, names);
  return ref ? displayedRef(ref) : null;
}

// The reference as its document's numbering gives it ("3", not "§ 3").
function ownRef(id: string, names: ParagraphNames): string | undefined {
  const doc = /^d(\d+)-(.+)$/.exec(id);
  return doc ? names.extras[Number(doc[1]) - 2]?.get(doc[2] as string) : names.main.get(id);
}

// A citation as it reads: the clause ("8.1(a)", "Doc 2 4.3") where the
// paragraph has one, else its ¶.
export function citationLabel(id: string, names: ParagraphNames = NO_NAMES): string {
  const ref = clauseRefOf(id, names);
  if (!ref) return paragraphMark(id);
  const doc = /^d(\d+)-/.exec(id);
  const own = ref.replace(/ /g, NB);
  return doc ? `Doc${NB}${doc[1]} ${own}` : own;
}

export function plainLabel(id: string, names: ParagraphNames = NO_NAMES): string {
  return citationLabel(id, names).replace(/\u00a0/g, " ");
}

// Where there is room for both: the clause and then its ¶ ("8.1(a) · ¶45"),
// or the ¶ alone.
export function fullLabel(id: string, names: ParagraphNames = NO_NAMES): string {
  const mark = paragraphMark(id).replace(/\u00a0/g, " ");
  if (!clauseRefOf(id, names)) return mark;
  return `${plainLabel(id, names)} · ${mark.replace(/^Doc \d+ /, "")}`;
}

// The text with each citation replaced by what `label` makes of it.
export function withCitations(text: string, label: (found: FoundCitation) => string): string {
  let out = "";
  let done = 0;
  for (const found of citationsIn(text)) {
    out += text.slice(done, found.index) + label(found);
    done = found.index + found.length;
  }
  return out + text.slice(done);
}

// How a citation reads in plain text: "¶12", "¶12, ¶14", "¶12–¶14".
export function plainCitation(found: FoundCitation, names: ParagraphNames = NO_NAMES): string {
  return found.ids.map((id) => plainLabel(id, names)).join(found.range ? "–" : ", ");
}

// A model shown "[p36] {4.2(a)}" may write the braces back after its
// citation; they are our note, not its words, and the citation already says
// the clause. Braces naming another clause, or following no citation, stay.
export function withoutEchoedRefs(text: string, names: ParagraphNames): string {
  if (!text.includes("{")) return text;
  let out = "";
  let done = 0;
  for (const found of citationsIn(text)) {
    const end = found.index + found.length;
    const echo = /^ ?\{([^{}\n]{1,40})\}/.exec(text.slice(end, end + 44));
    const id = found.ids.at(-1) as string;
    const ref = ownRef(id, names);
    // "{no number}" marks a paragraph whose own text begins with braces.
    if (echo && (ref ? echo[1]?.trim() === ref : echo[1] === "no number")) {
      out += text.slice(done, end);
      done = end + echo[0].length;
    }
  }
  return out + text.slice(done);
}
