// The fixed texts the counsel is given.
import type { Attachment } from "../document/attachment";
import { CLAUSE_NUMBERS_NOTE, documentRefs, hasClauseNumbers, paragraphLine } from "../shell/clause_refs";

export const SYSTEM_PROMPT = [
  "You are Kestrium, a careful, practical assistant for an attorney.",
  "Answer the attorney's request directly. Use Markdown — short headings, numbered or bulleted lists — only where they help.",
  "When a document or pasted text is provided, ground your answer in it and cite paragraph ids in square brackets exactly as shown (e.g. [p12] or [pg2-p3]).",
  "When asked to draft, produce the finished draft ready to use, then any notes after it.",
  "Never invent facts, cases, statutes or citations. If the answer depends on the jurisdiction or on facts you don't have, say exactly what you would need.",
].join("\n");

export const DOCUMENT_READ = "I have read it. What would you like me to do?";

function paragraphLines(document: Attachment, prefix: string): string {
  const refs = documentRefs(document.paragraphs);
  return document.paragraphs
    .map((paragraph) =>
      paragraphLine(`${prefix}${paragraph.id}`, paragraph.text, refs.get(paragraph.id), refs.size > 0),
    )
    .join("\n");
}

// The documents as the counsel reads them, each paragraph with its id (and
// its clause number where the text does not show it).
export function packDocuments(main: Attachment, extras: readonly Attachment[]): string {
  // A text's own braces ("{Company} shall") in a document without numbers
  // need no note.
  const numbered = [main, ...extras].some((document) => documentRefs(document.paragraphs).size > 0);
  const withNote = (packed: string) =>
    numbered && hasClauseNumbers(packed) ? `${packed}\n\n${CLAUSE_NUMBERS_NOTE}` : packed;
  if (!extras.length) {
    const heading = main.kind === "text" ? "Pasted text" : `Document: ${main.name}`;
    return withNote(`${heading}\n\n${paragraphLines(main, "")}`);
  }
  return withNote(
    [main, ...extras]
      .map(
        (document, i) =>
          `Document ${i + 1}: ${document.name}\n\n${paragraphLines(document, i === 0 ? "" : `d${i + 1}-`)}`,
      )
      .join("\n\n"),
  );
}
