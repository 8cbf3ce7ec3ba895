// Makes the Word file of a redline or a response: written into the user's
// own file when it can be done safely, else a clean copy of the text.
import { wordFileB64, type Attachment, type AttachmentParagraph } from "../../document/attachment";
import { cleanName } from "../../export/export_names";
import { call } from "../../platform/commands";
import { errorText } from "../../shell/errors";

export const WORD_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
export const IN_PLACE_UNSUPPORTED = "in_place_unsupported";
export const CANT_WRITE_IN_PLACE =
  "This file has something Kestrium can't safely write into (a moved clause or a cross-reference that would change). Open it in Word to answer those changes.";

// Why a file is a clean copy instead of the user's own Word file with the
// changes written into it.
export type CleanCopyReason =
  // a PDF, a scan or pasted text
  | "not_word"
  // a Word file whose bytes this conversation no longer has (a matter
  // reopened from the history, which keeps no files)
  | "not_kept"
  // the in-place writer refused it (a moved clause, a changing cross-reference)
  | "in_place_unsupported";

export type RedlineFile = { url: string; name: string } & (
  { inPlace: true } | { inPlace: false; cleanCopy: CleanCopyReason }
);

// The document a file is made from, as it came in.
export interface WordOriginal {
  // The Word file's Base64; null when there is none to write into.
  b64: string | null;
  // Whether the document came in as a Word file at all.
  word: boolean;
  // The tracked changes and comments already in it: a clean copy holds their
  // text with the changes accepted, and neither the changes nor the comments.
  theirChanges: number;
  theirComments: number;
}

export function wordOriginal(attachment: Attachment | null): WordOriginal {
  const word = attachment?.kind === "docx";
  return {
    b64: wordFileB64(attachment),
    word,
    theirChanges: word ? (attachment.changed?.length ?? 0) : 0,
    theirComments: word ? (attachment.comments?.length ?? 0) : 0,
  };
}

export interface FileChange {
  id: string;
  text: string;
  reason: string;
}

// ISO 8601 in UTC to the second, as Word writes its revision dates.
export function revisionDate(now: Date): string {
  return now.toISOString().replace(/\.\d+Z$/, "Z");
}

export function redlineFileName(documentName: string, label: string): string {
  return `${cleanName(documentName)} — ${label}.docx`;
}

// A clean copy holds every paragraph of the attachment, each replaced by its
// change when there is one.
export function cleanCopyArgs(
  paragraphs: readonly AttachmentParagraph[],
  changes: readonly FileChange[],
  date: string,
) {
  const byId = new Map(changes.map((change) => [change.id, change]));
  return {
    original: paragraphs.map((paragraph) => paragraph.text),
    revised: paragraphs.map((paragraph) => byId.get(paragraph.id)?.text ?? paragraph.text),
    comments: paragraphs.map((paragraph) => byId.get(paragraph.id)?.reason || null),
    date,
  };
}

export interface FileOptions {
  label?: string;
  // The file must be the user's own (a response to their markup): a clean
  // copy would silently drop their changes.
  strict?: boolean;
  now?: Date;
}

// Says in the result why a file is a clean copy, so the screen can say so.
export async function createRedlineFile(
  documentName: string,
  paragraphs: readonly AttachmentParagraph[],
  changes: readonly FileChange[],
  original: Pick<WordOriginal, "b64" | "word">,
  { label = "Kestrium redline", strict = false, now = new Date() }: FileOptions = {},
): Promise<RedlineFile> {
  const date = revisionDate(now);
  let cleanCopy: CleanCopyReason = original.word ? "not_kept" : "not_word";
  let inPlaceB64: string | null = null;
  if (original.b64) {
    try {
      inPlaceB64 = await call("build_redline_in_place", {
        originalB64: original.b64,
        edits: changes.map((change) => ({ id: change.id, text: change.text, comment: change.reason || null })),
        date,
      });
    } catch (error) {
      if (errorText(error) !== IN_PLACE_UNSUPPORTED) throw error;
      if (strict) throw new Error(CANT_WRITE_IN_PLACE);
      cleanCopy = "in_place_unsupported";
    }
  }
  const name = redlineFileName(documentName, label);
  const write = (bytesB64: string) => call("write_export", { name, bytesB64 });
  if (inPlaceB64 !== null) return { url: await write(inPlaceB64), name, inPlace: true };
  const copyB64 = await call("build_redline", cleanCopyArgs(paragraphs, changes, date));
  return { url: await write(copyB64), name, inPlace: false, cleanCopy };
}
