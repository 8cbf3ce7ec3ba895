// The documents a playbook is learned from, read on this computer: the
// paragraphs of a Word file or a text PDF. A scanned PDF would need text
// recognition, which learning does not wait for.
import { fileKindOf } from "../../document/attachment";
import { readFile } from "../../document/read_file";
import type { LearningDocument } from "../core/learning";

export const NOT_LEARNABLE = "Playbooks learn from Word (.docx) and PDF files.";

export function scannedText(name: string): string {
  return `${name} looks scanned. Use a Word or text PDF for now.`;
}

function joined(paragraphs: readonly { text: string }[]): string {
  return paragraphs
    .map((paragraph) => paragraph.text)
    .filter((text) => text.trim())
    .join("\n");
}

export async function readLearningFile(name: string, bytes: Uint8Array): Promise<LearningDocument> {
  const kind = fileKindOf(name);
  if (kind === "docx") return { name, text: joined((await readFile(name, bytes)).paragraphs) };
  if (kind === "pdf") {
    const { extractPdfText } = await import("../../document/pdf_text");
    const pdf = await extractPdfText(bytes);
    if (pdf.status === "ocr_needed") throw new Error(scannedText(name));
    return { name, text: joined(pdf.paragraphs) };
  }
  throw new Error(NOT_LEARNABLE);
}
