import { describe, expect, it } from "vitest";
import { followUpActions, keptChangesForNote, keptRedline, SUMMARY_QUESTION } from "../../src/ask/follow_up_actions";
import type { Attachment } from "../../src/document/attachment";
import type { Thread } from "../../src/matters/threads";
import { threadOf, turnOf } from "../threads";

const nda: Attachment = {
  name: "NDA.docx",
  kind: "docx",
  paragraphs: [
    { id: "p1", text: "The term is one year." },
    { id: "p2", text: "Fees are due in 30 days." },
  ],
  pages: null,
  chars: 45,
  changed: [],
  comments: [],
  authors: [],
};

const review = { intro: "", issues: [], playbook: [], questions: [], rest: "" };
const change = (id: string, keep: boolean) => ({
  id,
  text: `${id} new`,
  reason: `why ${id}`,
  keep,
  proposed: `${id} new`,
});

describe("the document actions under an answer", () => {
  it.each<[string, Partial<Thread>, string[]]>([
    [
      "after a question on a document",
      { attachment: nda, turns: [turnOf({ answer: "A." })] },
      ["review", "summary", "keydates"],
    ],
    [
      "after a review",
      { attachment: nda, turns: [turnOf({ answer: "R.", kind: "review", review })] },
      ["summary", "keydates"],
    ],
    [
      "after a summary",
      { attachment: nda, turns: [turnOf({ answer: "S.", question: SUMMARY_QUESTION })] },
      ["review", "keydates"],
    ],
    [
      "after key dates (even none found)",
      { attachment: nda, turns: [turnOf({ answer: "D.", kind: "review", dates: [] })] },
      ["review", "summary"],
    ],
    [
      "after a redline whose changes are kept",
      { attachment: nda, turns: [turnOf({ answer: "C.", kind: "redline", changes: [change("p1", true)] })] },
      ["review", "summary", "keydates", "counsel", "client"],
    ],
    [
      "after a question that followed a kept redline",
      {
        attachment: nda,
        turns: [turnOf({ answer: "C.", kind: "redline", changes: [change("p1", true)] }), turnOf({ answer: "A." })],
      },
      ["review", "summary", "keydates", "counsel", "client"],
    ],
    [
      "after a redline whose changes were all dropped",
      { attachment: nda, turns: [turnOf({ answer: "C.", kind: "redline", changes: [change("p1", false)] })] },
      ["review", "summary", "keydates"],
    ],
    [
      "after a later redline whose changes were all dropped, though an earlier one kept some",
      {
        attachment: nda,
        turns: [
          turnOf({ answer: "C.", kind: "redline", changes: [change("p1", true)] }),
          turnOf({ answer: "D.", kind: "redline", changes: [change("p2", false)] }),
        ],
      },
      ["review", "summary", "keydates"],
    ],
    [
      "after a later redline that proposed nothing",
      {
        attachment: nda,
        turns: [
          turnOf({ answer: "C.", kind: "redline", changes: [change("p1", true)] }),
          turnOf({ answer: "Nothing to change.", kind: "redline", changes: [] }),
        ],
      },
      ["review", "summary", "keydates"],
    ],
    [
      "for pasted text",
      { attachment: { ...nda, kind: "text", name: "Pasted text" }, turns: [turnOf({ answer: "A." })] },
      [],
    ],
    ["for a question without a document", { attachment: null, turns: [turnOf({ answer: "A." })] }, []],
    ["while the answer is still coming", { attachment: nda, turns: [turnOf({ answer: "" })] }, []],
    [
      "for a stored matter whose document lost its text",
      { attachment: { ...nda, paragraphs: undefined } as unknown as Attachment, turns: [turnOf({ answer: "A." })] },
      [],
    ],
    [
      "for a stored matter whose document has no paragraphs",
      { attachment: { ...nda, paragraphs: [] }, turns: [turnOf({ answer: "A." })] },
      [],
    ],
  ])("%s", (_name, overrides, actions) => {
    expect(followUpActions(threadOf(overrides))).toEqual(actions);
  });

  it("offers nothing without a matter", () => {
    expect(followUpActions(null)).toEqual([]);
  });

  it("drafts a cover note from the latest redline's kept changes, with the document's words before them", () => {
    const thread = threadOf({
      attachment: nda,
      turns: [
        turnOf({ answer: "Old.", kind: "redline", changes: [change("p2", true)] }),
        turnOf({
          answer: "New.",
          kind: "redline",
          changes: [change("p1", true), change("p2", false), change("p9", true)],
        }),
      ],
    });
    const turn = keptRedline(thread);
    expect(turn?.answer).toBe("New.");
    expect(keptChangesForNote(thread, turn!)).toEqual([
      { para: "p1", before: "The term is one year.", after: "p1 new", reason: "why p1" },
      { para: "p9", before: "", after: "p9 new", reason: "why p9" },
    ]);
  });
});
