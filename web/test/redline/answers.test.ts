// @vitest-environment jsdom
// The answers to the other side's changes: none is conceded by default, and
// what is made of them says what was left unanswered.
import { describe, expect, it } from "vitest";
import {
  UNANSWERED_NOTE,
  assessedCount,
  assessmentStatus,
  offerLabel,
  responseEdits,
  responseOffer,
} from "../../src/redline/core/answers";
import { applySuggestions, parseAssessment, type Answer, type ChangeRow } from "../../src/redline/core/assessment";
import { buildChangesState } from "../../src/redline/screen/changes_screen";
import { coverNotePrompt } from "../../src/tasks/cover_note_prompts";

const row = (id: string, decision: Answer = "undecided", touched = false): ChangeRow => ({
  id,
  before: `Before ${id}.`,
  after: `After ${id}.`,
  comments: [],
  decision,
  counter: "",
  touched,
});

const ASSESS_P1_P2 = JSON.stringify({
  changes: [
    { id: "p1", effect: "hurts", why: "Worse.", suggest: "reject" },
    { id: "p2", effect: "neutral", suggest: "accept" },
  ],
});

describe("which changes start decided", () => {
  it("starts every change of theirs as not decided", () => {
    const state = buildChangesState({
      name: "NDA.docx",
      paragraphs: [],
      changed: [
        { id: "p1", before: "a", after: "b" },
        { id: "p2", before: "c", after: "d" },
      ],
      comments: [],
      authors: [],
      originalB64: null,
      client: null,
      context: "",
      back: () => {},
    });
    expect(state.rows.map((r) => r.decision)).toEqual(["undecided", "undecided"]);
    expect(state.leaveRest).toBe(false);
  });

  it.each<[string, string, ChangeRow[], Answer[], number]>([
    ["an assessment of every change", ASSESS_P1_P2, [row("p1"), row("p2")], ["reject", "accept"], 2],
    [
      "an assessment that skips a change",
      ASSESS_P1_P2,
      [row("p1"), row("p2"), row("p3")],
      ["reject", "accept", "undecided"],
      2,
    ],
    [
      "a change the user touched first",
      ASSESS_P1_P2,
      [row("p1", "counter", true), row("p2")],
      ["counter", "accept"],
      2,
    ],
    [
      "a change the user touched and the assessment skipped",
      ASSESS_P1_P2,
      [row("p3", "accept", true), row("p1")],
      ["accept", "reject"],
      1,
    ],
    // A cut-off or steered answer about a paragraph they did not change
    // decides nothing.
    [
      "an assessment naming a change that does not exist",
      JSON.stringify({
        changes: [
          { id: "p9", suggest: "reject" },
          { id: "p2", suggest: "reject" },
        ],
      }),
      [row("p1"), row("p2")],
      ["undecided", "reject"],
      1,
    ],
  ])("%s", (_name, reply, rows, decisions, covered) => {
    applySuggestions(rows, parseAssessment(reply) ?? new Map(), true);
    expect(rows.map((r) => r.decision)).toEqual(decisions);
    expect(assessedCount(rows)).toBe(covered);
  });

  it("reads an unreadable assessment as none, which decides nothing", () => {
    expect(parseAssessment("I would reject the first change.")).toBeNull();
  });
});

describe("what the assessment says it covered", () => {
  const assessed = (ids: string[], all: string[]) =>
    all.map((id) => ({ ...row(id), ...(ids.includes(id) ? { effect: "neutral" as const } : {}) }));
  it.each<[string, ChangeRow[], Parameters<typeof assessmentStatus>[1], string]>([
    ["waiting", assessed([], ["p1", "p2"]), "waiting", "Checking what each one means for your client…"],
    [
      "every change",
      assessed(["p1", "p2"], ["p1", "p2"]),
      "done",
      "Suggestions are filled in — change any you disagree with. The reasons shown here are for you only; they don't go in the file.",
    ],
    [
      "some of them",
      assessed(["p1"], ["p1", "p2", "p3"]),
      "done",
      'Kestrium assessed 1 of the 3 changes and filled in its suggestions for those. The 2 marked "Not assessed" are not decided until you choose. The reasons shown here are for you only; they don\'t go in the file.',
    ],
    [
      "all but one",
      assessed(["p1", "p2"], ["p1", "p2", "p3"]),
      "done",
      'Kestrium assessed 2 of the 3 changes and filled in its suggestions for those. The one marked "Not assessed" is not decided until you choose. The reasons shown here are for you only; they don\'t go in the file.',
    ],
    [
      "none, the assessment having failed",
      assessed([], ["p1", "p2"]),
      "failed",
      "Nothing was assessed, so none is filled in: choose Accept, Reject or Counter for each.",
    ],
  ])("%s", (_name, rows, state, text) => {
    expect(assessmentStatus(rows, state)).toBe(text);
  });
});

describe("what the main button offers", () => {
  it.each<[string, Answer[], boolean, string, boolean]>([
    // name, answers, leave the rest, label, whether a file is made
    ["nothing decided", ["undecided", "undecided"], false, "2 changes not decided yet", false],
    ["one left", ["reject", "undecided"], false, "1 change not decided yet", false],
    [
      "one left, left unanswered",
      ["reject", "undecided"],
      true,
      "Create my response (1 rejected · 1 unanswered)",
      true,
    ],
    ["all accepted", ["accept", "accept"], false, "Accept all & draft reply email", false],
    [
      "accepted and the rest left unanswered",
      ["accept", "undecided"],
      true,
      "Draft reply email (1 accepted · 1 unanswered)",
      false,
    ],
    [
      "every one decided",
      ["accept", "reject", "counter"],
      false,
      "Create my response (1 accepted · 1 rejected · 1 countered)",
      true,
    ],
    // Leaving the rest changes nothing when nothing is left.
    [
      "every one decided, the rest left",
      ["reject", "counter"],
      true,
      "Create my response (1 rejected · 1 countered)",
      true,
    ],
  ])("%s", (_name, answers, leaveRest, label, file) => {
    const rows = answers.map((answer, i) => row(`p${i + 1}`, answer));
    const offer = responseOffer(rows, leaveRest);
    expect(offerLabel(offer)).toBe(label);
    expect(offer.kind === "file").toBe(file);
    expect(offer.kind === "undecided").toBe(label.endsWith("not decided yet"));
  });

  it("writes a change left unanswered as their text with a note saying so, and nothing for one not left", () => {
    const rows = [row("p1", "reject"), row("p2"), row("p3", "accept")];
    expect(responseEdits(rows, true)).toEqual([
      { id: "p1", text: "Before p1.", reason: "We can't accept this change." },
      { id: "p2", text: "After p2.", reason: UNANSWERED_NOTE },
    ]);
    expect(responseEdits(rows, false)).toEqual([
      { id: "p1", text: "Before p1.", reason: "We can't accept this change." },
    ]);
  });

  it("tells the email's writer which changes are not answered, never as accepted", () => {
    const request = {
      docName: "NDA.docx",
      client: null,
      mode: "response",
      changes: [{ para: "p2", before: "After p2.", after: "After p2.", reason: UNANSWERED_NOTE }],
    };
    expect(coverNotePrompt("counsel", { ...request, unanswered: 1 })).toContain(
      'One of their changes is not answered yet (listed as "Not answered yet"): say plainly that we haven\'t taken a position on it yet; never describe it as accepted or agreed.',
    );
    expect(coverNotePrompt("counsel", request)).not.toContain("not answered yet (listed");
  });
});
