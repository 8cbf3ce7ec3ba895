// A Word document as the tests need it: paragraphs p1, p2, ... each with
// Word's clause label (null for none) and its text.
import type { Attachment } from "../src/document/attachment";

export function numberedDocx(name: string, rows: [string | null, string][]): Attachment {
  return {
    name,
    kind: "docx",
    paragraphs: rows.map(([number, text], i) => ({ id: `p${i + 1}`, text, style: null, number })),
    pages: null,
    chars: 0,
  };
}
