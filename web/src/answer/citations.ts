// Paragraph citations as the counsel writes them ([p12], [pg2-p3], [d2-p5])
// and as the user reads them (¶12, p. 2 ¶3, Doc 2 ¶5).
export const CITATION_TOKEN = /\[((?:d(\d+)-)?(?:pg(\d+)-p(\d+)|p(\d+)))\]/g;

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
