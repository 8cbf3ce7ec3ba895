// @vitest-environment jsdom
// What a playbook is learned from and how it is kept: the learning prompt
// built from scripted documents and redlines (the side, the sources, the
// numbers, the whole length of long examples), the form a learned answer is
// saved in, skip counts per topic with their memory, and stored data from
// before playbooks had a side.
import { beforeEach, describe, expect, it } from "vitest";
import { selectChecklist } from "../../src/context/checklist_choice";
import {
  exampleText,
  examplesText,
  ownExample,
  sourceLabel,
  theirChangeAnswers,
  type LearningDocument,
} from "../../src/playbooks/core/examples";
import {
  EXAMPLES_BUDGET,
  PLAYBOOK_SYSTEM_PROMPT,
  learningPrompt,
  playbookPrompt,
} from "../../src/playbooks/core/learning";
import { considerPlaybookOffer, currentOffer, gatherDocuments, type OfferThread } from "../../src/playbooks/core/offer";
import {
  SKIP_MEMORY,
  leaveAloneTopicsFor,
  observations,
  observedPreferences,
  recordRedline,
} from "../../src/playbooks/core/observations";
import { NO_SOURCE, checkedForm } from "../../src/playbooks/core/playbook_form";
import {
  PLAYBOOK_SKIP_MEMORY,
  leaveAloneTopics,
  playbookFor,
  playbooks,
  recordPlaybookRedline,
  savePlaybooks,
  skipMemoryAfter,
} from "../../src/playbooks/core/playbook_store";
import { plainFromPositions, positionsFromPlain } from "../../src/playbooks/core/editor_text";
import { stored } from "../../src/shell/stored_data";
import { setCurrentAccount } from "../../src/shell/work_ticket";

beforeEach(() => {
  localStorage.clear();
  setCurrentAccount(null);
  setCurrentAccount("someone");
});

const RECIPIENT = { name: "Beta Labs LLC", role: "Recipient" };
const DISCLOSER = { name: "Acme Corp.", role: "Discloser" };

// An NDA as the Word engine lists it: clause numbers on the numbered
// paragraphs, the parties defined in the opening.
const ndaParagraphs = (name: string) => [
  { id: "p1", text: "MUTUAL NON-DISCLOSURE AGREEMENT" },
  {
    id: "p2",
    text: `This Agreement is made between ${name} (the "Discloser") and Beta Labs LLC (the "Recipient").`,
  },
  { id: "p3", text: "1. Term", number: "1." },
  { id: "p4", text: "This Agreement lasts three years from the Effective Date.", number: "1.1" },
  { id: "p5", text: "2. Liability", number: "2." },
  { id: "p6", text: "Liability is capped at 12 months' fees.", number: "2.1" },
  { id: "p7", text: "3. Governing law", number: "3." },
  { id: "p8", text: "This Agreement is governed by the laws of New York.", number: "3.1" },
];

const thread = (id: number, name: string, extra: Partial<OfferThread> = {}): OfferThread => ({
  id,
  docTypeId: "nda",
  playbookId: null,
  attachment: { name, kind: "docx", paragraphs: ndaParagraphs(name.replace(/\.docx$/, "")) },
  client: RECIPIENT,
  ...extra,
});

const madeRedline = {
  redlineMade: true,
  changes: [
    {
      id: "p4",
      text: "This Agreement lasts 2 years; the obligations survive 3 years after it ends.",
      reason: "Two years is our standard; 3-year tail.",
      keep: true,
      topic: "Term",
    },
    { id: "p8", text: "Delaware law governs.", reason: "Our home law.", keep: false, topic: "Governing law" },
  ],
};
// Proposed and never made into a file: the counsel's, not the user's.
const proposedOnly = {
  changes: [
    { id: "p6", text: "Liability is uncapped.", reason: "Counsel's idea.", keep: true, topic: "Liability cap" },
  ],
};
const answers = [
  {
    id: "p6",
    answer: "countered",
    theirs: "Liability is capped at 1 month's fees.",
    text: "Capped at 12 months' fees.",
  },
  { id: "p8", answer: "rejected", theirs: "English law governs.", text: "New York law governs." },
];

interface PromptCase {
  documents: () => LearningDocument[];
  side: string | null;
  has: (string | RegExp)[];
  hasNot: string[];
}

const PROMPTS: Record<string, PromptCase> = {
  "two NDAs gathered where the user acted for the recipient and kept changes": {
    documents: () =>
      gatherDocuments("nda", [
        thread(2, "Gamma NDA.docx", { turns: [madeRedline] }),
        thread(1, "Acme NDA.docx", { turns: [madeRedline, proposedOnly] }),
      ]),
    side: "Recipient",
    has: [
      "Playbook side: the Recipient (the user acted for the Recipient in Examples 1, 2).",
      "--- Example 1: Gamma NDA.docx ---\nThe user acted for: the Recipient.",
      "What it is: the other side's draft, which the user only reviewed here. Use its text only to name the topics it raises; its wording is not the user's position.",
      "The user's kept redline changes (their final wording and margin notes — the user's own positions):\n- cl. 1.1: “This Agreement lasts 2 years; the obligations survive 3 years after it ends.” Margin note: “Two years is our standard; 3-year tail.”",
      "[cl. 2.1] Liability is capped at 12 months' fees.",
      "[¶1] MUTUAL NON-DISCLOSURE AGREEMENT",
    ],
    // The dropped change and the never-made proposal are not the user's.
    hasNot: ["Delaware law governs.", "Liability is uncapped.", "Counsel's idea."],
  },
  "a matter taken up for the recipient after a redline made for the discloser": {
    documents: () =>
      gatherDocuments(
        "nda",
        [
          thread(1, "Acme NDA.docx", {
            turns: [
              { ...madeRedline, side: DISCLOSER },
              {
                redlineMade: true,
                side: RECIPIENT,
                changes: [{ id: "p6", text: "Liability is capped at 6 months' fees.", reason: "Ours.", keep: true }],
              },
            ],
          }),
        ],
        "Recipient",
      ),
    side: "Recipient",
    has: ["- cl. 2.1: “Liability is capped at 6 months' fees.” Margin note: “Ours.”"],
    // What was kept for the discloser is the discloser's position.
    hasNot: ["This Agreement lasts 2 years"],
  },
  "the user's answers to the other side's changes": {
    documents: () => gatherDocuments("nda", [thread(1, "Acme NDA.docx", { answers })]),
    side: "Recipient",
    has: [
      "The user's answers to the other side's changes (the user's own positions):",
      "- cl. 2.1: countered their change “Liability is capped at 1 month's fees.” with “Capped at 12 months' fees.”",
      "- cl. 3.1: rejected their change “English law governs.” and kept “New York law governs.”",
    ],
    hasNot: ["The user's kept redline changes"],
  },
  "the user's own signed agreement, with its side chosen": {
    documents: () => [ownExample("Signed NDA.docx", "The Recipient keeps secrets for 2 years.", RECIPIENT)],
    side: "Recipient",
    has: [
      "The user acted for: the Recipient.",
      "What it is: an agreement the user signed or their own form — its terms show the user's positions.",
      "[¶1] The Recipient keeps secrets for 2 years.",
    ],
    hasNot: ["the other side's draft, which"],
  },
  "examples for two sides: the side acted for most often": {
    documents: () => [
      ownExample("One.docx", "Two years.", RECIPIENT),
      ownExample("Two.docx", "Five years.", DISCLOSER),
      ownExample("Three.docx", "Two years.", { name: "Other Co", role: "recipient" }),
    ],
    side: "Recipient",
    has: [
      "Playbook side: the Recipient (the user acted for the Recipient in Examples 1, 3).",
      "The user acted for: the Discloser.",
    ],
    hasNot: [],
  },
  "no side given": {
    documents: () => [ownExample("Form.docx", "Our form.")],
    side: null,
    has: ["Playbook side: not stated", "The user acted for: not stated."],
    hasNot: ["Playbook side: the"],
  },
  "a side with no defined role is named but not kept as the playbook's": {
    documents: () => [ownExample("Form.docx", "Our form.", { name: "Beta Labs LLC", role: null })],
    side: null,
    has: ["The user acted for: Beta Labs LLC."],
    hasNot: [],
  },
};

describe("the learning prompt", () => {
  it.each(Object.keys(PROMPTS))("for %s", (name) => {
    const scripted = PROMPTS[name]!;
    const prompt = learningPrompt("My NDA positions", { documents: scripted.documents(), targetType: "nda" }, true);
    expect(prompt.side).toBe(scripted.side);
    for (const wanted of scripted.has) {
      if (typeof wanted === "string") expect(prompt.user).toContain(wanted);
      else expect(prompt.user).toMatch(wanted);
    }
    for (const unwanted of scripted.hasNot) expect(prompt.user).not.toContain(unwanted);
  });

  it("asks for the side's positions, each line with its source, keeping the numbers that define them", () => {
    for (const line of [
      'Write their PLAYBOOK for the side named in "Playbook side"',
      "The other side's draft only names topics: never state its terms as their position.",
      'End every bullet with its source in parentheses, the example and the label, as "(Ex. 2, cl. 9.1)"',
      '"(inferred from Ex. 1,',
      "Keep every duration, multiple, percentage and threshold exactly as the examples give it",
      "a 30-day cure period, a 2-year term",
    ])
      expect(PLAYBOOK_SYSTEM_PROMPT.replace(/\n/g, " ")).toContain(line.replace(/\n/g, " "));
    expect(PLAYBOOK_SYSTEM_PROMPT).not.toMatch(/prices/i);
  });

  it("tells the counsel whose positions a playbook holds", () => {
    expect(playbookPrompt({ name: "Mine", positions: "## Term", side: "Recipient" })).toBe(
      'Check it against my playbook "Mine", written for the Recipient (my usual position, acceptable fallback and never-accept for each topic) and flag every term that departs from my positions:\n\n## Term',
    );
  });

  it.each([
    [{ id: "p12" }, "¶12"],
    [{ id: "p12", number: "9.1" }, "cl. 9.1"],
    [{ id: "p12", number: "9.1." }, "cl. 9.1"],
    [{ id: "p3", number: "(a)" }, "cl. (a)"],
    [{ id: "p3", number: "  " }, "¶3"],
    [{ id: "pg2-p3" }, "p. 2 ¶3"],
    [{ id: "d2-p5" }, "¶5"],
  ])("cites %j as %j", (paragraph, label) => {
    expect(sourceLabel(paragraph)).toBe(label);
  });

  it.each([
    ["reject", [{ id: "p1", answer: "rejected", theirs: "B", text: "A" }]],
    ["counter", [{ id: "p1", answer: "countered", theirs: "B", text: "C" }]],
    ["accept", []],
  ])("keeps a %s of their change as the user's answer", (decision, expected) => {
    expect(theirChangeAnswers([{ id: "p1", before: "A", after: "B", decision, counter: " C " }])).toEqual(expected);
  });
});

// A long agreement with its closing clauses where they usually sit.
function longAgreement(name: string, chars: number): LearningDocument {
  const topics = [
    "Definitions",
    "Confidential Information",
    "Exclusions",
    "Permitted Disclosures",
    "Term",
    "Return or Destruction",
    "Remedies",
    "Indemnities",
    "Limitation of Liability",
    "Assignment",
    "Notices",
    "Governing Law",
  ];
  const body = Math.floor(chars / topics.length / 200);
  const paragraphs = topics.flatMap((topic, index) => [
    { id: `p${index * (body + 1) + 1}`, text: `${index + 1}. ${topic}`, number: `${index + 1}.` },
    ...Array.from({ length: body }, (_, line) => ({
      id: `p${index * (body + 1) + line + 2}`,
      text: `${topic} clause text, line ${line + 1}: `.padEnd(190, "x"),
      number: `${index + 1}.${line + 1}`,
    })),
  ]);
  return { ...ownExample(name, ""), paragraphs };
}

describe("long examples", () => {
  it.each([
    ["three 100,000-character agreements", [100000, 100000, 100000]],
    ["one of 400,000 characters", [400000]],
    ["a short one and two long ones", [5000, 200000, 200000]],
  ])("are read across their whole length: %s", (_, lengths) => {
    const documents = lengths.map((length, index) => longAgreement(`NDA ${index + 1}.docx`, length));
    const examples = examplesText(documents, EXAMPLES_BUDGET);
    expect(examples.text.length).toBeLessThanOrEqual(EXAMPLES_BUDGET);
    for (const [index, coverage] of examples.coverage.entries()) {
      // Every section reaches the prompt, the last one too.
      expect(coverage.sectionsReached).toBe(coverage.sections);
      expect(coverage.reach).toBeGreaterThan(0.9);
      const block = examples.text.split(/\n\n(?=--- Example)/)[index] ?? "";
      expect(block).toContain("[cl. 9] 9. Limitation of Liability");
      expect(block).toContain("[cl. 12] 12. Governing Law");
      expect(block).toContain("[cl. 12.1] Governing Law clause text, line 1");
    }
  });

  it("takes a short example whole, and one without headings in blocks from start to end", () => {
    const short = ownExample("Short.docx", "One line.\nTwo lines.");
    expect(exampleText(short, 1000).text).toBe("[¶1] One line.\n[¶2] Two lines.");
    const plain = ownExample(
      "Plain.docx",
      Array.from({ length: 2000 }, (_, n) => `Sentence ${n + 1} of the deal.`).join("\n"),
    );
    const { text, coverage } = exampleText(plain, 10000);
    expect(text.length).toBeLessThanOrEqual(10000);
    expect(text).toContain("[¶1] Sentence 1 of the deal.");
    expect(coverage.reach).toBeGreaterThan(0.9);
    expect(coverage.sectionsReached).toBe(coverage.sections);
  });

  it("keeps what the user did whole ahead of the documents' text", () => {
    const document = { ...longAgreement("Big.docx", 300000), kept: [{ id: "p2", text: "Our wording.", note: "Why." }] };
    const examples = examplesText([document], EXAMPLES_BUDGET);
    expect(examples.text).toContain("- ¶2: “Our wording.” Margin note: “Why.”");
    expect(examples.text.length).toBeLessThanOrEqual(EXAMPLES_BUDGET);
  });
});

describe("the checklist form of a learned playbook", () => {
  it.each<[string, string, string, number]>([
    [
      "the asked-for form stays as it came",
      "## Term\n- **Usual position:** 2 years (Ex. 1, cl. 1.1)\n- **Acceptable fallback:** None shown. (no example)\n- **Never accept:** Perpetual (inferred from Ex. 2, ¶4)",
      "## Term\n- **Usual position:** 2 years (Ex. 1, cl. 1.1)\n- **Acceptable fallback:** None shown. (no example)\n- **Never accept:** Perpetual (inferred from Ex. 2, ¶4)",
      0,
    ],
    [
      "a title claiming another side and loose lines before the first topic go",
      "# Playbook for the Discloser\nHere it is.\n\n### Term\n- **Usual position:** 2 years (Ex. 1, cl. 1.1)\n- **Acceptable fallback:** 3 years (Ex. 2, cl. 1.1)\n- **Never accept:** Perpetual (Ex. 1, cl. 1.2)",
      "## Term\n- **Usual position:** 2 years (Ex. 1, cl. 1.1)\n- **Acceptable fallback:** 3 years (Ex. 2, cl. 1.1)\n- **Never accept:** Perpetual (Ex. 1, cl. 1.2)",
      0,
    ],
    [
      "missing bullets are written as none shown, and a line without a source is marked",
      "## Liability cap\nUsual position: 12 months' fees",
      `## Liability cap\n- **Usual position:** 12 months' fees (${NO_SOURCE})\n- **Acceptable fallback:** None shown. (no example)\n- **Never accept:** None shown. (no example)`,
      1,
    ],
    [
      "labels in any of the forms models write become the one form; a source in brackets counts",
      "## Term\n* **usual position**: 2 years [Ex. 1, cl. 1.1]\n  - **Acceptable fallback:** 3 years (Example 2, clause 1.1)\nNever accept: Perpetual (Ex. 1, cl. 1.2)",
      "## Term\n- **Usual position:** 2 years [Ex. 1, cl. 1.1]\n- **Acceptable fallback:** 3 years (Example 2, clause 1.1)\n- **Never accept:** Perpetual (Ex. 1, cl. 1.2)",
      0,
    ],
    [
      "nested never-accept items stay under their bullet",
      "## Liability\n- **Usual position:** Cap at 12 months' fees (Ex. 1, cl. 2.1)\n- **Acceptable fallback:** 18 months (Ex. 2, cl. 2.1)\n- **Never accept:** (Ex. 1, cl. 2.2)\n  - Unlimited liability\n  - A cap below 1 month's fees",
      "## Liability\n- **Usual position:** Cap at 12 months' fees (Ex. 1, cl. 2.1)\n- **Acceptable fallback:** 18 months (Ex. 2, cl. 2.1)\n- **Never accept:** (Ex. 1, cl. 2.2)\n  - Unlimited liability\n  - A cap below 1 month's fees",
      0,
    ],
  ])("%s", (_, answer, positions, unsourced) => {
    const form = checkedForm(answer);
    expect(form.positions).toBe(positions);
    expect(form.unsourced).toBe(unsourced);
  });

  it("survives the editor untouched: nested items stay where they are", () => {
    const positions =
      "## Liability\n- **Usual position:** Cap at 12 months' fees.\n- **Acceptable fallback:** 18 months.\n- **Never accept:** Any of these:\n  - Unlimited liability\n  - A carve-out for data breaches\n\n## Term\n- **Usual position:** 2 years.";
    expect(positionsFromPlain(plainFromPositions(positions))).toBe(positions);
    expect(plainFromPositions(positions)).toContain("Never accept: Any of these:\n  - Unlimited liability");
  });
});

const dropped = (topic: string) => ({ topic, text: "Words.", proposed: "Words." });

describe("skips", () => {
  it("count once per topic per redline, however many changes on it were dropped", () => {
    recordRedline("nda", [], [dropped("Governing law"), dropped("Choice of law (Delaware)")], true);
    expect(observations(true).byKind.nda?.skippedTopics).toEqual({ "governing law": 1 });
    expect(leaveAloneTopicsFor("nda", true)).toEqual([]);
    recordRedline("nda", [], [dropped("Governing law")], true);
    expect(leaveAloneTopicsFor("nda", true)).toEqual(["governing law"]);
  });

  it("keep the parts of a confidentiality clause and publicity apart", () => {
    recordRedline("nda", [], [dropped("Definition of Confidential Information"), dropped("Press release")], true);
    recordRedline("nda", [], [dropped("Confidentiality term"), dropped("Survival of obligations")], true);
    expect(observations(true).byKind.nda?.skippedTopics).toEqual({
      "definition of confidential information": 1,
      publicity: 1,
      "confidentiality term": 1,
      survival: 1,
    });
    expect(leaveAloneTopicsFor("nda", true)).toEqual([]);
  });

  it(`are forgotten after ${SKIP_MEMORY} redlines of the type without the topic dropped again`, () => {
    recordRedline("nda", [], [dropped("Governing law")], true);
    recordRedline("nda", [], [dropped("Governing law")], true);
    for (let n = 1; n < SKIP_MEMORY; n += 1) recordRedline("nda", [], [dropped("Term")], true);
    expect(leaveAloneTopicsFor("nda", true)).toContain("governing law");
    recordRedline("nda", [], [], true);
    expect(observations(true).byKind.nda?.skippedTopics["governing law"]).toBeUndefined();
    expect(leaveAloneTopicsFor("nda", true)).toEqual(["term"]);
  });

  it.each<[string, string | null, string[]]>([
    ["the side that dropped it", "Recipient", ["governing law"]],
    ["the same side in another case", "recipient", ["governing law"]],
    ["not the other side", "Discloser", []],
    ["the type's counts when the side is not known", null, ["governing law"]],
  ])("leave a topic alone for %s", (_, side, topics) => {
    recordRedline("nda", [], [dropped("Governing law")], true, [], "Recipient");
    recordRedline("nda", [], [dropped("Governing law")], true, [], "Recipient");
    expect(leaveAloneTopicsFor("nda", true, side)).toEqual(topics);
  });

  it.each(["__proto__", "constructor", "toString"])("count a side whose role is %j like any other", (role) => {
    recordRedline("nda", [], [dropped("Governing law")], true, [], role);
    recordRedline("nda", [], [dropped("Governing law")], true, [], role);
    expect(leaveAloneTopicsFor("nda", true, role)).toEqual(["governing law"]);
    expect(leaveAloneTopicsFor("nda", true, "Recipient")).toEqual([]);
    expect(Object.keys(observations(true).byKind.nda?.bySide ?? {})).toEqual([role.toLowerCase()]);
  });

  it("use the habits stored before sides were counted for any side, until a side is counted", () => {
    recordRedline("nda", [], [dropped("Governing law")], true);
    recordRedline("nda", [], [dropped("Governing law")], true);
    expect(leaveAloneTopicsFor("nda", true, "Discloser")).toEqual(["governing law"]);
    recordRedline("nda", [], [dropped("Term")], true, [], "Recipient");
    expect(leaveAloneTopicsFor("nda", true, "Discloser")).toEqual([]);
    expect(leaveAloneTopicsFor("nda", true, null)).toEqual(["governing law"]);
  });

  it("are told to the counsel as proposals the user usually declines", () => {
    recordRedline("nda", [], [dropped("Governing law")], true);
    const note = observedPreferences("nda", true).synthesisNote;
    expect(note).toContain("- governing law: the user usually declines proposals on this topic.");
    expect(note).not.toMatch(/gently|acceptable fallback/);
  });

  it.each<
    [
      string,
      { skipped: Record<string, number>; skippedAt: Record<string, number>; redlines: number },
      string[],
      string[],
      Record<string, number>,
    ]
  >([
    [
      "a topic dropped twice in one redline counts once",
      { skipped: {}, skippedAt: {}, redlines: 0 },
      ["Term", "term "],
      [],
      { term: 1 },
    ],
    [
      "a skip not repeated for the memory's length goes",
      { skipped: { term: 2 }, skippedAt: { term: 1 }, redlines: PLAYBOOK_SKIP_MEMORY },
      [],
      [],
      {},
    ],
    [
      "a skip repeated in time stays",
      { skipped: { term: 2 }, skippedAt: { term: 1 }, redlines: PLAYBOOK_SKIP_MEMORY },
      ["Term"],
      [],
      { term: 3 },
    ],
    [
      "a stored skip without a date counts as dropped in the latest redline",
      { skipped: { term: 2 }, skippedAt: {}, redlines: 4 },
      [],
      [],
      { term: 2 },
    ],
  ])("under a playbook: %s", (_, memory, droppedTopics, keptTopics, after) => {
    expect(skipMemoryAfter(memory, droppedTopics, keptTopics).skipped).toEqual(after);
  });

  it("under a playbook: two drops leave a topic alone; the memory is stored with it", () => {
    savePlaybooks([{ id: "pb1", name: "NDA", positions: "## Term", learnedFrom: 1, updated: "", docType: "nda" }]);
    recordPlaybookRedline("pb1", ["Governing law", "governing law"], [], true);
    recordPlaybookRedline("pb1", ["Governing law"], [], true);
    const [playbook] = playbooks();
    expect(leaveAloneTopics(playbook ?? null, true)).toEqual(["governing law"]);
    expect(playbook).toMatchObject({ skipped: { "governing law": 2 }, skippedAt: { "governing law": 2 }, redlines: 2 });
  });
});

describe("stored data from before", () => {
  it("loads playbooks without a side as written for either side", () => {
    localStorage.setItem(
      stored.playbooks.name,
      JSON.stringify([
        {
          id: "old",
          name: "My NDA positions",
          positions: "## Term",
          learnedFrom: 2,
          updated: "",
          docType: "nda",
          skipped: { term: 1 },
        },
      ]),
    );
    const [playbook] = playbooks();
    expect(playbook?.side).toBeNull();
    expect(playbookFor("nda", playbooks(), "Discloser")?.id).toBe("old");
    expect(playbookFor("nda", playbooks(), "Recipient")?.id).toBe("old");
  });

  it("drops the skip counts of the two topics that were too broad, and keeps the rest", () => {
    localStorage.setItem(
      stored.observations.name,
      JSON.stringify({
        byKind: {
          nda: {
            deals: 5,
            keptTopics: { confidentiality: 2 },
            skippedTopics: { confidentiality: 3, "release scope": 2, "governing law": 2 },
          },
        },
        styleCounts: { concise: 1 },
      }),
    );
    const nda = observations(true).byKind.nda;
    expect(nda?.skippedTopics).toEqual({ "governing law": 2 });
    expect(nda?.skippedAt).toEqual({ "governing law": 5 });
    expect(nda?.keptTopics).toEqual({ confidentiality: 2 });
    expect(leaveAloneTopicsFor("nda", true)).toEqual(["governing law"]);
  });
});

describe("the side a playbook is for", () => {
  const list = [
    { id: "disc", name: "Discloser NDA", docType: "nda", side: "Discloser" },
    { id: "recv", name: "Recipient NDA", docType: "nda", side: "Recipient" },
    { id: "any", name: "Either NDA", docType: "nda", side: null },
  ];
  it.each<[string, typeof list, string | null, string]>([
    ["the recipient's for the recipient", list, "Recipient", "recv"],
    ["in any case of the role", list, "recipient", "recv"],
    ["one for either side when none is for this side", list.filter((p) => p.id !== "recv"), "Recipient", "any"],
    ["not the other side's", list.filter((p) => p.id === "disc"), "Recipient", "__starter__"],
    ["the first when the side is not known", list, null, "disc"],
  ])("the picker offers %s", (_, playbooksList, side, value) => {
    expect(
      selectChecklist({
        document: true,
        docType: "nda",
        playbooks: playbooksList,
        userChoice: null,
        justCreated: null,
        side,
      }).value,
    ).toBe(value);
  });

  it("offers to learn the recipient's playbook when only the discloser's exists", () => {
    savePlaybooks([
      { id: "disc", name: "Mine", positions: "", learnedFrom: 1, updated: "", docType: "nda", side: "Discloser" },
    ]);
    const list = [thread(2, "B NDA.docx"), thread(1, "A NDA.docx")];
    expect(considerPlaybookOffer(list[1]!, "review", list, true)).toBeNull();
    const offer = considerPlaybookOffer(list[0]!, "review", list, true);
    expect(offer?.text).toContain("Want me to build your NDA playbook for the Recipient from the 2 NDAs");
  });

  it("says again what it learns from once the user has made a redline", () => {
    const list = [thread(2, "B NDA.docx"), thread(1, "A NDA.docx")];
    considerPlaybookOffer(list[1]!, "review", list, true);
    const offer = considerPlaybookOffer(list[0]!, "redline", list, true)!;
    expect(offer.text).toContain("You only reviewed them");
    list[0]!.turns = [madeRedline];
    const now = currentOffer(offer, list);
    expect(now.text).toContain(
      "Want me to build your NDA playbook for the Recipient from the change you kept or answered on the 2 NDAs you already opened — no extra uploads needed? Their drafts only show the topics.",
    );
    expect(now.documents[0]?.kept).toHaveLength(1);
  });
});

describe("a learned playbook in a later prompt", () => {
  it("says its sources are the examples, not the document under review", () => {
    expect(playbookPrompt({ name: "Mine", positions: "## Term\n- **Usual position:** 2 years (Ex. 1, ¶4)" })).toContain(
      "positions: The sources in parentheses name the agreements the playbook was learned from, never this document: do not cite them.\n\n## Term",
    );
    expect(playbookPrompt({ name: "Mine", positions: "## Term\n- **Usual position:** 2 years." })).not.toContain(
      "sources",
    );
  });
});
