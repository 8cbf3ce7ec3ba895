// Text and page images from a PDF, one page in memory at a time.
import { GlobalWorkerOptions, getDocument, type PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { needsRecognition, pageParagraphs, reorderColumns, type PdfParagraph, type TextItem } from "./pdf_layout";
import { PAGE_IMAGE_MAX_SIDE } from "../recognition/core/page_picture";

GlobalWorkerOptions.workerSrc = workerUrl;

export const PDF_PASSWORD = "That PDF is password-protected. Remove the password, then try again.";
export const PDF_UNREADABLE = "That PDF could not be read — it may be damaged or not a text-based PDF.";

export interface PdfText {
  paragraphs: PdfParagraph[];
  pages: number;
  status: "ok" | "ocr_needed";
}

async function open(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  try {
    // pdf.js takes ownership of the buffer it is given, so it gets a copy.
    return await getDocument({ data: bytes.slice(), isEvalSupported: false }).promise;
  } catch (error) {
    throw new Error((error as { name?: string })?.name === "PasswordException" ? PDF_PASSWORD : PDF_UNREADABLE);
  }
}

export async function extractPdfText(bytes: Uint8Array): Promise<PdfText> {
  const pdf = await open(bytes);
  try {
    const paragraphs: PdfParagraph[] = [];
    for (let number = 1; number <= pdf.numPages; number++) {
      const page = await pdf.getPage(number);
      try {
        const content = await page.getTextContent();
        const items = content.items.filter((item): item is TextItem & typeof item => "str" in item) as TextItem[];
        paragraphs.push(...pageParagraphs(reorderColumns(items), number));
      } finally {
        page.cleanup();
      }
      // A turn of the event loop between pages lets the engine collect the
      // last page's garbage before the next is read.
      await new Promise((done) => setTimeout(done, 0));
    }
    const status = needsRecognition(pdf.numPages, paragraphs) ? "ocr_needed" : "ok";
    return { paragraphs: status === "ok" ? paragraphs : [], pages: pdf.numPages, status };
  } catch (error) {
    throw error instanceof Error && error.message === PDF_PASSWORD ? error : new Error(PDF_UNREADABLE);
  } finally {
    await pdf.destroy();
  }
}

// Page `number` as a JPEG in Base64, at most 2,200 pixels on its longer side.
async function pageImage(pdf: PDFDocumentProxy, number: number): Promise<string> {
  const page = await pdf.getPage(number);
  const canvas = document.createElement("canvas");
  try {
    const unscaled = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({
      scale: Math.min(3, PAGE_IMAGE_MAX_SIDE / Math.max(unscaled.width, unscaled.height)),
    });
    canvas.width = Math.ceil(viewport.width);
    canvas.height = Math.ceil(viewport.height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error(PDF_UNREADABLE);
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvas, canvasContext: context, viewport }).promise;
    const dataUrl = canvas.toDataURL("image/jpeg", 0.9);
    return dataUrl.slice(dataUrl.indexOf(",") + 1);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    page.cleanup();
  }
}

// Lends `use` the PDF's page count and a way to render any page as a picture
// when it is wanted, so only the pages being read are held in memory.
export async function withPageImages<T>(
  bytes: Uint8Array,
  use: (pages: number, imageOf: (page: number) => Promise<string>) => Promise<T>,
): Promise<T> {
  const pdf = await open(bytes);
  try {
    return await use(pdf.numPages, (number) => pageImage(pdf, number));
  } finally {
    await pdf.destroy();
  }
}
