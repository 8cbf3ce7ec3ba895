// The document the user works on, and the texts home shows about it.
import type { ChangedParagraph, DocumentComment } from "../platform/commands";
import { counted } from "../shell/counted";
import type { PdfParagraph } from "./pdf_layout";

export type AttachmentKind = "docx" | "pdf" | "scan" | "text";

export interface AttachmentParagraph {
  id: string;
  text: string;
  page?: number;
  position?: PdfParagraph["position"];
  // A Word paragraph's style; null when it names none.
  style?: string | null;
  // A Word paragraph's clause number as Word shows it ("2.3", "(a)"); null
  // when it has none, absent for other documents and older saved matters.
  number?: string | null;
}

// What the Word reader lists besides the paragraphs, kept with the attachment.
export type { ChangedParagraph, DocumentComment } from "../platform/commands";

export interface Attachment {
  name: string;
  kind: AttachmentKind;
  paragraphs: AttachmentParagraph[];
  pages: number | null;
  chars: number;
  bytesB64?: string;
  changed?: ChangedParagraph[];
  comments?: DocumentComment[];
  authors?: string[];
  projectRoot?: string;
  projectRelPath?: string;
  projectHash?: string;
}

// The Word file's own bytes, for writing changes into the user's file; null
// for anything that did not come in as Word.
export function wordFileB64(attachment: Attachment | null): string | null {
  return attachment?.kind === "docx" ? (attachment.bytesB64 ?? null) : null;
}

export const MAX_FILE_BYTES = 25 * 1024 * 1024;
export const TOO_LARGE = "That file is larger than 25 MB.";
export const UNSUPPORTED = "Kestrium reads Word (.docx) and PDF files, photos of pages, and pasted text.";
export const NO_READABLE_TEXT = "That has no readable text.";
export const NOTHING_TO_PASTE = "Nothing to paste. Copy the email or text first, then tap Paste.";

export function fileKindOf(name: string): "docx" | "pdf" | "image" | null {
  const lower = name.toLowerCase();
  if (lower.endsWith(".docx")) return "docx";
  if (lower.endsWith(".pdf")) return "pdf";
  if (/\.(jpe?g|png)$/.test(lower)) return "image";
  return null;
}

// Pasted text: one paragraph per block between blank lines.
export function pastedParagraphs(text: string): AttachmentParagraph[] {
  return text
    .split(/\n\s*\n/)
    .map((block) => block.trim())
    .filter(Boolean)
    .map((block, i) => ({ id: `p${i + 1}`, text: block }));
}

// Drops blank paragraphs and counts the characters of the rest.
export function withReadableText(attachment: Attachment): Attachment {
  const paragraphs = attachment.paragraphs.filter((paragraph) => paragraph.text.trim());
  if (!paragraphs.length) throw new Error(NO_READABLE_TEXT);
  return { ...attachment, paragraphs, chars: paragraphs.reduce((sum, paragraph) => sum + paragraph.text.length, 0) };
}

export function sizeText(chars: number): string {
  return chars < 1000 ? `${chars} characters` : `about ${Math.round(chars / 1000)}k characters`;
}

// The chip's second line, in phone wording (the page's wording applies).
export function chipMeta(attachment: Attachment): string {
  const pages = attachment.pages === null ? "" : `${attachment.pages} ${attachment.pages === 1 ? "page" : "pages"}, `;
  const read = attachment.kind === "scan" ? "Text read on this iPhone" : "Read on this iPhone";
  return `${pages}${sizeText(attachment.chars)}. ${read}; nothing sent yet.`;
}

// "2 tracked changes and 1 comment from A and B."; empty when there are none.
export function changesNote(changes: number, comments: number, authors: readonly string[]): string {
  const parts = [
    changes ? counted(changes, "tracked change") : "",
    comments ? counted(comments, "comment") : "",
  ].filter(Boolean);
  if (!parts.length) return "";
  const from = authors.length ? ` from ${authors.slice(0, 2).join(" and ")}` : "";
  return `${parts.join(" and ")}${from}.`;
}

export function greeting(hour: number): string {
  if (hour < 12) return "Good morning";
  if (hour < 18) return "Good afternoon";
  return "Good evening";
}

// The avatar's letter: the first ASCII letter of the email, or "•".
export function initialOf(email: string): string {
  return email.match(/[A-Za-z]/)?.[0]?.toUpperCase() ?? "•";
}
