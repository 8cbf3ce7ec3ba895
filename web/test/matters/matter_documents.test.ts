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

describe("the same document in other white space", () => {
  it.each<[string, string[], boolean]>([
    ["a space at a paragraph's end", ["The term is one year. ", "Fees are due in 30 days."], true],
    ["a no-break space between words", ["The term is one\u00a0year.", "Fees are due in 30 days."], true],
    ["a tab and two spaces", ["The term\tis  one year.", "Fees are due in 30 days."], true],
    ["a line break inside a paragraph", ["The term is\none year.", "Fees are due in 30 days."], true],
    ["the words run together", ["The term is oneyear.", "Fees are due in 30 days."], false],
  ])("%s is the same document: %s", (_name, texts, same) => {
    expect(sameDocument(nda, doc("NDA.docx", texts))).toBe(same);
  });

  it("reads two stored matters that differ only in white space as one", () => {
    const merged = mergeSameDocuments([
      threadOf({ id: 1, attachment: doc("NDA.docx", ["The term is one year. ", "Fees are due in 30 days."]) }),
      threadOf({ id: 2, attachment: nda }),
    ]);
    expect(merged.map((thread) => thread.id)).toEqual([1]);
  });
});

describe("a merged history keeps what each matter held", () => {
  const at = (question: string, when: number | undefined) =>
    turnOf({
      question,
      answer: `${question}!`,
      ...(when === undefined ? {} : { receipt: { at: when, via: "service" as const, docs: [] } }),
    });

  it("puts the turns in the order they ran when a matter was reopened later", () => {
    // Matter 1 started first and was asked again after matter 2 ran.
    const merged = mergeSameDocuments([
      threadOf({ id: 1, attachment: nda, lastOpened: 40, turns: [at("monday", 10), at("wednesday", 30)] }),
      threadOf({ id: 2, attachment: { ...nda }, lastOpened: 20, turns: [at("tuesday", 20)] }),
    ]);
    expect(merged[0]?.turns.map((turn) => turn.question)).toEqual(["monday", "tuesday", "wednesday"]);
  });

  it("keeps the matters' order where a turn does not say when it ran", () => {
    const merged = mergeSameDocuments([
      threadOf({ id: 1, attachment: nda, lastOpened: 40, turns: [at("monday", 10), at("wednesday", undefined)] }),
      threadOf({ id: 2, attachment: { ...nda }, lastOpened: 20, turns: [at("tuesday", 20)] }),
    ]);
    expect(merged[0]?.turns.map((turn) => turn.question)).toEqual(["tuesday", "monday", "wednesday"]);
  });

  it("keeps the answers to the other side's changes an older matter made", () => {
    const answers = [{ id: "p2", answer: "rejected" as const, theirs: "Fees in 10 days.", text: "" }];
    const merged = mergeSameDocuments([
      threadOf({ id: 1, attachment: nda, lastOpened: 40 }),
      threadOf({ id: 2, attachment: { ...nda }, lastOpened: 20, answers }),
    ]);
    expect(merged[0]?.answers).toEqual(answers);
  });

  it("keeps the newest matter's own answers over an older one's", () => {
    const newer = [{ id: "p1", answer: "countered" as const, theirs: "Two years.", text: "Eighteen months." }];
    const older = [{ id: "p2", answer: "rejected" as const, theirs: "Fees in 10 days.", text: "" }];
    const merged = mergeSameDocuments([
      threadOf({ id: 1, attachment: nda, lastOpened: 40, answers: newer }),
      threadOf({ id: 2, attachment: { ...nda }, lastOpened: 20, answers: older }),
    ]);
    expect(merged[0]?.answers).toEqual(newer);
  });

  it("keeps a redline's kept changes and its made mark with its turn", () => {
    const redline = turnOf({
      question: "redline",
      kind: "redline",
      answer: "Changes.",
      changes: [{ id: "p1", text: "The term is two years.", reason: "Longer.", keep: true, proposed: "x" }],
      redlineMade: true,
    });
    const merged = mergeSameDocuments([
      threadOf({ id: 1, attachment: nda, lastOpened: 40, turns: [turnOf({ question: "later" })] }),
      threadOf({ id: 2, attachment: { ...nda }, lastOpened: 20, turns: [redline] }),
    ]);
    expect(merged[0]?.turns[0]).toBe(redline);
  });
});

describe("a history read while a request on the same document runs", () => {
  it("folds the stored turns into the running matter's own list, the running turn last", () => {
    const running = turnOf({ question: "now", answer: "" });
    const matter = threadOf({ id: 1, attachment: nda, lastOpened: 50, turns: [running] });
    const held = matter.turns;
    const merged = mergeSameDocuments([
      matter,
      threadOf({ id: 2, attachment: { ...nda }, lastOpened: 20, turns: [turnOf({ question: "before" })] }),
    ]);
    expect(merged).toEqual([matter]);
    expect(matter.turns).toBe(held);
    expect(held.map((turn) => turn.question)).toEqual(["before", "now"]);
    expect(held.at(-1)).toBe(running);
  });
});
