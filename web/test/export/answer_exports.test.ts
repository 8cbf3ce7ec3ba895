import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { getDocument } from "pdfjs-dist/legacy/build/pdf.mjs";
import { describe, expect, it } from "vitest";
import { blockList, plainText } from "../../src/answer/answer_blocks";
import { cleanName, exportTitle } from "../../src/export/export_names";
import { pdfFileOf, printable } from "../../src/export/pdf_export";
import { wordFileOf } from "../../src/export/word_export";

const answer = [
  "Intro with **bold** and *italic* text [p12].",
  "",
  "### Terms",
  "",
  "3. Third point",
  "4. Fourth point",
  "   - nested bullet",
  "",
  "---",
  "",
  "| Term | Days |",
  "| --- | --- |",
  "| Notice | 30 |",
].join("\n");

describe("answers as blocks and plain text", () => {
  it("reads headings in capitals, keeps list numbers, and labels citations", () => {
    expect(plainText(answer)).toBe(
      "Intro with bold and italic text (¶12).\n\nTERMS\n3. Third point\n4. Fourth point\n   • nested bullet\n\n—\n\nTerm | Days\n\nNotice | 30",
    );
  });

  it("marks runs bold and italic and gives each list its own id", () => {
    const blocks = blockList(answer);
    expect(blocks[0]).toEqual({
      type: "paragraph",
      runs: [
        { text: "Intro with " },
        { text: "bold", bold: true },
        { text: " and " },
        { text: "italic", italic: true },
        { text: " text (¶12)." },
      ],
    });
    const items = blocks.filter((block) => block.type === "item");
    expect(items.map((item) => item.type === "item" && [item.number, item.depth, item.ordered])).toEqual([
      [3, 0, true],
      [4, 0, true],
      [1, 1, false],
    ]);
  });
});

describe("export names", () => {
  it.each([
    ["Lease agreement (final).docx", "Lease agreement (final) — Kestrium"],
    ["Draft…", "Draft — Kestrium"],
    ["a".repeat(80), `${"a".repeat(60)} — Kestrium`],
    ["Q&A: what's next?", "Q A  what s next — Kestrium"],
    ["***", "Kestrium answer — Kestrium"],
  ])("%j", (title, expected) => {
    expect(exportTitle(title)).toBe(expected);
  });

  it("names an answer without a thread", () => {
    expect(exportTitle(null)).toBe("Kestrium answer");
    expect(cleanName("report.PDF")).toBe("report");
    // 60 characters, counted whole: a name in a supplementary CJK script keeps no half character.
    expect(cleanName(`${"a".repeat(59)}𠀀𠀀.docx`)).toBe(`${"a".repeat(59)}𠀀`);
  });
});

describe("the files", () => {
  const docxTool = resolve(import.meta.dirname, "../../../build/native/kestrium-docx");

  it("writes a Word file our own reader reads back with its styles", async () => {
    const folder = mkdtempSync(join(tmpdir(), "kestrium-word-"));
    try {
      const file = join(folder, "answer.docx");
      writeFileSync(file, Buffer.from(await wordFileOf(answer, "Lease — Kestrium"), "base64"));
      const parsed = JSON.parse(execFileSync(docxTool, ["parse", file], { encoding: "utf8" }));
      const texts = parsed.paragraphs.map((p: { text: string; style: string }) => [p.style, p.text]);
      expect(texts[0]).toEqual(["Title", "Lease — Kestrium"]);
      expect(texts).toContainEqual(["Heading3", "Terms"]);
      expect(texts).toContainEqual(["ListParagraph", "Third point"]);
      expect(texts.map((t: string[]) => t[1])).toContain("Intro with bold and italic text (¶12).");
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it("writes a PDF whose text reads back, with unprintable characters as ?", async () => {
    const long = Array.from({ length: 400 }, (_, i) => `Paragraph ${i} of the answer.`).join("\n\n");
    const pdf = await getDocument({
      verbosity: 0,
      data: new Uint8Array(
        Buffer.from(pdfFileOf(`${answer}\n\nChinese: 合同 ends.\n\n${long}`, "Lease — Kestrium"), "base64"),
      ),
    }).promise;
    expect(pdf.numPages).toBeGreaterThan(1);
    const first = await pdf.getPage(1);
    const text = (await first.getTextContent()).items.map((item) => ("str" in item ? item.str : "")).join("");
    expect(text).toContain("Lease — Kestrium");
    expect(text).toContain("Chinese: ?? ends.");
    expect((await pdf.getMetadata()).info).toMatchObject({ Title: "Lease — Kestrium", Creator: "Kestrium" });
  });

  it("prints what the standard fonts cannot as ?", () => {
    expect(printable("café — 合 €")).toBe("café — ? €");
  });
});
