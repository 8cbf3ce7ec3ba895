// @vitest-environment jsdom
// The redline's rules that need no screen: reading the counsel's replies,
// merging proposals, the display diff, labels, file names and the texts
// that announce a proposal.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { mergeTopicProposal, redlineAnswer, redlineInstruction } from "../../src/ask/redline_request";
import type { Thread } from "../../src/matters/threads";
import { applySuggestions, parseAssessment, rowsText, type ChangeRow } from "../../src/redline/core/assessment";
import { buildChangesState, changesSummary } from "../../src/redline/screen/changes_screen";
import { answerCounts, responseEdits } from "../../src/redline/core/answers";
import {
  DIFF_CELL_LIMIT,
  diffPieces,
  diffTokens,
  displayDiffHtml,
  paragraphLabel,
} from "../../src/redline/core/display_diff";
import { leaveAloneText, mergeProposals, parseProposalReply } from "../../src/redline/core/proposals";
import { cleanCopyArgs, redlineFileName, revisionDate } from "../../src/redline/core/redline_file";
import { parseRewordReply, REWORD_FAILED } from "../../src/redline/core/reword";
import { threadOf, turnOf } from "../threads";

const known = new Set(["p1", "p2", "p3"]);

describe("reading a proposal reply", () => {
  const p1 = (text: string, reason = "") => [{ id: "p1", text, reason }];
  it.each([
    [
      "a fenced reply",
      '```json\n{"changes":[{"id":"p1","text":" New one. ","reason":" Clearer. "}]}\n```',
      [{ id: "p1", text: "New one.", reason: "Clearer." }],
    ],
    ["an upper-case fence", '```JSON\n{"changes":[{"id":"p1","text":"x"}]}\n```', p1("x")],
    ["a tilde fence", '~~~\n{"changes":[{"id":"p1","text":"x"}]}\n~~~', p1("x")],
    ["a fence never closed", '```json\n{"changes":[{"id":"p1","text":"x"}]}', p1("x")],
    [
      "an id the document does not have",
      '{"changes":[{"id":"p9","text":"x"},{"id":"p2","text":"y"}]}',
      [{ id: "p2", text: "y", reason: "" }],
    ],
    ["a number for an id", '{"changes":[{"id":1,"text":"x"}]}', p1("x")],
    ["an upper-case id", '{"changes":[{"id":"P1","text":"x"}]}', p1("x")],
    ["a bracketed id", '{"changes":[{"id":"[p1]","text":"x"}]}', p1("x")],
    ["a pilcrow id", '{"changes":[{"id":"¶1","text":"x"}]}', p1("x")],
    ["a spaced id", '{"changes":[{"id":"p 1","text":"x"}]}', p1("x")],
    ["a digits-only id", '{"changes":[{"id":"1","text":"x"}]}', p1("x")],
    ["one change where a list was asked", '{"changes":{"id":"p1","text":"x"}}', p1("x")],
    ["a bare list", '[{"id":"p1","text":"x"}]', p1("x")],
    ["one bare change", '{"id":"p1","text":"x"}', p1("x")],
    [
      "a reason that is not a string",
      '{"changes":[{"id":"p1","text":"x","reason":3}]}',
      [{ id: "p1", text: "x", reason: "" }],
    ],
    [
      "a topic cut at 60 characters",
      `{"changes":[{"id":"p1","text":"x","topic":" ${"T".repeat(70)} "}]}`,
      [{ id: "p1", text: "x", reason: "", topic: "T".repeat(60) }],
    ],
    [
      "prose around the object",
      'Here you go: {"changes":[{"id":"p3","text":"z"}]} Hope it helps.',
      [{ id: "p3", text: "z", reason: "" }],
    ],
    ["a closing sentence with braces", '{"changes":[{"id":"p1","text":"x"}]}\nI left {the rest} alone.', p1("x")],
    ["a citation in the prose before it", 'I changed [p1] only: {"changes":[{"id":"p1","text":"x"}]}', p1("x")],
    ["trailing commas", '{"changes":[{"id":"p1","text":"x",},],}', p1("x")],
    ["comments", '{\n// the cap\n"changes":[/* one */{"id":"p1","text":"x"}]}', p1("x")],
    ["the object sent twice", '{"changes":[{"id":"p1","text":"x"}]}\n{"changes":[{"id":"p1","text":"y"}]}', p1("x")],
    ["a raw line break inside a string", '{"changes":[{"id":"p1","text":"one\ntwo"}]}', p1("one\ntwo")],
    ["upper-case keys", '{"Changes":[{"ID":"p1","Text":"x"}]}', p1("x")],
    [
      "an empty text, not said to be a removal",
      '{"changes":[{"id":"p1","text":""},{"id":"p2","text":"y"}]}',
      [{ id: "p2", text: "y", reason: "" }],
    ],
    ["an empty text said to be a removal", '{"changes":[{"id":"p1","text":"","action":"Delete"}]}', p1("")],
    [
      "an echoed id in front of the text",
      '{"changes":[{"id":"p1","text":"[p1] The cap is $1m."}]}',
      p1("The cap is $1m."),
    ],
    ["an echoed pilcrow in front of the text", '{"changes":[{"id":"p1","text":"¶1: The cap."}]}', p1("The cap.")],
    [
      "another paragraph's id in front of the text",
      '{"changes":[{"id":"p1","text":"[p2] The cap."}]}',
      p1("[p2] The cap."),
    ],
    ["bold markers", '{"changes":[{"id":"p1","text":"**The cap** is $1m."}]}', p1("The cap is $1m.")],
    ["a text wrapped in emphasis", '{"changes":[{"id":"p1","text":"*The cap is $1m.*"}]}', p1("The cap is $1m.")],
    ["a blank to fill in", '{"changes":[{"id":"p1","text":"Signed: ________"}]}', p1("Signed: ________")],
  ])("%s", (_name, reply, changes) => {
    expect(parseProposalReply(reply, known)?.changes).toEqual(changes);
  });

  it.each([
    ["no braces at all", "I would change nothing."],
    ["JSON that does not parse", '{"changes":[{"id":"p1" "text":"x"}]}'],
    ["an answer cut off inside the object", '{"changes":[{"id":"p1","text":"x"},{"id":"p2","text":"The Supplier sh'],
    ["only a citation list", "See [p1] and [2]."],
    ["an empty answer", ""],
    ["a text that is not a string", '{"changes":[{"id":"p1","text":["x"]}]}'],
    ["every change naming a paragraph this part lacks", 'I changed [p1]: {"changes":[{"id":"p9","text":"x"}]}'],
    ["every change without a text", '{"changes":[{"id":"p1","text":""},{"id":"p2"}]}'],
  ])("reads %s as unreadable, never as no changes", (_name, reply) => {
    expect(parseProposalReply(reply, known)).toBeNull();
  });

  it("keeps left-alone topics that name one, with an empty why when none is given", () => {
    const reply =
      '{"changes":[],"left_alone":[{"topic":" Governing law ","why":" You usually keep it. "},{"topic":"Term"},{"why":"no topic"}]}';
    expect(parseProposalReply(reply, known)?.leftAlone).toEqual([
      { topic: "Governing law", why: "You usually keep it." },
      { topic: "Term", why: "" },
    ]);
  });

  it("reads a huge list whole, and merges it once per paragraph", () => {
    const ids = new Set(Array.from({ length: 20000 }, (_, i) => `p${i + 1}`));
    const list = [...ids].map((id) => ({ id, text: `New ${id}.` }));
    const reply = JSON.stringify({ changes: [...list, ...list] });
    const parsed = parseProposalReply(reply, ids);
    expect(parsed?.changes).toHaveLength(40000);
    const merged = mergeProposals(
      [...ids].map((id) => ({ id, text: "Old." })),
      parsed ? [parsed] : [],
    );
    expect(merged.changes).toHaveLength(20000);
  });

  it("reads the nothing-to-change answer as whole and empty", () => {
    expect(parseProposalReply('{"changes":[],"left_alone":[]}', known)).toEqual({ changes: [], leftAlone: [] });
  });
});

describe("merging the sections' proposals", () => {
  const paragraphs = [
    { id: "p1", text: "First clause. " },
    { id: "p2", text: "Second clause." },
    { id: "p3", text: "Third clause." },
  ];

  it("keeps the first proposal for a paragraph, drops unchanged texts and orders by the document", () => {
    const merged = mergeProposals(paragraphs, [
      {
        changes: [
          { id: "p3", text: "Third, changed.", reason: "a" },
          { id: "p1", text: "First clause.", reason: "same text" },
        ],
        leftAlone: [],
      },
      {
        changes: [
          { id: "p3", text: "Third, again.", reason: "b" },
          { id: "p2", text: "Second, changed.", reason: "c", topic: "Fees" },
        ],
        leftAlone: [],
      },
    ]);
    expect(merged.changes).toEqual([
      {
        id: "p2",
        text: "Second, changed.",
        reason: "c",
        topic: "Fees",
        keep: true,
        proposed: "Second, changed.",
        proposedReason: "c",
      },
      { id: "p3", text: "Third, changed.", reason: "a", keep: true, proposed: "Third, changed.", proposedReason: "a" },
    ]);
  });

  it("lists a left-alone topic once whatever its case", () => {
    const merged = mergeProposals(paragraphs, [
      { changes: [], leftAlone: [{ topic: "Governing law", why: "first" }] },
      {
        changes: [],
        leftAlone: [
          { topic: "governing LAW", why: "second" },
          { topic: "Term", why: "" },
        ],
      },
    ]);
    expect(merged.leftAlone).toEqual([
      { topic: "Governing law", why: "first" },
      { topic: "Term", why: "" },
    ]);
  });

  it("says nothing of topics to leave alone when there are none", () => {
    expect(leaveAloneText([])).toBe("");
    expect(leaveAloneText(["Term", "Fees"])).toBe(
      '\n\nLeave alone (the attorney usually turns these down; don\'t change them, list them in "left_alone" if you would have): Term; Fees. Never leave alone a missing protection that would expose the client to serious harm.',
    );
  });
});

describe("the display diff", () => {
  it.each([
    ["a changed word", "pay within 30 days", "pay within 45 days", "pay within <del>30</del><ins>45</ins> days"],
    [
      "an added sentence",
      "Fees are due.",
      "Fees are due. Interest accrues.",
      "Fees are due.<ins> Interest accrues.</ins>",
    ],
    ["a deleted paragraph", "Gone now.", "", "<del>Gone now.</del>"],
    ["a new paragraph", "", "New text.", "<ins>New text.</ins>"],
    ["identical texts", "Same.", "Same.", "Same."],
    ["markup in the text is escaped", "a <b> & c", "a <i> & c", "a &lt;<del>b</del><ins>i</ins>&gt; &amp; c"],
    ["deletion comes first on a tie", "cat", "dog", "<del>cat</del><ins>dog</ins>"],
    ["a leading word that comes back later", "the term the end", "the end", "the <del>term the </del>end"],
  ])("%s", (_name, before, after, expected) => {
    expect(displayDiffHtml(before, after).html).toBe(expected);
  });

  it("shows the whole paragraph replaced beyond the size limit", () => {
    const words = (n: number, word: string) => Array.from({ length: n }, () => word).join(" ");
    // 2n - 1 tokens each (words and the spaces between them).
    const before = words(251, "a");
    const after = `${words(250, "a")} b`;
    expect(501 * 501).toBeGreaterThan(DIFF_CELL_LIMIT);
    expect(diffPieces(before, after)).toEqual([
      { kind: "deleted", text: before },
      { kind: "inserted", text: after },
    ]);
    const small = words(200, "a");
    expect(diffPieces(small, `${small} b`)).toEqual([
      { kind: "same", text: small },
      { kind: "inserted", text: " b" },
    ]);
  });
});

// The table the native writers' tests run too: the screen must show the
// same deletions and insertions the Word file will carry.
const granularity = JSON.parse(
  readFileSync(resolve(import.meta.dirname, "../../../native/tests/docx/fixtures/granularity.json"), "utf8"),
) as { name: string; original: string; revised: string; deleted: string[]; inserted: string[] }[];

describe("the display diff reads like the Word file", () => {
  it.each(granularity.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    const pieces = diffPieces(c.original, c.revised);
    expect(pieces.filter((p) => p.kind === "deleted").map((p) => p.text)).toEqual(c.deleted);
    expect(pieces.filter((p) => p.kind === "inserted").map((p) => p.text)).toEqual(c.inserted);
    expect(
      pieces
        .filter((p) => p.kind !== "inserted")
        .map((p) => p.text)
        .join(""),
    ).toBe(c.original);
    expect(
      pieces
        .filter((p) => p.kind !== "deleted")
        .map((p) => p.text)
        .join(""),
    ).toBe(c.revised);
  });

  it("rebuilds both texts and merges across white space on random input", () => {
    let seed = 20261215;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const vocabulary = ["a", "b", "party", ",", ".", "(", " ", "  ", "\u00a0", "1,000", "don't", "\u{1F600}"];
    const text = () =>
      Array.from(
        { length: Math.floor(random() * 20) },
        () => vocabulary[Math.floor(random() * vocabulary.length)],
      ).join("");
    for (let round = 0; round < 2000; round++) {
      const [before, after] = [text(), text()];
      const pieces = diffPieces(before, after);
      expect(
        pieces
          .filter((p) => p.kind !== "inserted")
          .map((p) => p.text)
          .join(""),
      ).toBe(before);
      expect(
        pieces
          .filter((p) => p.kind !== "deleted")
          .map((p) => p.text)
          .join(""),
      ).toBe(after);
      pieces.forEach((piece, i) => {
        expect(piece.text).not.toBe("");
        if (i > 0) expect(piece.kind).not.toBe(pieces[i - 1]?.kind);
        if (piece.kind === "deleted") expect(pieces[i - 1]?.kind).not.toBe("inserted");
        if (piece.kind === "same" && i > 0 && i < pieces.length - 1) expect(piece.text.trim()).not.toBe("");
      });
    }
  });

  it.each([
    ["shall,", ["shall", ","]],
    ["(a)", ["(", "a", ")"]],
    ["Party's don't", ["Party's", " ", "don't"]],
    ["Parties' rights", ["Parties", "'", " ", "rights"]],
    ["forty-five non\u2011exclusive", ["forty-five", " ", "non\u2011exclusive"]],
    ["a--b", ["a", "-", "-", "b"]],
    ["US$1,000,000.", ["US", "$", "1,000,000", "."]],
    ["clause 2.3.", ["clause", " ", "2.3", "."]],
    ["1,a", ["1", ",", "a"]],
    ["\u201cTerm\u201d \u2014 \u00a7 4", ["\u201c", "Term", "\u201d", " ", "\u2014", " ", "\u00a7", " ", "4"]],
    ["a\u00a0b\u3000c\u0085d", ["a", "\u00a0", "b", "\u3000", "c", "\u0085", "d"]],
    ["\ufeffx", ["\ufeffx"]],
    ["\u{1F600}-\u{1F600}", ["\u{1F600}-\u{1F600}"]],
    ["a-", ["a", "-"]],
    ["\u5951\u7d04\u3002", ["\u5951", "\u7d04", "\u3002"]],
    [
      "\u30b5\u30fc\u30d3\u30b9\u3092 Ltd\u793e",
      ["\u30b5", "\u30fc", "\u30d3", "\u30b9", "\u3092", " ", "Ltd", "\u793e"],
    ],
    ["\u{20000}\u{20001}", ["\u{20000}", "\u{20001}"]],
    ["\ud55c\uad6d\uc5b4 \ub2e8\uc5b4", ["\ud55c\uad6d\uc5b4", " ", "\ub2e8\uc5b4"]],
  ])("cuts %j as the native diff does", (text, expected) => {
    expect(diffTokens(text)).toEqual(expected);
  });
});

describe("paragraph labels", () => {
  it.each([
    ["pg3-p12", "p. 3 ¶12"],
    ["p7", "¶7"],
    ["pg10-p1", "p. 10 ¶1"],
  ])("%s reads %s", (id, label) => {
    expect(paragraphLabel(id)).toBe(label);
  });
});

describe("reading an assessment reply", () => {
  it("fills in defaults, turns an empty counter into a refusal and lets a later entry win", () => {
    const reply = JSON.stringify({
      changes: [
        { id: "p1", effect: "hurts", why: " Cuts the cap. ", suggest: "reject" },
        { id: "p2", effect: "odd", suggest: "counter", counter: "  " },
        { id: "p3", suggest: "counter", counter: " Middle ground. " },
        { id: 4, suggest: "reject" },
        { id: "p5", effect: "helps" },
        { id: "p5", effect: "neutral", suggest: "maybe" },
      ],
    });
    const suggestions = parseAssessment(`Sure:\n${reply}`);
    expect(Object.fromEntries(suggestions ?? [])).toEqual({
      p1: { effect: "hurts", why: "Cuts the cap.", suggest: "reject", counter: "" },
      p2: { effect: "neutral", why: "", suggest: "reject", counter: "" },
      p3: { effect: "neutral", why: "", suggest: "counter", counter: "Middle ground." },
      // A bare number names the paragraph.
      p4: { effect: "neutral", why: "", suggest: "reject", counter: "" },
      p5: { effect: "neutral", why: "", suggest: "accept", counter: "" },
    });
  });

  it.each(["no json here", "{broken", ""])("reads %j as unreadable", (reply) => {
    expect(parseAssessment(reply)).toBeNull();
  });

  it("gives no suggestions for a wrapper whose changes are not a list", () => {
    expect(parseAssessment('{"changes":"none"}')?.size).toBe(0);
  });

  it.each([
    ["Reject", "hurts", "reject", "hurts"],
    ["REJECT", "HURTS", "reject", "hurts"],
    [" reject ", " Hurts.", "reject", "hurts"],
    ["Counter", "Helps", "counter", "helps"],
    ["counter-proposal", "neutral", "counter", "neutral"],
    ["Decline", "harmful", "reject", "hurts"],
    ["Accept", "NEUTRAL", "accept", "neutral"],
  ])("reads the verdict %j with the effect %j, in any case and spacing", (suggest, effect, decision, shown) => {
    const reply = JSON.stringify({ changes: [{ id: "p1", effect, suggest, counter: "Middle." }] });
    expect(parseAssessment(reply)?.get("p1")).toMatchObject({ suggest: decision, effect: shown });
  });

  it.each([
    ["a fenced bare list", '```json\n[{"id":"P1","suggest":"reject"}]\n```'],
    ["a bracketed id, trailing comma", '{"changes":[{"id":"[p1]","suggest":"reject",}]}'],
  ])("reads %s", (_name, reply) => {
    expect(parseAssessment(reply)?.get("p1")?.suggest).toBe("reject");
  });

  // A counter goes into the Word file as the paragraph's text, cleaned as a
  // proposed change is.
  it.each([
    ["an echoed id", "[p1] Fees are due in 45 days.", "Fees are due in 45 days."],
    ["bold markers", "Fees are due in **45 days**.", "Fees are due in 45 days."],
    ["a text wrapped in emphasis", "_Fees are due in 45 days._", "Fees are due in 45 days."],
    ["a blank to fill in", "Fees are due in ____ days.", "Fees are due in ____ days."],
  ])("takes %s off a counter-proposal", (_name, counter, clean) => {
    const reply = JSON.stringify({ changes: [{ id: "p1", suggest: "counter", counter }] });
    expect(parseAssessment(reply)?.get("p1")?.counter).toBe(clean);
  });

  // Once the user has asked for a response, the answers are theirs alone.
  it.each([
    ["before the user asked for a response", true, { decision: "counter", counter: "e", effect: "neutral" }],
    ["after the user asked for a response", false, { decision: "accept", counter: "", effect: "neutral" }],
  ] as const)(
    "leaves the answers the user already chose, and fills the others only %s",
    (_name, fillAnswers, untouched) => {
      const rows: ChangeRow[] = [
        { id: "p1", before: "a", after: "b", comments: [], decision: "accept", counter: "", touched: true },
        { id: "p2", before: "c", after: "d", comments: [], decision: "accept", counter: "", touched: false },
      ];
      applySuggestions(
        rows,
        parseAssessment(
          '{"changes":[{"id":"p1","effect":"hurts","why":"x","suggest":"reject"},{"id":"p2","suggest":"counter","counter":"e"}]}',
        ) ?? new Map(),
        fillAnswers,
      );
      expect(rows.map(({ decision, counter, effect }) => ({ decision, counter, effect }))).toEqual([
        { decision: "accept", counter: "", effect: "hurts" },
        untouched,
      ]);
    },
  );
});

describe("the changes screen's rows", () => {
  const state = buildChangesState({
    name: "NDA.docx",
    paragraphs: [],
    changed: [
      { id: "p2", before: "Old term.", after: "New term." },
      { id: "p4", before: "", after: "Added clause." },
      { id: "p6", before: "Removed clause.", after: "" },
    ],
    comments: [
      { paragraph: "p2", author: "Ann", text: "Shorter." },
      { paragraph: "p2", author: "", text: "Also this." },
      { paragraph: "p3", author: "Bo", text: "On an unchanged paragraph." },
      { paragraph: null, author: "Bo", text: "Overall." },
    ],
    authors: ["Ann", "Bo", "Cy"],
    originalB64: null,
    client: null,
    context: "",
    back: () => {},
  });

  it("puts each comment under its change, or among the general ones", () => {
    expect(state.rows.map((row) => row.comments.map((comment) => comment.text))).toEqual([
      ["Shorter.", "Also this."],
      [],
      [],
    ]);
    expect(state.generalComments.map((comment) => comment.text)).toEqual(["On an unchanged paragraph.", "Overall."]);
  });

  it("sends each row with its texts and comments", () => {
    expect(rowsText(state.rows)).toBe(
      [
        "[p2]\nBEFORE: Old term.\nAFTER: New term.\nCOMMENT: Shorter. / Also this.",
        "[p4]\nBEFORE: (new paragraph)\nAFTER: Added clause.",
        "[p6]\nBEFORE: Removed clause.\nAFTER: (paragraph deleted)",
      ].join("\n\n"),
    );
  });

  it("summarises the changes, comments and first two authors", () => {
    expect(changesSummary(state)).toBe(
      "3 changes and 4 comments from Ann and Bo. Checking what each one means for your client…",
    );
    expect(
      changesSummary({ ...state, rows: state.rows.slice(0, 1), generalComments: [], authors: [], assessed: "failed" }),
    ).toBe(
      "1 change and 2 comments. Nothing was assessed, so none is filled in: choose Accept, Reject or Counter for each.",
    );
  });

  it("turns every answer other than accept into a change of ours", () => {
    const rows: ChangeRow[] = [
      { id: "p1", before: " Old. ", after: "New.", comments: [], decision: "reject", counter: "", touched: true },
      { id: "p2", before: "a", after: " Theirs. ", comments: [], decision: "counter", counter: "", touched: true },
      { id: "p3", before: "a", after: "b", comments: [], decision: "counter", counter: " Ours. ", touched: true },
      { id: "p4", before: "a", after: "b", comments: [], decision: "accept", counter: "x", touched: true },
    ];
    expect(answerCounts(rows)).toEqual({ accepted: 1, rejected: 1, countered: 2, undecided: 0 });
    expect(responseEdits(rows, false)).toEqual([
      { id: "p1", text: "Old.", reason: "We can't accept this change." },
      { id: "p2", text: "Theirs.", reason: "Our proposed wording." },
      { id: "p3", text: "Ours.", reason: "Our proposed wording." },
    ]);
  });
});

describe("the Word file's name, date and clean copy", () => {
  it.each([
    ["Mutual NDA.docx", "Kestrium redline", "Mutual NDA — Kestrium redline.docx"],
    ["Acme/Beta: MSA (v2).docx", "Kestrium response", "Acme Beta  MSA (v2) — Kestrium response.docx"],
    [".docx", "Kestrium redline", "Kestrium answer — Kestrium redline.docx"],
    [`${"L".repeat(80)}.pdf`, "Kestrium redline", `${"L".repeat(60)} — Kestrium redline.docx`],
  ])("%s with %s", (name, label, expected) => {
    expect(redlineFileName(name, label)).toBe(expected);
  });

  it("dates the revision to the second", () => {
    expect(revisionDate(new Date(Date.UTC(2026, 11, 15, 9, 5, 7, 654)))).toBe("2026-12-15T09:05:07Z");
  });

  it("writes every paragraph in a clean copy, changed ones with their notes", () => {
    const paragraphs = [
      { id: "pg1-p1", text: "One." },
      { id: "pg1-p2", text: "Two." },
      { id: "pg2-p1", text: "Three." },
    ];
    expect(
      cleanCopyArgs(
        paragraphs,
        [
          { id: "pg1-p2", text: "Two, changed.", reason: "" },
          { id: "pg2-p1", text: "Three, changed.", reason: "Why." },
        ],
        "D",
      ),
    ).toEqual({
      original: ["One.", "Two.", "Three."],
      revised: ["One.", "Two, changed.", "Three, changed."],
      comments: [null, null, "Why."],
      date: "D",
    });
  });
});

describe("rewording replies", () => {
  it.each([
    ['{"text":" Softer. ","reason":" Kinder. "}', { text: "Softer.", reason: "Kinder." }],
    ['Here: {"text":"Firmer."} done', { text: "Firmer.", reason: "" }],
  ])("reads %j", (reply, expected) => {
    expect(parseRewordReply(reply)).toEqual(expected);
  });

  it.each(['{"text":"  "}', '{"reason":"x"}', '{"text":3}'])("refuses %j with the plain message", (reply) => {
    expect(() => parseRewordReply(reply)).toThrow(REWORD_FAILED);
  });

  it.each([
    ["prose only", "Either paragraph would do; I suggest keeping it."],
    ["an unclosed object", '{"text":"The Supplier shall'],
    ["an empty answer", ""],
  ])("fails %s with the plain message, never the parser's words", (_name, reply) => {
    expect(() => parseRewordReply(reply)).toThrow(REWORD_FAILED);
  });

  it.each([
    ['```JSON\n{"text":"Softer.",}\n```', { text: "Softer.", reason: "" }],
    ['{"Text":"**Softer.**","Reason":"Kinder."}', { text: "Softer.", reason: "Kinder." }],
  ])("recovers %j", (reply, expected) => {
    expect(parseRewordReply(reply)).toEqual(expected);
  });
});

describe("the redline road's texts", () => {
  const thread = (turns: Thread["turns"]): Thread =>
    threadOf({
      title: "NDA",
      attachment: {
        name: "NDA.docx",
        kind: "docx",
        paragraphs: ["p1", "p2", "p3"].map((id) => ({ id, text: id })),
        pages: null,
        chars: 6,
      },
      turns,
    });
  const standing = { partyAndState: "\n\nI represent Acme.", checklist: "\n\nChecklist.", writingStyle: "" };
  const turn = (kind: string, answer: string, extra: Partial<Thread["turns"][number]> = {}) =>
    turnOf({ kind, answer, ...extra });

  it.each([
    [
      "the typed text",
      thread([turn("redline", "")]),
      "Cap liability.",
      {},
      "Cap liability.\n\nI represent Acme.\n\nChecklist.",
    ],
    [
      "the default",
      thread([turn("redline", "")]),
      "  ",
      {},
      "Propose the changes an attorney protecting my client would make.\n\nI represent Acme.\n\nChecklist.",
    ],
    [
      "the latest earlier structured review, parsed or not, and no task's answer",
      thread([
        turn("review", "Old review.", { review: null }),
        turn("review", "Newer review.", { review: null }),
        turn("review", "Key dates table.", { dates: [] }),
        turn("ask", "Summary."),
        turn("redline", ""),
      ]),
      "",
      {},
      "Propose the changes an attorney protecting my client would make.\n\nAddress the issues in this review of the document:\nNewer review.\n\nI represent Acme.\n\nChecklist.",
    ],
    [
      "no review when only tasks came before",
      thread([
        turn("review", "Key dates table.", { dates: [] }),
        turn("ask", "## Nothing to fix"),
        turn("redline", ""),
      ]),
      "",
      {},
      "Propose the changes an attorney protecting my client would make.\n\nI represent Acme.\n\nChecklist.",
    ],
    [
      "one topic",
      thread([turn("review", "R."), turn("redline", "")]),
      "Add it",
      { onlyTopic: "Term" },
      "Propose changes ONLY for this topic: Term. Protect my client.\n\nI represent Acme.\n\nChecklist.",
    ],
  ])("asks with %s", (_name, t, text, options, expected) => {
    expect(redlineInstruction(t, text, options, standing)).toBe(expected);
  });

  it.each([
    [0, [], "No other changes were needed for that request."],
    [
      1,
      [],
      "I've prepared **1 proposed change**. Review them, keep the ones you want, and I'll make a Word redline with tracked changes and a margin note explaining each one.",
    ],
    [
      3,
      [{ topic: "Term", why: "" }],
      "I've prepared **3 proposed changes**. Review them, keep the ones you want, and I'll make a Word redline with tracked changes and a margin note explaining each one.\n\nI left one topic alone because you usually turn it down: Term.",
    ],
    [
      0,
      [
        { topic: "Term", why: "" },
        { topic: "Fees", why: "" },
      ],
      "No other changes were needed for that request.\n\nI left 2 topics alone because you usually turn them down: Term, Fees.",
    ],
  ])("announces %i changes with %j left alone", (count, leftAlone, expected) => {
    expect(redlineAnswer(count, leftAlone)).toBe(expected);
  });

  it("adds a topic's changes to the earlier proposal without touching what the user kept or edited", () => {
    const earlierChanges = [{ id: "p3", text: "Edited by me.", reason: "r", keep: false, proposed: "Counsel's." }];
    const t = thread([
      turn("redline", "a", {
        changes: earlierChanges,
        leftAlone: [
          { topic: "term", why: "" },
          { topic: "Fees", why: "" },
        ],
      }),
      turn("redline", ""),
    ]);
    const merged = mergeTopicProposal(t, "Term", {
      changes: [
        { id: "p3", text: "Other.", reason: "", keep: true, proposed: "Other." },
        { id: "p1", text: "New term.", reason: "", keep: true, proposed: "New term." },
      ],
      leftAlone: [],
    });
    expect(merged.changes.map((change) => [change.id, change.text, change.keep])).toEqual([
      ["p1", "New term.", true],
      ["p3", "Edited by me.", false],
    ]);
    expect(merged.leftAlone).toEqual([{ topic: "Fees", why: "" }]);
  });
});
