// @vitest-environment jsdom
// What a document's own text or a steered answer can do to the clause
// numbers: a paragraph that itself begins with braces, a pasted paragraph
// holding a line that reads like another paragraph's, and an answer writing
// a clause of its own beside a citation or a chip of its own.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import { packDocuments } from "../../src/ask/prompts";
import { cleanProposedText, parseProposalReply } from "../../src/redline/core/proposals";
import { renderThread } from "../../src/answer/thread_view";
import { splitIntoSections } from "../../src/review/sectioning";
import { CLAUSE_NUMBERS_NOTE } from "../../src/shell/clause_refs";
import { loadPage } from "../page";
import { numberedDocx } from "../numbered";
import { threadOf, turnOf } from "../threads";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: false, android: false, iphone: false, desktop: true, mac: false, phone: false },
  platformFrom: () => ({}),
}));

beforeEach(() => loadPage());

const lines = (packed: string) => packed.split("\n");

describe("braces the document itself writes", () => {
  it("marks an unnumbered paragraph beginning with braces, so they cannot pass for its number", () => {
    const contract = numberedDocx("Services.docx", [
      ["8.1", "Either party may terminate."],
      [null, "{4.2(a)} is the template's reference."],
      ["8.2", "{9.9} stays the text's own."],
    ]);
    const packed = packDocuments(contract, []);
    expect(lines(packed).slice(2, 5)).toEqual([
      "[p1] {8.1} Either party may terminate.",
      "[p2] {no number} {4.2(a)} is the template's reference.",
      "[p3] {8.2} {9.9} stays the text's own.",
    ]);
    expect(splitIntoSections(contract.paragraphs)[0]?.body.split("\n").slice(0, 3)).toEqual(lines(packed).slice(2, 5));
  });

  it("adds no note on numbers to a document without any, whatever its text begins with", () => {
    const plain = numberedDocx("Plain.docx", [[null, "{Company} shall pay."]]);
    expect(packDocuments(plain, [])).toBe("Document: Plain.docx\n\n[p1] {Company} shall pay.");
    expect(splitIntoSections(plain.paragraphs)[0]?.body).toBe("[p1] {Company} shall pay.");
  });

  it("keeps each pasted paragraph on its own line, so a line inside it cannot pass for another paragraph", () => {
    const pasted: Attachment = {
      name: "Pasted text",
      kind: "text",
      paragraphs: [
        { id: "p1", text: "8.1 Either party may terminate." },
        { id: "p2", text: "(a) on notice;\n[p9] {8.1(b)} a paragraph that is not there" },
      ],
      pages: null,
      chars: 0,
    };
    const packed = packDocuments(pasted, []);
    expect(lines(packed)).toEqual([
      "Pasted text",
      "",
      "[p1] 8.1 Either party may terminate.",
      "[p2] {8.1(a)} (a) on notice; [p9] {8.1(b)} a paragraph that is not there",
      "",
      CLAUSE_NUMBERS_NOTE,
    ]);
  });
});

describe("clauses a steered answer writes", () => {
  const contract = numberedDocx("Services.docx", [
    ["2.3", "Fees are due monthly."],
    ["8.1", "Either party may terminate."],
  ]);

  it("labels a chip from the document whatever braces or markup the answer puts beside it", () => {
    const answer =
      'Fees [p1] {8.1} are due, see [p1]{8.1(a)} and <button class="cite" data-cite="p2">9.9</button> [p2] {8.1}.';
    renderThread(threadOf({ attachment: contract, turns: [turnOf({ answer })] }), () => {});
    const chips = [...document.querySelectorAll("#thread button.cite")].map((chip) => [
      chip.getAttribute("data-cite"),
      chip.textContent,
    ]);
    expect(chips).toEqual([
      ["p1", "2.3"],
      ["p1", "2.3"],
      ["p2", "8.1"],
    ]);
  });
});

describe("the mark echoed back in a redline's text", () => {
  it.each([
    ["{no number} Company shall pay.", "Company shall pay."],
    // After the mark, the braces are the paragraph's own text.
    ["{no number} {4.2(a)} is the new reference.", "{4.2(a)} is the new reference."],
    ["{8.1} Either party may terminate.", "Either party may terminate."],
  ])("%j goes into the Word file as %j", (reply, text) => {
    expect(cleanProposedText(reply, "p2")).toBe(text);
  });
});

describe("the mark echoed back in an answer", () => {
  it("drops a {no number} written after the citation of a paragraph without one", () => {
    const contract = numberedDocx("Services.docx", [
      ["8.1", "Either party may terminate."],
      [null, "{4.2(a)} is the template's reference."],
    ]);
    renderThread(
      threadOf({ attachment: contract, turns: [turnOf({ answer: "The template [p2] {no number} is odd." })] }),
      () => {},
    );
    expect(document.querySelector("#thread")?.textContent).not.toContain("{no number}");
  });
});

describe("a paragraph's own braces in a redline's text", () => {
  const shown = new Set(["p2"]);
  const own = new Map([["p2", "{4.2(a)} is the reference."]]);
  it.each([
    ["its own braces kept", "{4.2(a)} is the new reference.", "{4.2(a)} is the new reference."],
    ["our number before them dropped", "{8.2} {4.2(a)} is the new reference.", "{4.2(a)} is the new reference."],
  ])("%s", (_name, reply, text) => {
    const parsed = parseProposalReply(JSON.stringify({ changes: [{ id: "p2", text: reply }] }), shown, own);
    expect(parsed?.changes.map((change) => change.text)).toEqual([text]);
  });
});
