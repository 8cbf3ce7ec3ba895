// Clause references in the states between the plain cases: what real Word
// files and pasted texts hold (tables of contents saved under another
// style's name, bullets inside a lettered list, long lettered lists, roman
// lists under their eighth letter), and what a crafted file may put in a
// label to pass for another document's clause.
import { describe, expect, it } from "vitest";
import { clauseRefs, typedLabel, type NumberedParagraph } from "../../src/shell/clause_refs";

// Paragraphs written as "label|text" ("|text" for none); ids p1, p2, ...
function word(...rows: string[]): NumberedParagraph[] {
  return rows.map((row, i) => {
    const [number, ...text] = row.split("|");
    return { id: `p${i + 1}`, number: number || null, text: text.join("|") || "Text." };
  });
}

const refsOf = (paragraphs: NumberedParagraph[], isTyped = false) => {
  const refs = clauseRefs(paragraphs, { typed: isTyped });
  return paragraphs.map((paragraph) => refs.get(paragraph.id) ?? null);
};

describe("lists between the plain cases", () => {
  it.each([
    {
      name: "a bullet inside a lettered list leaves the letters their clause",
      rows: ["8.1|x", "(a)|x", "•|first", "•|second", "(b)|x"],
      refs: ["8.1", "8.1(a)", null, null, "8.1(b)"],
    },
    {
      name: "a bullet in a symbol font's private character is a bullet too",
      rows: ["8.1|x", "(a)|x", "\uf0b7|first", "(b)|x"],
      refs: ["8.1", "8.1(a)", null, "8.1(b)"],
    },
    {
      name: "Word's second-level bullet, a Courier o, is a bullet",
      rows: ["8.1|x", "(a)|x", "o|first", "o|second", "(b)|x"],
      refs: ["8.1", "8.1(a)", null, null, "8.1(b)"],
    },
    {
      name: "a definitions list lettered on past z: (cc) follows (bb)",
      rows: ["1.1|x", "(z)|x", "(aa)|x", "(bb)|x", "(cc)|x", "(dd)|x"],
      refs: ["1.1", "1.1(z)", "1.1(aa)", "1.1(bb)", "1.1(cc)", "1.1(dd)"],
    },
    {
      name: "(ii) after (hh) is the next double letter",
      rows: ["1.1|x", "(gg)|x", "(hh)|x", "(ii)|x", "(jj)|x"],
      refs: ["1.1", "1.1(gg)", "1.1(hh)", "1.1(ii)", "1.1(jj)"],
    },
    {
      name: "a roman list under (h) starts at (i), told by the (ii) after it",
      rows: ["2.1|x", "(h)|x", "(i)|x", "(ii)|x", "(i)|x", "(j)|x"],
      refs: ["2.1", "2.1(h)", "2.1(h)(i)", "2.1(h)(ii)", "2.1(i)", "2.1(j)"],
    },
    {
      name: "(x) after (w), and (v) after (u), are letters",
      rows: ["2.1|x", "(u)|x", "(v)|x", "(w)|x", "(x)|x", "(y)|x"],
      refs: ["2.1", "2.1(u)", "2.1(v)", "2.1(w)", "2.1(x)", "2.1(y)"],
    },
    {
      name: "(x) after (ix) is roman",
      rows: ["2.1|x", "(a)|x", "(ix)|x", "(x)|x", "(b)|x"],
      refs: ["2.1", "2.1(a)", "2.1(a)(ix)", "2.1(a)(x)", "2.1(b)"],
    },
  ])("$name", ({ rows, refs }) => {
    expect(refsOf(word(...rows))).toEqual(refs);
  });
});

describe("tables of contents", () => {
  it("knows a table of contents saved under the Contents styles (as LibreOffice names them)", () => {
    const paragraphs = [
      { id: "p1", text: "ARTICLE I DEFINITIONS 3", style: "Contents1" },
      { id: "p2", text: "Section 1.01 Defined Terms 3", style: "Contents 2" },
      { id: "p3", text: "ARTICLE I DEFINITIONS", style: "Heading1" },
      { id: "p4", text: "Section 1.01 Defined Terms", style: "Heading2" },
    ];
    expect(refsOf(paragraphs, true)).toEqual([null, null, "Article I", "Section 1.01"]);
  });

  it("knows a typed table of contents by its heading and its page numbers", () => {
    const paragraphs = [
      { id: "p1", text: "TABLE OF CONTENTS" },
      { id: "p2", text: "1. Definitions 1" },
      { id: "p3", text: "2. Services\t4" },
      { id: "p4", text: "Section 2.1 Scope 4" },
      { id: "p5", text: "1. DEFINITIONS" },
      { id: "p6", text: "2. SERVICES" },
      { id: "p7", text: "2.1 The Supplier shall provide 12 hours" },
    ];
    expect(refsOf(paragraphs, true)).toEqual([null, null, null, null, "1", "2", "2.1"]);
  });
});

describe("labels that pass for something else", () => {
  it.each([
    ["another document's clause", "Doc 2 9.1"],
    ["a document's clause, spelled out", "Document 2"],
    ["a page and ¶", "p. 2 3"],
  ])("a label reading as %s names no clause", (_name, label) => {
    expect(refsOf(word(`${label}|x`))).toEqual([null]);
  });

  it.each([
    ["(USA) Inc. shall", null],
    ["(THE) PARTIES", null],
    ["(each) Party", null],
    ["(aa) the next term", "(aa)"],
    ["(xiv) any Lien", "(xiv)"],
    ["(A) the Borrower", "(A)"],
  ])("typed %j reads as %j", (text, label) => {
    expect(typedLabel(text)).toBe(label);
  });
});

describe("articles, schedules and exhibits", () => {
  it.each([
    {
      name: "an article's paragraphs numbered anew under each article read as the article's",
      rows: ["Article 1|x", "1.|x", "2.|x", "Article 2|x", "1.|x", "(a)|x", "2.|x"],
      refs: [
        "Article 1",
        "Article 1(1)",
        "Article 1(2)",
        "Article 2",
        "Article 2(1)",
        "Article 2(1)(a)",
        "Article 2(2)",
      ],
    },
    {
      name: "clauses numbered on across articles stay clauses",
      rows: ["ARTICLE I|x", "1.|x", "2.|x", "ARTICLE II|x", "3.|x", "(a)|x"],
      refs: ["Article I", "1", "2", "Article II", "3", "3(a)"],
    },
    {
      name: "an exhibit headed in ordinary capitals names its clauses",
      rows: ["1.|x", "|Exhibit A – Form of Notice", "1.|x"],
      refs: ["1", null, "Exhibit A, 1"],
    },
    {
      name: "a sentence about an exhibit is no heading",
      rows: ["1.|x", "|Exhibit A sets out the fees.", "(a)|x"],
      refs: ["1", null, "1(a)"],
    },
  ])("$name", ({ rows, refs }) => {
    expect(refsOf(word(...rows))).toEqual(refs);
  });

  it("names a schedule numbered after its section by its whole number", () => {
    const paragraphs = [
      { id: "p1", text: "SCHEDULE 2.01" },
      { id: "p2", text: "COMMITMENTS" },
      { id: "p3", text: "1. Lenders" },
    ];
    expect(refsOf(paragraphs, true)).toEqual([null, null, "Schedule 2.01, 1"]);
  });
});

describe("where a typed table of contents ends", () => {
  it.each([
    {
      name: "at the first article again, though its number ends the line",
      texts: ["TABLE OF CONTENTS", "ARTICLE 1 DEFINITIONS 3", "ARTICLE 2 SERVICES 5", "ARTICLE 1", "1.1 Terms"],
      refs: [null, null, null, "Article 1", "1.1"],
    },
    {
      name: "at an article in roman capitals",
      texts: ["Contents", "ARTICLE I Definitions 1", "ARTICLE II Fees 4", "ARTICLE I", "Section 1.01 Defined Terms"],
      refs: [null, null, null, "Article I", "Section 1.01"],
    },
  ])("$name", ({ texts, refs }) => {
    expect(
      refsOf(
        texts.map((text, i) => ({ id: `p${i + 1}`, text })),
        true,
      ),
    ).toEqual(refs);
  });
});

describe("what a pasted text's first words may be", () => {
  it.each([
    ["10. The Supplier shall", "10."],
    ["10 days after notice, the Supplier", null],
    ["2024. The parties met", null],
    ["No. 5 of the Schedule", null],
    ["Rule 10b-5 applies", null],
    ["$1.5 million is payable", null],
    ["1.5 million is payable", null],
  ])("%j reads as %j", (text, label) => {
    expect(typedLabel(text)).toBe(label);
  });
});
