// A dropped or chosen file read into an Attachment, without setting it.
import { call } from "../platform/commands";
import {
  MAX_FILE_BYTES,
  TOO_LARGE,
  UNSUPPORTED,
  fileKindOf,
  type Attachment,
  type AttachmentParagraph,
} from "./attachment";
import { bytesToBase64 } from "../shell/base64";
import { setText } from "../shell/dom";

const SCAN_PAGE_LIMIT = 60;

async function readScan(bytes: Uint8Array, pages: number): Promise<AttachmentParagraph[]> {
  if (pages > SCAN_PAGE_LIMIT) throw new Error(`That scan has ${pages} pages; the limit is 60.`);
  const { renderPdfPages } = await import("./pdf_text");
  const images = await renderPdfPages(bytes, (page, total) =>
    setText("home-status", `Reading page ${page} of ${total}…`),
  );
  setText("home-status", "Recognising the text…");
  const recognised = await call("recognize_text", { imagesB64: images });
  const paragraphs = recognised.flatMap((texts, page) =>
    texts.map((text, i) => ({ id: `pg${page + 1}-p${i + 1}`, text, page: page + 1, position: null })),
  );
  if (paragraphs.reduce((sum, p) => sum + p.text.trim().length, 0) < 20) {
    throw new Error("No readable text was found. Try a clearer, well-lit photo.");
  }
  return paragraphs;
}

export async function readFile(name: string, bytes: Uint8Array): Promise<Attachment> {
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
      try {
        return { name, kind: "scan", paragraphs: await readScan(bytes, text.pages), pages: text.pages, chars: 0 };
      } finally {
        setText("home-status", "");
      }
    }
    return { name, kind: "pdf", paragraphs: text.paragraphs, pages: text.pages, chars: 0 };
  }
  throw new Error(UNSUPPORTED);
}
