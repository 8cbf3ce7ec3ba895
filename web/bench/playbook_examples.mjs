// What of each example reaches the playbook learning prompt (150,000
// characters shared by up to three examples): characters included, top-level
// sections reached, and how far into the text the last included character
// lies, beside what reading only each example's head would reach. Prints the
// figures; asserts nothing.
//   node web/bench/playbook_examples.mjs [file.docx ...]
// Without files it measures three agreements of 100,000 characters each with
// their clauses where they usually sit, and the corpus's longest contracts.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import { entryText, readZip } from "../../e2e/support/zip.js";

const output = await build({
  configFile: false,
  define: { __KESTRIUM_BUILD__: JSON.stringify("measure") },
  logLevel: "silent",
  build: {
    write: false,
    lib: { entry: resolve(import.meta.dirname, "playbook_examples_entry.ts"), formats: ["es"], fileName: "entry" },
    minify: false,
  },
});
const folder = mkdtempSync(join(tmpdir(), "kestrium-measure-"));
const bundle = join(folder, "entry.mjs");
writeFileSync(bundle, output[0].output[0].code);
const { measure } = await import(bundle);
rmSync(folder, { recursive: true, force: true });

// A Word file's paragraphs as plain text (no numbering: the engine's clause
// numbers are not read here), enough to measure lengths and sections.
function docxParagraphs(path) {
  const xml = entryText(readZip(readFileSync(path)), "word/document.xml");
  const paragraphs = [];
  for (const [, body] of xml.matchAll(/<w:p[ >]([\s\S]*?)<\/w:p>/g)) {
    const text = [...body.matchAll(/<w:t(?: [^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join("");
    const style = /<w:pStyle w:val="([^"]+)"/.exec(body)?.[1] ?? null;
    if (text.trim()) paragraphs.push({ id: `p${paragraphs.length + 1}`, text, style });
  }
  return paragraphs;
}

const own = (name, paragraphs) => ({ name, paragraphs, origin: "own", side: null, parties: [], kept: [], answers: [] });

function synthetic(name) {
  const topics = [
    "Definitions",
    "Confidential Information",
    "Exclusions",
    "Permitted Disclosures",
    "Term",
    "Return or Destruction",
    "Remedies",
    "Indemnities",
    "Limitation of Liability",
    "Assignment",
    "Notices",
    "Governing Law",
  ];
  const paragraphs = [];
  for (const [index, topic] of topics.entries()) {
    paragraphs.push({ id: `p${paragraphs.length + 1}`, text: `${index + 1}. ${topic.toUpperCase()}` });
    for (let line = 0; paragraphs.join("").length >= 0 && line < 41; line++)
      paragraphs.push({ id: `p${paragraphs.length + 1}`, text: `${topic} clause ${line + 1}. `.padEnd(200, "x") });
  }
  return own(name, paragraphs);
}

function print(title, documents) {
  const { total, examples } = measure(documents);
  console.log(`\n${title} — prompt examples: ${total.toLocaleString("en-US")} characters`);
  for (const e of examples)
    console.log(
      `  ${e.name}: ${e.included.toLocaleString("en-US")} of ${e.chars.toLocaleString("en-US")} characters, ` +
        `${e.sectionsReached}/${e.sections} sections, reaches ${(e.reach * 100).toFixed(0)}% of its length ` +
        `(head only: ${(e.headReach * 100).toFixed(0)}%)`,
    );
}

const files = process.argv.slice(2);
if (files.length) {
  print(
    "given files",
    files.map((file) => own(file, docxParagraphs(file))),
  );
} else {
  print("three synthetic 100,000-character agreements", ["A.docx", "B.docx", "C.docx"].map(synthetic));
  const corpus = resolve(import.meta.dirname, "../../../shared/corpus/contracts");
  const names = ["08_msa_long_enterprise.docx", "05_msa_it_services.docx", "07_msa_uk_services.docx"];
  print(
    "corpus contracts",
    names.map((name) => own(name, docxParagraphs(join(corpus, name)))),
  );
}
