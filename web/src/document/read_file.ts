// A dropped or chosen file read into an Attachment, without setting it.
import { call } from "../platform/commands";
import { beginReading, lineItems, pagesAtOnce, readPages } from "../recognition/core/page_reading";
import { UNREADABLE_PICTURE, planPicture } from "../recognition/core/page_picture";
import {
  MAX_FILE_BYTES,
  TOO_LARGE,
  UNSUPPORTED,
  fileKindOf,
  type Attachment,
  type AttachmentParagraph,
} from "./attachment";
import { pageParagraphs } from "./pdf_layout";
import { bytesToBase64 } from "../shell/base64";
import { setText } from "../shell/dom";

const SCAN_PAGE_LIMIT = 60;
const NOTHING_READABLE = "No readable text was found. Try a clearer, well-lit photo.";

// Pages read by text recognition, as paragraphs with PDF-style ids.
async function recognisedParagraphs(
  pages: number,
  imageOf: (page: number) => Promise<string>,
  signal: AbortSignal | undefined,
  onPage?: (page: number, pages: number) => void,
): Promise<AttachmentParagraph[]> {
  const reading = beginReading(signal);
  try {
    const lines = await readPages(pages, imageOf, { atOnce: pagesAtOnce(), signal: reading.signal, onPage });
    const paragraphs = lines.flatMap((page, i) => pageParagraphs(lineItems(page), i + 1));
    if (paragraphs.reduce((sum, p) => sum + p.text.trim().length, 0) < 20) throw new Error(NOTHING_READABLE);
    return paragraphs;
  } finally {
    reading.done();
    setText("home-status", "");
  }
}

async function readScan(bytes: Uint8Array, pages: number, signal?: AbortSignal): Promise<AttachmentParagraph[]> {
  if (pages > SCAN_PAGE_LIMIT) throw new Error(`That scan has ${pages} pages; the limit is 60.`);
  const { withPageImages } = await import("./pdf_text");
  return withPageImages(bytes, (count, imageOf) =>
    recognisedParagraphs(count, imageOf, signal, (page, total) =>
      setText("home-status", `Reading page ${page} of ${total}…`),
    ),
  );
}

// The photo drawn at width x height onto a white canvas (transparency reads
// as paper), as a JPEG in Base64 like a PDF page; the decoded picture and the
// canvas are let go at once.
async function drawnSmaller(bytes: Uint8Array, type: string, width: number, height: number): Promise<string> {
  let picture: ImageBitmap;
  try {
    picture = await createImageBitmap(new Blob([bytes as BlobPart], { type }));
  } catch {
    throw new Error(UNREADABLE_PICTURE);
  }
  const canvas = document.createElement("canvas");
  try {
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(UNREADABLE_PICTURE);
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    context.drawImage(picture, 0, 0, width, height);
    const dataUrl = canvas.toDataURL("image/jpeg", 0.9);
    return dataUrl.slice(dataUrl.indexOf(",") + 1);
  } finally {
    picture.close();
    canvas.width = 0;
    canvas.height = 0;
  }
}

// A photographed page: a JPEG or PNG (by its content) small enough for
// reading goes as it is; a larger one is drawn at most 2,200 pixels on its
// longer side first, as PDF pages are; anything else, or a picture too large
// to decode here, is refused before it is decoded. The host turns a
// sideways page upright.
async function readPhoto(bytes: Uint8Array, signal?: AbortSignal): Promise<AttachmentParagraph[]> {
  const plan = planPicture(bytes);
  if (plan.send === "refused") throw new Error(plan.message);
  setText("home-status", "Recognising the text…");
  const type = bytes[0] === 0xff ? "image/jpeg" : "image/png";
  let image: string;
  try {
    image = plan.send === "as_is" ? bytesToBase64(bytes) : await drawnSmaller(bytes, type, plan.width, plan.height);
  } catch (error) {
    setText("home-status", "");
    throw error;
  }
  return recognisedParagraphs(1, async () => image, signal);
}

// signal stops a scan or photo being read; the read then rejects with
// StoppedByUser.
export async function readFile(name: string, bytes: Uint8Array, signal?: AbortSignal): Promise<Attachment> {
  if (bytes.length > MAX_FILE_BYTES) throw new Error(TOO_LARGE);
  const kind = fileKindOf(name);
  if (kind === "docx") {
    const bytesB64 = bytesToBase64(bytes);
    const out = await call("parse_docx", { bytesB64 });
    return {
      name,
      kind: "docx",
      paragraphs: out.paragraphs,
      pages: null,
      chars: 0,
      bytesB64,
      changed: out.changed ?? [],
      comments: out.comments ?? [],
      authors: out.authors ?? [],
    };
  }
  if (kind === "pdf") {
    const { extractPdfText } = await import("./pdf_text");
    const text = await extractPdfText(bytes);
    if (text.status === "ocr_needed") {
      return { name, kind: "scan", paragraphs: await readScan(bytes, text.pages, signal), pages: text.pages, chars: 0 };
    }
    return { name, kind: "pdf", paragraphs: text.paragraphs, pages: text.pages, chars: 0 };
  }
  if (kind === "image") return { name, kind: "scan", paragraphs: await readPhoto(bytes, signal), pages: 1, chars: 0 };
  throw new Error(UNSUPPORTED);
}
