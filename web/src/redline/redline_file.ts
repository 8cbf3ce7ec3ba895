// Makes the Word file of a redline or a response: written into the user's
// own file when it can be done safely, else a clean copy of the text.
import type { AttachmentParagraph } from "../document/attachment";
import { cleanName } from "../export/export_names";
import { invoke } from "../platform/bridge";
import { errorText } from "../shell/errors";

export const WORD_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
export const IN_PLACE_UNSUPPORTED = "in_place_unsupported";
export const CANT_WRITE_IN_PLACE =
  "This file has something Kestrium can't safely write into (a moved clause or a cross-reference that would change). Open it in Word to answer those changes.";

export interface RedlineFile {
  url: string;
  name: string;
  inPlace: boolean;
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
export function cleanCopyArgs(paragraphs: readonly AttachmentParagraph[], changes: readonly FileChange[], date: string) {
  const byId = new Map(changes.map((change) => [change.id, change]));
  return {
    original: paragraphs.map((paragraph) => paragraph.text),
    revised: paragraphs.map((paragraph) => byId.get(paragraph.id)?.text ?? paragraph.text),
    comments: paragraphs.map((paragraph) => byId.get(paragraph.id)?.reason || null),
    date,
  };
}

// strict: the file must be the user's own (a response to their markup);
// a clean copy would silently drop their changes.
export async function createRedlineFile(
  documentName: string,
  paragraphs: readonly AttachmentParagraph[],
  changes: readonly FileChange[],
  originalB64: string | null,
  label = "Kestrium redline",
  strict = false,
  now = new Date(),
): Promise<RedlineFile> {
  const date = revisionDate(now);
  let bytesB64: string | null = null;
  if (originalB64) {
    try {
      bytesB64 = await invoke<string>("build_redline_in_place", {
        originalB64,
        edits: changes.map((change) => ({ id: change.id, text: change.text, comment: change.reason || null })),
        date,
      });
    } catch (error) {
      if (errorText(error) !== IN_PLACE_UNSUPPORTED) throw error;
      if (strict) throw new Error(CANT_WRITE_IN_PLACE);
    }
  }
  const inPlace = bytesB64 !== null;
  bytesB64 ??= await invoke<string>("build_redline", cleanCopyArgs(paragraphs, changes, date));
  const name = redlineFileName(documentName, label);
  const url = await invoke<string>("write_export", { name, bytesB64 });
  return { url, name, inPlace };
}
