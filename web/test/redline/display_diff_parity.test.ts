// The redline screen's display diff against the Word file the native writer
// makes of the same texts: on random texts full of punctuation, figures and
// white space, the screen shows exactly the revisions the file carries.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { expect, it } from "vitest";
import { diffPieces, type DiffPiece } from "../../src/redline/core/display_diff";

const docxTool = resolve(import.meta.dirname, "../../../build/native/kestrium-docx");

const unescaped = (text: string) =>
  text.replace(
    /&(lt|gt|quot|apos|amp);/g,
    (_all, name: string) => ({ lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" })[name] as string,
  );

// Each paragraph of the written body as pieces: plain runs are kept text,
// w:del deleted and w:ins inserted.
function piecesOfBody(document: string): DiffPiece[][] {
  const body = document.slice(document.indexOf("<w:body>") + 8, document.indexOf("<w:sectPr>"));
  return [...body.matchAll(/<w:p>(.*?)<\/w:p>/gs)].map(([, inner]) =>
    [
      ...(inner as string).matchAll(
        /<w:(del|ins) [^>]*>.*?<w:(?:delText|t) xml:space="preserve">(.*?)<\/w:(?:delText|t)>.*?<\/w:\1>|<w:r><w:t xml:space="preserve">(.*?)<\/w:t><\/w:r>/gs,
      ),
    ].map(([, tag, changed, kept]) =>
      tag === undefined
        ? { kind: "same" as const, text: unescaped(kept as string) }
        : { kind: tag === "del" ? ("deleted" as const) : ("inserted" as const), text: unescaped(changed as string) },
    ),
  );
}

it("shows the revisions the native writer puts in the Word file", () => {
  let seed = 49;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const vocabulary = [
    "the",
    "Party",
    "shall",
    "not",
    ",",
    ".",
    ";",
    "(a)",
    "(",
    ")",
    "$",
    "1,000",
    "2.3",
    "don't",
    "non-exclusive",
    "\u201c",
    "\u2014",
    " ",
    " ",
    " ",
    "  ",
    "\u00a0",
    "\u00e9t\u00e9",
    "\u5951\u7d04",
    "<",
    "&",
  ];
  const text = () =>
    Array.from(
      { length: 1 + Math.floor(random() * 24) },
      () => vocabulary[Math.floor(random() * vocabulary.length)],
    ).join("");
  const original: string[] = [];
  const revised: string[] = [];
  for (let i = 0; i < 400; i++) {
    const before = text();
    // Mostly edits of the same text, so that much is kept.
    const after = i % 4 === 0 ? text() : before.replace(/shall|,|the|\(a\)/, () => text());
    if (before === after) continue;
    original.push(before);
    revised.push(after);
  }
  const folder = mkdtempSync(join(tmpdir(), "kestrium-parity-"));
  try {
    const spec = join(folder, "spec.json");
    const out = join(folder, "out.docx");
    writeFileSync(
      spec,
      JSON.stringify({ original, revised, comments: original.map(() => null), date: "2027-01-03T00:00:00Z" }),
    );
    execFileSync(docxTool, ["redline", spec, "-o", out]);
    const written = piecesOfBody(execFileSync("unzip", ["-p", out, "word/document.xml"], { encoding: "utf8" }));
    expect(written.length).toBe(original.length);
    original.forEach((before, i) => {
      expect(diffPieces(before, revised[i] as string), JSON.stringify([before, revised[i]])).toEqual(written[i]);
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
