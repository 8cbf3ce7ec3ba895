// The documents a playbook is learned from, read on this computer: the
// paragraphs of a Word file (with the clause numbers Word shows) or a text
// PDF. A scanned PDF would need text recognition, which learning does not
// wait for. A file the user gives is their own paper: an agreement they
// signed or their form.
import { findParties } from "../../context/parties";
import { fileKindOf } from "../../document/attachment";
import { readFile } from "../../document/read_file";
import { sourceParagraphs, type LearningDocument, type SourceParagraph } from "../core/examples";

export const NOT_LEARNABLE = "Playbooks learn from Word (.docx) and PDF files.";

export function scannedText(name: string): string {
  return `${name} looks scanned. Use a Word or text PDF for now.`;
}

function ownDocument(name: string, paragraphs: SourceParagraph[]): LearningDocument {
  return { name, paragraphs, origin: "own", side: null, parties: findParties(paragraphs), kept: [], answers: [] };
}

export async function readLearningFile(name: string, bytes: Uint8Array): Promise<LearningDocument> {
  const kind = fileKindOf(name);
  if (kind === "docx") return ownDocument(name, sourceParagraphs((await readFile(name, bytes)).paragraphs));
  if (kind === "pdf") {
    const { extractPdfText } = await import("../../document/pdf_text");
    const pdf = await extractPdfText(bytes);
    if (pdf.status === "ocr_needed") throw new Error(scannedText(name));
    return ownDocument(name, sourceParagraphs(pdf.paragraphs));
  }
  throw new Error(NOT_LEARNABLE);
}
