// Paragraph citations as the counsel writes them ([p12], [pg2-p3], [d2-p5],
// and the forms models drift into: [P12], (p12), ¶12, [para 12], [p12, p14],
// [p12–p14]) and as the user reads them (¶12, p. 2 ¶3, Doc 2 ¶5).
import { citationsIn, type FoundCitation } from "../shell/paragraph_ids";

export { citationsIn, type FoundCitation };

const NB = "\u00a0";

export function citationLabel(id: string): string {
  const match = id.match(/^(?:d(\d+)-)?(?:pg(\d+)-p(\d+)|p(\d+))$/);
  if (!match) return id;
  const [, doc, page, pageParagraph, paragraph] = match;
  const own = page ? `p.${NB}${page}${NB}¶${pageParagraph}` : `¶${paragraph}`;
  return doc ? `Doc${NB}${doc} ${own}` : own;
}

export function plainLabel(id: string): string {
  return citationLabel(id).replace(/\u00a0/g, " ");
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
export function plainCitation(found: FoundCitation): string {
  return found.ids.map(plainLabel).join(found.range ? "–" : ", ");
}
