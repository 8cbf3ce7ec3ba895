// What the document beside the redline and changes screens marks in each
// paragraph: the layers of theirs and ours, the paragraphs marked by a set of
// kept and dropped changes, and next/previous.
import { describe, expect, it } from "vitest";
import type { ChangeRow } from "../../src/redline/core/assessment";
import {
  answeredText,
  drawnChange,
  layeredPieces,
  markKey,
  paneMarkHtml,
  redlineMarks,
  responseMarks,
  stepTo,
  type MarkPiece,
} from "../../src/redline/core/pane_marks";

// A piece written short: "=text" unchanged, "-text"/"+text" theirs,
// "x-text"/"x+text" ours, "+-text" theirs in and ours out.
function short(pieces: MarkPiece[]): string[] {
  return pieces.map(({ text, theirs, ours }) => {
    const mark = `${theirs === "deleted" ? "-" : theirs === "inserted" ? "+" : ""}${
      ours === "deleted" ? (theirs ? "-" : "x-") : ours === "inserted" ? "x+" : ""
    }`;
    return `${mark || "="}${text}`;
  });
}

// Every layer keeps every character: reading the pieces back as each side
// sees them gives the three texts.
function readBack(pieces: MarkPiece[]): { before: string; after: string; ours: string } {
  const pick = (keep: (piece: MarkPiece) => boolean) =>
    pieces
      .filter(keep)
      .map((piece) => piece.text)
      .join("");
  return {
    before: pick((piece) => piece.theirs !== "inserted" && piece.ours !== "inserted"),
    after: pick((piece) => piece.theirs !== "deleted" && piece.ours !== "inserted"),
    ours: pick((piece) => piece.theirs !== "deleted" && piece.ours !== "deleted"),
  };
}

describe("a paragraph's two layers of marks", () => {
  it.each([
    {
      name: "no change at all",
      before: "The term is one year.",
      after: "The term is one year.",
      ours: "The term is one year.",
      pieces: ["=The term is one year."],
    },
    {
      name: "our change alone (the redline)",
      before: "The term is one year.",
      after: "The term is one year.",
      ours: "The term is three years.",
      pieces: ["=The term is ", "x-one year", "x+three years", "=."],
    },
    {
      name: "their change accepted",
      before: "Fees are due in 30 days.",
      after: "Fees are due in 60 days.",
      ours: "Fees are due in 60 days.",
      pieces: ["=Fees are due in ", "-30", "+60", "= days."],
    },
    {
      name: "their change rejected: their insertion struck, their words put back",
      before: "Fees are due in 30 days.",
      after: "Fees are due in 60 days.",
      ours: "Fees are due in 30 days.",
      pieces: ["=Fees are due in ", "-30", "+-60", "x+30", "= days."],
    },
    {
      name: "a counter inside their insertion",
      before: "Notice by post.",
      after: "Notice by post or by email to the address on file.",
      ours: "Notice by post or by email to the address below.",
      pieces: ["=Notice by post", "+ or by email to the address ", "+-on file", "x+below", "=."],
    },
    {
      name: "ours beside theirs (adjacent, not overlapping)",
      before: "Each party shall pay its costs.",
      after: "Each party shall promptly pay its costs.",
      ours: "Each party shall promptly pay its own costs.",
      pieces: ["=Each party shall ", "+promptly ", "=pay its ", "x+own ", "=costs."],
    },
    {
      name: "two changes of ours in one paragraph",
      before: "New York law; one year.",
      after: "New York law; one year.",
      ours: "Delaware law; three years.",
      pieces: ["x-New York", "x+Delaware", "= law; ", "x-one year", "x+three years", "=."],
    },
    {
      name: "an empty paragraph given words",
      before: "",
      after: "",
      ours: "Added clause.",
      pieces: ["x+Added clause."],
    },
    {
      name: "a paragraph they deleted, put back by us",
      before: "Survival.",
      after: "",
      ours: "Survival.",
      pieces: ["-Survival.", "x+Survival."],
    },
    {
      name: "a paragraph emptied by us",
      before: "Old text.",
      after: "Old text.",
      ours: "",
      pieces: ["x-Old text."],
    },
  ])("$name", ({ before, after, ours, pieces }) => {
    const layered = layeredPieces(before, after, ours);
    expect(short(layered)).toEqual(pieces);
    expect(readBack(layered)).toEqual({ before, after, ours });
  });

  it("keeps every character of long rewritten paragraphs, past the diff's size limit too", () => {
    const words = (n: number, tag: string) => Array.from({ length: n }, (_, i) => (i % 5 ? `w${i}` : tag)).join(" ");
    for (const [before, after, ours] of [
      [words(40, "a"), words(41, "b"), words(39, "c")],
      [words(700, "a"), words(700, "b"), words(700, "c")],
    ] as const) {
      expect(readBack(layeredPieces(before, after, ours))).toEqual({ before, after, ours });
    }
  });
});

describe("a paragraph's marks as markup", () => {
  it.each([
    {
      name: "markup characters in the document stay words",
      mark: { before: "a <b> & c", after: "a <b> & c", ours: 'a <img src=x onerror="go()"> & c' },
      markup: 'a &lt;<del class="by-us">b</del><ins class="by-us">img src=x onerror=&quot;go()&quot;</ins>&gt; &amp; c',
    },
    {
      name: "their insertion struck by us nests our deletion in it",
      mark: { before: "in 30 days", after: "in 60 days", ours: "in 30 days" },
      markup:
        'in <del class="by-them">30</del><ins class="by-them"><del class="by-us">60</del></ins><ins class="by-us">30</ins> days',
    },
  ])("$name", ({ mark, markup }) => {
    expect(paneMarkHtml({ id: "p1", state: "answered", ...mark }).html).toBe(markup);
  });
});

const paragraphs = [
  { id: "p1", text: "The term is one year." },
  { id: "p2", text: "Fees are due in 30 days." },
  { id: "p3", text: "" },
];

describe("which paragraphs our redline marks", () => {
  it.each([
    {
      name: "a kept change marks its paragraph; a dropped one leaves it as it is",
      changes: [
        { id: "p1", text: "The term is three years.", keep: true },
        { id: "p2", text: "Fees are due in 60 days.", keep: false },
      ],
      marks: [
        { id: "p1", state: "kept", ours: "The term is three years." },
        { id: "p2", state: "dropped", ours: "Fees are due in 30 days." },
      ],
      missing: [],
    },
    {
      name: "a change on a paragraph the document no longer has",
      changes: [
        { id: "p9", text: "Gone.", keep: true },
        { id: "p9", text: "Gone again.", keep: false },
      ],
      marks: [],
      missing: ["p9"],
    },
    {
      name: "two changes on one paragraph: the last kept is drawn, a dropped one never hides a kept one",
      changes: [
        { id: "p1", text: "First.", keep: true },
        { id: "p1", text: "Second.", keep: true },
        { id: "p1", text: "Third, dropped.", keep: false },
      ],
      marks: [{ id: "p1", state: "kept", ours: "Second." }],
      missing: [],
    },
    {
      name: "an empty paragraph given words",
      changes: [{ id: "p3", text: "Added clause.", keep: true }],
      marks: [{ id: "p3", state: "kept", ours: "Added clause." }],
      missing: [],
    },
  ] as const)("$name", ({ changes, marks, missing }) => {
    const drawn = redlineMarks(paragraphs, changes);
    expect(drawn.marks.map(({ id, state, ours }) => ({ id, state, ours }))).toEqual(marks);
    expect(drawn.missing).toEqual(missing);
    for (const mark of drawn.marks) {
      const text = paragraphs.find((paragraph) => paragraph.id === mark.id)?.text;
      expect([mark.before, mark.after]).toEqual([text, text]);
    }
  });
});

function row(decision: ChangeRow["decision"], counter = ""): ChangeRow {
  return {
    id: "p2",
    before: "Fees are due in 30 days. ",
    after: "Fees are due in 60 days.",
    comments: [],
    decision,
    counter,
    touched: true,
  };
}

describe("our answers on their changes", () => {
  it.each([
    {
      name: "accepted: theirs as it stands",
      row: row("accept", "ignored"),
      ours: "Fees are due in 60 days.",
      state: "theirs",
    },
    {
      name: "rejected: their text before, trimmed as the file writes it",
      row: row("reject"),
      ours: "Fees are due in 30 days.",
      state: "answered",
    },
    {
      name: "countered",
      row: row("counter", " Fees are due in 45 days. "),
      ours: "Fees are due in 45 days.",
      state: "answered",
    },
    {
      name: "countered with the box emptied: their text",
      row: row("counter", ""),
      ours: "Fees are due in 60 days.",
      state: "theirs",
    },
  ])("$name", ({ row, ours, state }) => {
    expect(answeredText(row)).toBe(ours);
    const { marks } = responseMarks(paragraphs, [row]);
    expect(marks.map((mark) => [mark.state, mark.ours])).toEqual([[state, ours]]);
  });

  it("lists a row whose paragraph the document does not have, and marks nothing for it", () => {
    expect(responseMarks(paragraphs, [{ ...row("reject"), id: "p40" }])).toEqual({ marks: [], missing: ["p40"] });
  });

  it("keys a drawing by everything it shows", () => {
    const base = { id: "p1", state: "kept" as const, before: "a", after: "a", ours: "b" };
    const keys = new Set(
      [
        base,
        { ...base, state: "dropped" as const },
        { ...base, before: "ab" },
        { ...base, after: "ab" },
        { ...base, ours: "bb" },
      ].map(markKey),
    );
    expect(keys.size).toBe(5);
  });
});

describe("next and previous change", () => {
  it.each([
    { count: 0, current: -1, step: 1, to: -1 },
    { count: 3, current: -1, step: 1, to: 0 },
    { count: 3, current: -1, step: -1, to: 2 },
    { count: 3, current: 0, step: 1, to: 1 },
    { count: 3, current: 2, step: 1, to: 2 },
    { count: 3, current: 0, step: -1, to: 0 },
    // The list got shorter since the user stood on a card.
    { count: 2, current: 5, step: 1, to: 0 },
  ] as const)("from $current of $count by $step lands on $to", ({ count, current, step, to }) => {
    expect(stepTo(count, current, step)).toBe(to);
  });
});

describe("the card of a paragraph's drawing", () => {
  it.each([
    { name: "the only change", changes: [{ id: "p1", keep: true }], id: "p1", index: 0 },
    {
      name: "the last kept of two",
      changes: [
        { id: "p1", keep: true },
        { id: "p1", keep: true },
      ],
      id: "p1",
      index: 1,
    },
    {
      name: "a kept one over a later dropped one",
      changes: [
        { id: "p1", keep: true },
        { id: "p1", keep: false },
      ],
      id: "p1",
      index: 0,
    },
    {
      name: "the first when all are dropped",
      changes: [
        { id: "p2", keep: false },
        { id: "p1", keep: false },
        { id: "p1", keep: false },
      ],
      id: "p1",
      index: 1,
    },
    { name: "none for a paragraph without a change", changes: [{ id: "p1", keep: true }], id: "p2", index: -1 },
  ])("$name", ({ changes, id, index }) => {
    expect(drawnChange(changes, id)).toBe(index);
  });
});
