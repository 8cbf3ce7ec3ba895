import { describe, expect, it } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import { matterFor, mergeSameDocuments, sameDocument, sameDocuments } from "../../src/matters/matter_documents";
import type { Thread } from "../../src/matters/threads";
import { threadOf, turnOf } from "../threads";

function doc(name: string, texts: string[], overrides: Partial<Attachment> = {}): Attachment {
  return {
    name,
    kind: "docx",
    paragraphs: texts.map((text, i) => ({ id: `p${i + 1}`, text })),
    pages: null,
    chars: texts.join("").length,
    changed: [],
    comments: [],
    authors: [],
    ...overrides,
  };
}

const nda = doc("NDA.docx", ["The term is one year.", "Fees are due in 30 days."]);

describe("the same document", () => {
  it.each<[string, unknown, boolean]>([
    ["the same file read again, with its bytes", { ...nda, bytesB64: "QUJD" }, true],
    ["the file as a history keeps it (no bytes)", { ...nda, bytesB64: undefined }, true],
    ["from the project folder", { ...nda, projectRoot: "/m", projectRelPath: "NDA.docx", projectHash: "1" }, true],
    [
      "a new version (one word changed)",
      doc("NDA.docx", ["The term is two years.", "Fees are due in 30 days."]),
      false,
    ],
    ["a paragraph added", doc("NDA.docx", ["The term is one year.", "Fees are due in 30 days.", "More."]), false],
    ["another name", { ...nda, name: "NDA (2).docx" }, false],
    ["the same words as a PDF", { ...nda, kind: "pdf" }, false],
    ["a stored matter without paragraphs", { ...nda, paragraphs: undefined }, false],
    ["a stored matter with paragraphs of another shape", { ...nda, paragraphs: [{ id: "p1" }, null] }, false],
    ["a stored matter whose paragraphs are no list", { ...nda, paragraphs: "p1" }, false],
    ["no document", null, false],
    ["no document at all (a stored matter missing the field)", undefined, false],
  ])("%s: %j", (_name, other, same) => {
    expect(sameDocument(nda, other as Attachment)).toBe(same);
    expect(sameDocument(other as Attachment, nda)).toBe(same);
  });

  it("is never an empty document, which a damaged history could hold twice", () => {
    expect(sameDocument(doc("A.docx", []), doc("A.docx", []))).toBe(false);
  });

  it.each<[string, Attachment[], Attachment[], boolean]>([
    ["no further documents on either", [], [], true],
    ["the same further document", [doc("B.docx", ["b"])], [doc("B.docx", ["b"])], true],
    ["a comparison against the document alone", [doc("B.docx", ["b"])], [], false],
    ["another further document", [doc("B.docx", ["b"])], [doc("C.docx", ["c"])], false],
    [
      "the further documents in another order",
      [doc("B.docx", ["b"]), doc("C.docx", ["c"])],
      [doc("C.docx", ["c"]), doc("B.docx", ["b"])],
      false,
    ],
  ])("with %s", (_name, theirs, asked, same) => {
    expect(sameDocuments(threadOf({ attachment: nda, extras: theirs }), nda, asked)).toBe(same);
  });

  it("finds the newest matter on the document, and none for a question without one", () => {
    const older = threadOf({ id: 1, attachment: nda });
    const newer = threadOf({ id: 2, attachment: { ...nda } });
    const other = threadOf({ id: 3, attachment: doc("Lease.docx", ["Rent."]) });
    const question = threadOf({ id: 4, attachment: null });
    expect(matterFor([other, newer, older, question], { ...nda, bytesB64: "QUJD" }, [])).toBe(newer);
    expect(matterFor([other, newer, older, question], null, [])).toBeNull();
  });
});

describe("a history with several matters for one document", () => {
  const q = (question: string) => turnOf({ question, answer: `${question}!` });
  function threads(): Thread[] {
    // Newest first, as a history is read.
    return [
      threadOf({
        id: 1,
        title: "NDA",
        attachment: nda,
        lastOpened: 30,
        client: { name: "Acme", role: null },
        turns: [q("review")],
      }),
      threadOf({ id: 2, title: "A question", attachment: null, lastOpened: 25, turns: [q("plain")] }),
      threadOf({
        id: 3,
        title: "NDA",
        attachment: { ...nda },
        lastOpened: 20,
        counted: true,
        turns: [q("summary"), q("more")],
      }),
      threadOf({
        id: 4,
        title: "Lease",
        attachment: doc("Lease.docx", ["Rent."]),
        lastOpened: 15,
        turns: [q("dates")],
      }),
      threadOf({ id: 5, title: "NDA", attachment: { ...nda }, lastOpened: 10, turns: [q("first")] }),
      threadOf({ id: 6, title: "A question", attachment: null, lastOpened: 5, turns: [q("plain again")] }),
    ];
  }

  it("reads them as one matter at the place of the newest, the oldest turns first", () => {
    const merged = mergeSameDocuments(threads());
    expect(merged.map((thread) => thread.id)).toEqual([1, 2, 4, 6]);
    const matter = merged[0] as Thread;
    expect(matter.turns.map((turn) => turn.question)).toEqual(["first", "summary", "more", "review"]);
    // The newest keeps its side and title; a count already made stays made.
    expect(matter.client?.name).toBe("Acme");
    expect(matter.lastOpened).toBe(30);
    expect(matter.counted).toBe(true);
  });

  it("leaves questions without a document apart, even with the same words", () => {
    const merged = mergeSameDocuments(threads());
    expect(merged.filter((thread) => thread.attachment === null)).toHaveLength(2);
  });

  it("changes nothing in a history with one matter per document", () => {
    const list = threads().filter((thread) => thread.id !== 3 && thread.id !== 5);
    const merged = mergeSameDocuments(list);
    expect(merged).toEqual(list);
  });
});
