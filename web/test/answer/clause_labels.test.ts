// @vitest-environment jsdom
// Where a paragraph is named (a citation in an answer or a review, the sheet
// a citation opens, the document pane's margin, a redline or changes card),
// a numbered clause reads as its clause and ¶N stays beside it where there is
// room; an unnumbered paragraph, a PDF's, and one the document lacks keep ¶N.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import { cardLabel, clauseOf, renderDocumentPane, renderThread, showCitation } from "../../src/answer/thread_view";
import type { ChangeRow } from "../../src/redline/core/assessment";
import type { FileChange } from "../../src/redline/core/redline_file";
import { responseNoteChanges } from "../../src/redline/screen/changes_screen";
import { citationLabel, fullLabel, namesOf } from "../../src/answer/citations";
import { plainText } from "../../src/answer/answer_blocks";
import type { ParsedReview } from "../../src/review/review_parser";
import { loadPage } from "../page";
import { numberedDocx } from "../numbered";
import { threadOf, turnOf } from "../threads";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: false, android: false, iphone: false, desktop: true, mac: false, phone: false },
  platformFrom: () => ({}),
}));

const docx = numberedDocx;

// Word-numbered: the labels are Word's, not in the text.
const contract = docx("Services.docx", [
  [null, "SERVICES AGREEMENT"],
  ["8.", "TERMINATION"],
  ["8.1", "Either party may terminate:"],
  ["(a)", "on thirty days' notice;"],
  ["(i)", "by letter;"],
  [null, "Notices go to the addresses above."],
]);
// Another document of the matter, numbered the same way.
const schedule = docx("Schedule.docx", [
  ["8.", "FEES"],
  ["8.1", "Fees are due monthly."],
]);

const textsOf = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent);
const buttons = () =>
  [...document.querySelectorAll("#thread button.cite")].map((button) => ({
    id: button.getAttribute("data-cite"),
    text: button.textContent,
    aria: button.getAttribute("aria-label"),
  }));

beforeEach(() => loadPage());

describe("clause numbers where a paragraph is named", () => {
  it("reads citations in an answer as clauses, with their ¶ for a screen reader", () => {
    const answer = "Termination [p2] on notice [p4], by letter [p5], notices [p6], one it lacks [p9999]; fees [d2-p2].";
    renderThread(threadOf({ attachment: contract, extras: [schedule], turns: [turnOf({ answer })] }), () => {});
    expect(buttons()).toEqual([
      // A top-level "8." would read as a bare number in the text.
      { id: "p2", text: "§\u00a08", aria: "Show § 8 · ¶2" },
      { id: "p4", text: "8.1(a)", aria: "Show 8.1(a) · ¶4" },
      { id: "p5", text: "8.1(a)(i)", aria: "Show 8.1(a)(i) · ¶5" },
      { id: "p6", text: "¶6", aria: "Show ¶6" },
      { id: "p9999", text: "¶9999", aria: "Show ¶9999" },
      { id: "d2-p2", text: "Doc\u00a02 8.1", aria: "Show Doc 2 8.1 · ¶2" },
    ]);
  });

  it.each([
    ["the number shown beside the id, written back", "notice [p4] {8.1(a)} and", "notice 8.1(a) and"],
    ["without a space", "notice [p4]{8.1(a)}.", "notice 8.1(a)."],
    ["another clause's number", "notice [p4] {9.9} and", "notice 8.1(a) {9.9} and"],
    ["braces after no citation", "a {8.1(a)} b", "a {8.1(a)} b"],
    ["a template's blank", "[p6] {Company} pays", "¶6 {Company} pays"],
  ])("drops %s only when it repeats the cited clause", (_name, answer, shown) => {
    renderThread(threadOf({ attachment: contract, turns: [turnOf({ answer })] }), () => {});
    expect(textsOf("#thread .answer p")).toEqual([shown]);
  });

  it("reads a review's findings with their clauses", () => {
    const review: ParsedReview = {
      intro: "",
      issues: [
        {
          severity: "must",
          title: "Short notice",
          detail: "Thirty days is short [p4].",
          checked: false,
          paras: ["p4"],
        },
      ],
      playbook: [],
      questions: [],
      rest: "",
    };
    renderThread(threadOf({ attachment: contract, turns: [turnOf({ answer: "x", review })] }), () => {});
    expect(textsOf("#thread .issue-detail")).toEqual(["Thirty days is short 8.1(a)"]);
  });

  it.each([
    ["a numbered clause", "p4", "8.1(a) · ¶4", "on thirty days' notice;"],
    ["an unnumbered paragraph", "p6", "¶6", "Notices go to the addresses above."],
    ["a paragraph the document lacks", "p9999", "¶9999", "Kestrium cited ¶9999, which this document doesn't have."],
    ["the same clause in the other document", "d2-p2", "Doc 2 8.1 · ¶2", "Fees are due monthly."],
  ])("titles the sheet of %s", (_name, id, title, text) => {
    showCitation(threadOf({ attachment: contract, extras: [schedule] }), id);
    expect(textsOf("#sheet-body .sheet-title")).toEqual([title]);
    expect(textsOf("#sheet-body .para-text")).toEqual([text]);
  });

  it("shows each clause in the pane's margin over its ¶", () => {
    renderDocumentPane("answer-screen", "doc-pane", contract.name, contract.paragraphs, ["p4"]);
    expect(textsOf("#doc-pane .doc-p .n")).toEqual(["¶1", "8 ¶2", "8.1 ¶3", "8.1(a) ¶4 ✎", "8.1(a)(i) ¶5", "¶6"]);
  });

  it("labels cards with the clause, its ¶ and the topic", () => {
    const label = (id: string, topic?: string) => {
      const holder = document.createElement("div");
      holder.innerHTML = cardLabel(id, contract.paragraphs, topic).html;
      return holder.textContent;
    };
    expect([label("p2"), label("p4", "Notice"), label("p6"), label("p9999", "Gone")]).toEqual([
      "§ 8 ¶2",
      "8.1(a) ¶4 · Notice",
      "¶6",
      "¶9999 · Gone",
    ]);
  });

  it("escapes what a document's own number holds, and names such a paragraph by its ¶", () => {
    const hostile = docx("Hostile.docx", [
      ["8.1", "x"],
      ['<img src=x onerror="alert(1)">', "y"],
      ["(a)", "z"],
      ["Section\u202e 9", "w"],
    ]);
    renderDocumentPane("answer-screen", "doc-pane", hostile.name, hostile.paragraphs, []);
    expect(document.querySelector("#doc-pane img")).toBeNull();
    expect(textsOf("#doc-pane .doc-p .n")).toEqual(["8.1 ¶1", "¶2", "¶3", "¶4"]);
  });

  it("reads a document stored before clause numbers were kept by its typed numbers", () => {
    const stored: Attachment = {
      name: "Old.docx",
      kind: "docx",
      // No `number` field at all: as a matter saved before it existed.
      paragraphs: [
        { id: "p1", text: "3.3 Receiving Party shall:" },
        { id: "p2", text: "(a) not copy" },
        { id: "p3", text: "not numbered" },
      ],
      pages: null,
      chars: 0,
    };
    const names = namesOf(stored);
    expect(["p1", "p2", "p3"].map((id) => citationLabel(id, names))).toEqual(["3.3", "3.3(a)", "¶3"]);
  });

  it("keeps a PDF's page and ¶, whatever its text starts with", () => {
    const pdf: Attachment = {
      name: "Scan.pdf",
      kind: "pdf",
      paragraphs: [{ id: "pg2-p3", text: "4.1 This Agreement", page: 2 }],
      pages: 2,
      chars: 0,
    };
    expect(fullLabel("pg2-p3", namesOf(pdf))).toBe("p. 2 ¶3");
  });
});

describe("the pane's margin between documents", () => {
  it("fits an article and a section into the margin", () => {
    const lease = docx("Lease.docx", [
      ["ARTICLE IV", "RENT"],
      ["Section 4.1", "Rent is due."],
    ]);
    renderDocumentPane("answer-screen", "doc-pane", lease.name, lease.paragraphs, []);
    expect(textsOf("#doc-pane .doc-p .n")).toEqual(["Art. IV ¶1", "4.1 ¶2"]);
  });

  it("draws the numbers again when the same document comes back with them (a matter saved before they were kept)", () => {
    const numbered = contract.paragraphs;
    const stored = numbered.map(({ id, text }) => ({ id, text }));
    renderDocumentPane("answer-screen", "doc-pane", contract.name, stored, []);
    expect(textsOf("#doc-pane .doc-p .n")[3]).toBe("¶4");
    renderDocumentPane("answer-screen", "doc-pane", contract.name, numbered, []);
    expect(textsOf("#doc-pane .doc-p .n")[3]).toBe("8.1(a) ¶4");
  });
});

describe("clause numbers in what leaves the app", () => {
  it("gives a cover note each change's clause, and nothing for an unnumbered one", () => {
    expect([
      clauseOf("p2", contract.paragraphs),
      clauseOf("p4", contract.paragraphs),
      clauseOf("p6", contract.paragraphs),
    ]).toEqual(["§ 8", "8.1(a)", undefined]);
    const rows: ChangeRow[] = [
      { id: "p4", before: "b", after: "a", comments: [], decision: "reject", touched: true, counter: "" },
    ];
    const edits: FileChange[] = [{ id: "p4", text: "b", reason: "We can't accept this change." }];
    expect(responseNoteChanges("counsel", rows, edits, contract.paragraphs).map((change) => change.clause)).toEqual([
      "8.1(a)",
    ]);
  });

  it("copies and exports a numbered clause by its number alone, an unnumbered one by its ¶", () => {
    const names = namesOf(contract, [schedule]);
    expect(plainText("Notice [p4] {8.1(a)} and [p6]; fees [d2-p2] {8.1}; [p9999].", names)).toBe(
      "Notice (8.1(a)) and (¶6); fees (Doc 2 8.1); (¶9999).",
    );
  });
});
