// Clause references built from Word's labels and typed numbers, as a lawyer
// would write them, and the paragraphs left to their ¶.
import { describe, expect, it } from "vitest";
import { clauseRefs, pieceOfLabel, typedLabel, type NumberedParagraph } from "../../src/shell/clause_refs";

// Paragraphs written as "label|text" ("|text" for none); ids p1, p2, ...
function word(...rows: string[]): NumberedParagraph[] {
  return rows.map((row, i) => {
    const [number, ...text] = row.split("|");
    return { id: `p${i + 1}`, number: number || null, text: text.join("|") || "Text." };
  });
}

function typed(...texts: string[]): NumberedParagraph[] {
  return texts.map((text, i) => ({ id: `p${i + 1}`, text }));
}

const refsOf = (paragraphs: NumberedParagraph[], isTyped = false) => {
  const refs = clauseRefs(paragraphs, { typed: isTyped });
  return paragraphs.map((paragraph) => refs.get(paragraph.id) ?? null);
};

describe("clause references from Word's labels", () => {
  it.each([
    {
      name: "an (a) under 8.1",
      rows: ["8.|HEADING", "8.1|Body", "(a)|x", "(b)|y"],
      refs: ["8", "8.1", "8.1(a)", "8.1(b)"],
    },
    {
      name: "(i) under (a) under 8.1",
      rows: ["8.1|x", "(a)|x", "(i)|x", "(ii)|x", "(b)|x"],
      refs: ["8.1", "8.1(a)", "8.1(a)(i)", "8.1(a)(ii)", "8.1(b)"],
    },
    {
      name: "an (i) after (h) is the ninth letter",
      rows: ["2.1|x", "(g)|x", "(h)|x", "(i)|x", "(j)|x"],
      refs: ["2.1", "2.1(g)", "2.1(h)", "2.1(i)", "2.1(j)"],
    },
    {
      name: "a (v) after (iv) is roman, and the letters go on after it",
      rows: ["2.1|x", "(a)|x", "(iv)|x", "(v)|x", "(b)|x", "(c)|x"],
      refs: ["2.1", "2.1(a)", "2.1(a)(iv)", "2.1(a)(v)", "2.1(b)", "2.1(c)"],
    },
    {
      name: "a (c) after (b)(iii) is the next letter",
      rows: ["3.1|x", "(b)|x", "(iii)|x", "(c)|x"],
      refs: ["3.1", "3.1(b)", "3.1(b)(iii)", "3.1(c)"],
    },
    {
      name: "Section 8 and 8. read alike",
      rows: ["Section 8|x", "(a)|x", "8.|x", "(a)|x"],
      refs: ["Section 8", "Section 8(a)", "8", "8(a)"],
    },
    {
      name: "Article IV, then its sections",
      rows: ["ARTICLE IV|x", "Section 4.1|x", "(a)|x"],
      refs: ["Article IV", "Section 4.1", "Section 4.1(a)"],
    },
    {
      name: "trailing dots and parentheses",
      rows: ["8.1.|x", "a.|x", "i)|x", "1)|x"],
      refs: ["8.1", "8.1(a)", "8.1(a)(i)", "8.1(a)(i)(1)"],
    },
    {
      name: "an unnumbered body paragraph continues its clause",
      rows: ["8.1|x", "|Without limiting the foregoing:", "(a)|x"],
      refs: ["8.1", null, "8.1(a)"],
    },
    {
      name: "an unnumbered heading starts anew",
      rows: ["8.1|x", "|SCHEDULE OF FEES", "(a)|x"],
      refs: ["8.1", null, null],
    },
    { name: "an (a) with nothing above it is no reference", rows: ["(a)|x", "(b)|x"], refs: [null, null] },
    { name: "legal numbering is whole", rows: ["1.|x", "1.1|x", "1.1.1|x", "2.|x"], refs: ["1", "1.1", "1.1.1", "2"] },
    { name: "an opaque label is shown as it is", rows: ["A-1|x", "(a)|x"], refs: ["A-1", "A-1(a)"] },
    { name: "labels with markup name no clause", rows: ["8.1|x", "<b>9</b>|x", "(a)|x"], refs: ["8.1", null, null] },
    {
      name: "bidi overrides and control characters name no clause",
      rows: ["\u202e1.8|x", "8\u0007|x"],
      refs: [null, null],
    },
    { name: "a label longer than a reference is none", rows: [`${"9.".repeat(30)}|x`], refs: [null] },
    {
      name: "five kinds of list deep, and back to the first",
      rows: ["1.1|x", "(a)|x", "(i)|x", "(A)|x", "(1)|x", "(I)|x", "b)|x"],
      refs: ["1.1", "1.1(a)", "1.1(a)(i)", "1.1(a)(i)(A)", "1.1(a)(i)(A)(1)", "1.1(a)(i)(A)(1)(I)", "1.1(b)"],
    },
    {
      name: "an outline of dotted levels has no clause numbers to give",
      rows: ["I.|DEFINITIONS", "A.|x", "1.|x", "2.|x", "B.|x", "1.|x", "II.|x"],
      refs: [null, null, null, null, null, null, null],
    },
    {
      name: "an article's dotted levels hang under it",
      rows: ["Article I|x", "A.|x", "1.|x", "2.|x", "B.|x"],
      refs: ["Article I", "Article I(A)", "Article I(A)(1)", "Article I(A)(2)", "Article I(B)"],
    },
    {
      name: "recitals lettered A. and B. leave clause 1 its number",
      rows: ["A.|x", "B.|x", "|NOW, THEREFORE, the parties agree:", "1.|x", "1.1|x"],
      refs: [null, null, null, "1", "1.1"],
    },
    {
      name: "the next clause after a clause's a. is a clause",
      rows: ["1.|x", "1.1|x", "a.|x", "b.|x", "2.|x", "1.|x"],
      refs: ["1", "1.1", "1.1(a)", "1.1(b)", "2", "1"],
    },
  ])("$name", ({ rows, refs }) => {
    expect(refsOf(word(...rows))).toEqual(refs);
  });

  it("reads no typed numbers unless asked: a PDF's or a scan's text keeps its ¶", () => {
    expect(refsOf(typed("4.1 This Agreement", "(a) a thing"))).toEqual([null, null]);
  });

  it("prefers Word's label to a number typed in the text", () => {
    const paragraphs = [{ id: "p1", number: "2.", text: "7.1 Stale number" }];
    expect(refsOf(paragraphs, true)).toEqual(["2"]);
  });

  it("gives a table of contents' lines no clause, so each clause is named once", () => {
    const paragraphs = [
      { id: "p1", text: "ARTICLE I DEFINITIONS 3", style: "toc1" },
      { id: "p2", text: "Section 1.01 Defined Terms 3", style: "TOC2" },
      { id: "p3", text: "ARTICLE I DEFINITIONS", style: "Heading1" },
      { id: "p4", text: "Section 1.01 Defined Terms", style: "Heading2" },
    ];
    expect(refsOf(paragraphs, true)).toEqual([null, null, "Article I", "Section 1.01"]);
  });

  it("names an exhibit's clauses after the exhibit", () => {
    expect(refsOf(word("1.|x", "|EXHIBIT A", "1.|x", "(a)|x", "|IN WITNESS WHEREOF, the parties", "(b)|x"))).toEqual([
      "1",
      null,
      "Exhibit A, 1",
      "Exhibit A, 1(a)",
      null,
      null,
    ]);
  });

  it("reads stored paragraphs without a number field, and odd values, as unnumbered", () => {
    const odd = [
      { id: "p1", text: "x" },
      { id: "p2", text: "x", number: 7 as unknown as string },
      { id: "p3", text: "x", number: "   " },
    ];
    expect(refsOf(odd)).toEqual([null, null, null]);
  });
});

describe("numbers typed at the start of a paragraph", () => {
  it.each([
    ["4.1 This Agreement shall", "4.1"],
    ["4. RESTRICTIONS", "4."],
    ["10.2 EACH PARTY", "10.2"],
    ["2.1 “Confidential Information” means", "2.1"],
    ["Section 2.1 Scope of Services.", "Section 2.1"],
    ["ARTICLE IV FEES", "ARTICLE IV"],
    ["(a) not copy or reproduce", "(a)"],
    ["(iv) each party", "(iv)"],
    ["  3.2 Upon expiry", "3.2"],
    // A cross-reference, an amount, a year, a bare number: no clause.
    ["Section 4.1 shall survive termination.", null],
    ["4.5 million dollars shall be paid", null],
    ["2024. The parties", null],
    ["1 Definitions. As used", null],
    ["(2) is not followed by a space", "(2)"],
    ["(a)no space", null],
    ["Upon 3.1 days", null],
  ])("%j reads as %j", (text, label) => {
    expect(typedLabel(text)).toBe(label);
  });

  it("completes a typed (a) with the typed clause above it", () => {
    expect(
      refsOf(
        typed(
          "3. RESTRICTIONS",
          "3.3 Receiving Party shall",
          "Without limiting the foregoing:",
          "(a) not copy",
          "(b) keep",
        ),
        true,
      ),
    ).toEqual(["3", "3.3", null, "3.3(a)", "3.3(b)"]);
  });
});

describe("labels as pieces", () => {
  it.each([
    ["§ 8.1", { kind: "whole", text: "§ 8.1" }],
    ["Clause 12", { kind: "whole", text: "Clause 12" }],
    ["Part b", { kind: "whole", text: "Part B" }],
    ["Section IV", null],
    ["(aa)", { kind: "part", value: "aa", family: "letter", letterCase: "lower" }],
    ["(ii)", { kind: "part", value: "ii", family: "roman", letterCase: "lower" }],
    ["(B)", { kind: "part", value: "B", family: "letter", letterCase: "upper" }],
    ["", null],
    ["[p3]", null],
  ])("%j", (label, piece) => {
    expect(pieceOfLabel(label)).toEqual(piece);
  });
});
