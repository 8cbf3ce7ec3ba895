// An answer as a PDF in the standard Helvetica fonts: US Letter, 64-point
// margins, words wrapped at the margin.
import { jsPDF } from "jspdf";
import { blockList, type Run } from "../answer/answer_blocks";
import { NO_NAMES, type ParagraphNames } from "../answer/citations";
import { bytesToBase64 } from "../shell/base64";

const PAGE_WIDTH = 612;
const PAGE_HEIGHT = 792;
const MARGIN = 64;

// What the standard fonts can print (Windows-1252); anything else prints as "?".
const WIN_ANSI_EXTRAS = new Set("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ");

export function printable(text: string): string {
  let out = "";
  for (const char of text) {
    const code = char.codePointAt(0) as number;
    const ok =
      char === "\n" || (code >= 0x20 && code <= 0x7e) || (code >= 0xa0 && code <= 0xff) || WIN_ANSI_EXTRAS.has(char);
    out += ok ? char : "?";
  }
  return out;
}

type Style = "normal" | "bold" | "italic" | "bolditalic";

function styleOf(run: Run): Style {
  if (run.bold && run.italic) return "bolditalic";
  if (run.bold) return "bold";
  return run.italic ? "italic" : "normal";
}

interface Piece {
  text: string;
  style: Style;
}

class Writer {
  readonly pdf = new jsPDF({ unit: "pt", format: "letter" });
  private y = MARGIN;

  constructor(title: string) {
    this.pdf.setProperties({ title, creator: "Kestrium" });
    this.pdf.setTextColor(0.08 * 255, 0.21 * 255, 0.22 * 255);
  }

  space(points: number): void {
    this.y += points;
  }

  private width(piece: Piece, size: number): number {
    this.pdf.setFont("helvetica", piece.style);
    this.pdf.setFontSize(size);
    return this.pdf.getTextWidth(piece.text);
  }

  // Writes runs as wrapped lines; `marker` goes on the first line, ending one
  // space-width before the text.
  block(runs: readonly Run[], size: number, indent = 0, marker?: string, forceBold = false): void {
    const lineHeight = 1.4 * size;
    const usable = PAGE_WIDTH - 2 * MARGIN - indent;
    const pieces: Piece[] = runs.flatMap((run) =>
      (printable(run.text).match(/\s+|\S+/g) ?? []).map((text) => ({ text, style: forceBold ? "bold" : styleOf(run) })),
    );
    let line: Piece[] = [];
    let used = 0;
    let first = true;
    const end = () => {
      if (PAGE_HEIGHT - MARGIN - this.y < lineHeight) {
        this.pdf.addPage();
        this.y = MARGIN;
      }
      const baseline = this.y + size;
      if (first && marker) {
        this.pdf.setFont("helvetica", "normal");
        this.pdf.setFontSize(size);
        const markerWidth = this.pdf.getTextWidth(marker) + this.pdf.getTextWidth(" ");
        this.pdf.text(marker, MARGIN + indent - markerWidth, baseline);
      }
      let x = MARGIN + indent;
      for (const piece of line) {
        const width = this.width(piece, size);
        this.pdf.text(piece.text, x, baseline);
        x += width;
      }
      this.y += lineHeight;
      line = [];
      used = 0;
      first = false;
    };
    for (const piece of pieces) {
      if (piece.text.includes("\n")) {
        end();
        continue;
      }
      const blank = !piece.text.trim();
      if (blank && line.length === 0) continue;
      const width = this.width(piece, size);
      if (line.length && used + width > usable) {
        end();
        if (blank) continue;
      }
      line.push(piece);
      used += width;
    }
    if (line.length || first) end();
  }
}

export function pdfFileOf(markdown: string, title: string, names: ParagraphNames = NO_NAMES): string {
  const writer = new Writer(title);
  writer.block([{ text: title }], 18, 0, undefined, true);
  writer.space(8);
  for (const block of blockList(markdown, names)) {
    if (block.type === "heading") {
      writer.space(8);
      writer.block(block.runs, [15, 13, 12][block.level - 1] as number, 0, undefined, true);
      writer.space(2);
    } else if (block.type === "paragraph") {
      writer.block(block.runs, 11);
      writer.space(6);
    } else if (block.type === "item") {
      writer.block(block.runs, 11, 18 + 18 * block.depth, block.ordered ? `${block.number}.` : "•");
      writer.space(2);
    } else {
      writer.space(10);
    }
  }
  return bytesToBase64(new Uint8Array(writer.pdf.output("arraybuffer")));
}
