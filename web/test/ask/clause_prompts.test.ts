// The counsel is shown each paragraph's clause number beside its id, and the
// ids still come back as the ids: what the provider stand-in reads out of a
// request (the pattern the stand-in and the client share) is every id and
// nothing the braces added; the redline's replacement text never carries the
// number into the Word file.
import { describe, expect, it } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import { packDocuments } from "../../src/ask/prompts";
import { cleanProposedText, parseProposalReply } from "../../src/redline/core/proposals";
import { splitIntoSections } from "../../src/review/sectioning";
import { citationsIn } from "../../src/shell/paragraph_ids";
import { CLAUSE_NUMBERS_NOTE } from "../../src/shell/clause_refs";
import { numberedDocx } from "../numbered";

const docx = numberedDocx;

const contract = docx("Services.docx", [
  [null, "SERVICES AGREEMENT"],
  ["8.", "TERMINATION"],
  ["8.1", "Either party may terminate:"],
  ["(a)", "on thirty days' notice;"],
  [null, "3.3 Receiving Party shall:"],
  [null, "(a) not copy"],
]);

// The stand-in provider's own pattern for the ids in a request.
const STAND_IN_IDS = /\[(pg\d+-p\d+|p\d+|d\d+-p\d+|d\d+-pg\d+-p\d+)\]/g;

describe("clause numbers in what the counsel reads", () => {
  it("puts Word's numbers (and a typed (a)'s clause) in braces after the id, and a typed number once", () => {
    expect(packDocuments(contract, [])).toBe(
      [
        "Document: Services.docx",
        "",
        "[p1] SERVICES AGREEMENT",
        "[p2] {8} TERMINATION",
        "[p3] {8.1} Either party may terminate:",
        "[p4] {8.1(a)} on thirty days' notice;",
        "[p5] 3.3 Receiving Party shall:",
        "[p6] {3.3(a)} (a) not copy",
        "",
        CLAUSE_NUMBERS_NOTE,
      ].join("\n"),
    );
  });

  it("tells a number Word shows from one the text merely begins with", () => {
    const notice = docx("Notice.docx", [
      ["8.", "80 days after notice"],
      ["Article I", "Article Iv is cited here"],
    ]);
    expect(packDocuments(notice, []).split("\n").slice(2, 4)).toEqual([
      "[p1] {8} 80 days after notice",
      "[p2] {Article I} Article Iv is cited here",
    ]);
  });

  it("adds nothing to a document without numbers, nor to a PDF", () => {
    const plain = docx("Plain.docx", [[null, "Hello."]]);
    const pdf: Attachment = {
      name: "Lease.pdf",
      kind: "pdf",
      paragraphs: [{ id: "pg1-p1", text: "4.1 Rent", page: 1 }],
      pages: 1,
      chars: 0,
    };
    expect(packDocuments(plain, [])).toBe("Document: Plain.docx\n\n[p1] Hello.");
    expect(packDocuments(pdf, [])).toBe("Document: Lease.pdf\n\n[pg1-p1] 4.1 Rent");
  });

  it("gives the stand-in every id and only the ids, for each document of a matter", () => {
    const schedule = docx("Schedule.docx", [
      ["8.", "FEES"],
      ["8.1", "Fees [p3] are due."],
    ]);
    const packed = packDocuments(contract, [schedule]);
    const ids = [...packed.matchAll(STAND_IN_IDS)].map((match) => match[1]);
    // Every paragraph's id once, in order, and what a document's own text
    // cites (here "[p3]" inside the schedule's text): nothing the braces or
    // the note wrote.
    expect(ids).toEqual(["p1", "p2", "p3", "p4", "p5", "p6", "d2-p1", "d2-p2", "p3"]);
    // The client's own reading of the same text finds no id in a brace.
    const braced = [...packed.matchAll(/\{[^}]*\}/g)].map((match) => match[0]);
    expect(braced.flatMap((text) => citationsIn(text).flatMap((found) => found.ids))).toEqual([]);
  });

  it("shows a review's and a redline's sections the same numbers", () => {
    const [section] = splitIntoSections(contract.paragraphs);
    expect(section?.body.split("\n").slice(0, 4)).toEqual([
      "[p1] SERVICES AGREEMENT",
      "[p2] {8} TERMINATION",
      "[p3] {8.1} Either party may terminate:",
      "[p4] {8.1(a)} on thirty days' notice;",
    ]);
    expect(section?.body.endsWith(CLAUSE_NUMBERS_NOTE)).toBe(true);
  });

  it.each([
    ["{8.1(a)} on sixty days' notice;", "on sixty days' notice;"],
    ["[p4] {8.1(a)} on sixty days' notice;", "on sixty days' notice;"],
    ["{Company} shall pay", "{Company} shall pay"],
    ["on {2} days' notice", "on {2} days' notice"],
  ])("keeps the number shown out of the redline's text: %j", (text, clean) => {
    expect(cleanProposedText(text, "p4")).toBe(clean);
  });

  it("reads a steered reply's unknown ids as nothing", () => {
    const reply = JSON.stringify({
      changes: [
        { id: "p9999", text: "x", reason: "" },
        { id: "8.1(a)", text: "y", reason: "" },
        { id: "p4", text: "{8.1(a)} z", reason: "" },
      ],
    });
    expect(parseProposalReply(reply, new Set(["p1", "p2", "p3", "p4"]))?.changes.map((c) => [c.id, c.text])).toEqual([
      ["p4", "z"],
    ]);
  });
});
