// @vitest-environment jsdom
// The playbooks' rules: topics, skip counts, observations, the offer, the
// learning prompt and the editor's two forms.
import { beforeEach, describe, expect, it } from "vitest";
import { STARTER_CHECKLISTS } from "../../src/context/checklists";
import { plainFromPositions, positionsFromPlain } from "../../src/playbooks/core/editor_text";
import {
  EXAMPLES_BUDGET,
  exampleLengths,
  learnedType,
  learningUserMessage,
  playbookPrompt,
  hasPositions,
  learnedPositions,
} from "../../src/playbooks/core/learning";
import {
  leaveAloneTopicsFor,
  observedPreferences,
  observations,
  recordRedline,
  recordTicks,
  forgetSkip,
  clearTypeObservations,
} from "../../src/playbooks/core/observations";
import {
  considerPlaybookOffer,
  gatherDocuments,
  neverOffer,
  offerTexts,
  ordinal,
  snoozeOffer,
  type OfferThread,
} from "../../src/playbooks/core/offer";
import {
  forgetPlaybookSkip,
  leaveAloneTopics,
  playbookFor,
  playbooks,
  recordPlaybookRedline,
  savePlaybooks,
  skipCountsAfter,
  type Playbook,
} from "../../src/playbooks/core/playbook_store";
import { examplesText, ownExample } from "../../src/playbooks/core/examples";
import { CANONICAL_TOPICS, canonicalTopic, sameTopic } from "../../src/playbooks/core/topics";
import { stored } from "../../src/shell/stored_data";
import { setCurrentAccount } from "../../src/shell/work_ticket";

beforeEach(() => {
  localStorage.clear();
  setCurrentAccount(null);
  setCurrentAccount("someone");
});

const change = (topic: string, text = "New words.", proposed = text) => ({ topic, text, proposed });

describe("canonical topics", () => {
  it("are the 49 topics, in the order that decides between them", () => {
    expect(CANONICAL_TOPICS.map(([name]) => name)).toEqual([
      "mutual confidentiality",
      "compelled disclosure",
      "return or destruction",
      "consequential damages",
      "liquidated damages",
      "indemnification cap",
      "limitation of liability",
      "liability cap",
      "personal guaranty",
      "restrictive covenants",
      "non-solicitation",
      "non-compete",
      "non-disparagement",
      "ip ownership",
      "governing law",
      "dispute resolution",
      "payment terms",
      "auto-renewal",
      "cure period",
      "holdover rent",
      "cam cap",
      "sub-processors",
      "breach notice",
      "audit rights",
      "force majeure",
      "fee shifting",
      "drag-along",
      "tag-along",
      "capital calls",
      "publicity",
      "release scope",
      "definition of confidential information",
      "confidentiality exclusions",
      "permitted disclosures",
      "survival",
      "confidentiality term",
      "confidentiality",
      "indemnification",
      "arbitration",
      "termination",
      "assignment",
      "residuals",
      "exclusivity",
      "warranties",
      "insurance",
      "severance",
      "notices",
      "term",
    ]);
    // Each name is its own topic: no earlier pattern takes it.
    expect(CANONICAL_TOPICS.map(([name]) => canonicalTopic(name))).toEqual(CANONICAL_TOPICS.map(([name]) => name));
  });

  it.each([
    ["Confidentiality and non-solicitation of employees", "non-solicitation"],
    ["Mutual Confidentiality obligations", "mutual confidentiality"],
    ["Definition of Confidential Information", "definition of confidential information"],
    ["Confidentiality term", "confidentiality term"],
    ["Term of confidentiality obligations", "confidentiality term"],
    ["Survival of confidentiality obligations", "survival"],
    ["Press release", "publicity"],
    ["Public announcements", "publicity"],
    ["Release of claims", "release scope"],
    ["Exclusions from Confidential Information", "confidentiality exclusions"],
    ["Information that is publicly available", "confidentiality exclusions"],
    ["Disclosure to Representatives", "permitted disclosures"],
    ["Confidentiality", "confidentiality"],
    ["Choice of law", "governing law"],
    ["Governing Law (Delaware)", "governing law"],
    ["Return and destruction of materials", "return or destruction"],
    ["Breach notification within 72 hours", "breach notice"],
    ["Notice address", "notices"],
    ["Subpoenas", null],
    ["A subpoena served on the recipient", "compelled disclosure"],
    ["Term of the agreement", "term"],
    ["Terminology", null],
    ["Non compete", "non-compete"],
    ["Fees", null],
    ["", null],
  ])("%j counts as %j", (text, topic) => {
    expect(canonicalTopic(text)).toBe(topic);
  });

  it.each([
    ["governing law", "Choice of law", true],
    ["Governing law", "governing law (Delaware)", true],
    ["law", "Governing law", true],
    ["governing law", "Venue", false],
    ["non-solicitation", "Confidentiality", false],
    ["", "Confidentiality", false],
  ])("%j and %j are the same topic: %s", (first, second, same) => {
    expect(sameTopic(first, second)).toBe(same);
  });
});

describe("a playbook's skip counts", () => {
  it.each([
    ["a dropped topic counts once per redline", {}, ["Governing law", "governing  law "], [], { "governing law": 1 }],
    ["a topic both dropped and kept does not count", {}, ["Term"], ["term"], {}],
    ["a kept topic counts one less", { term: 2 }, [], ["Term"], { term: 1 }],
    ["a count reaching 0 goes", { term: 1 }, [], ["Term"], {}],
    ["a kept topic never counted stays uncounted", {}, [], ["Term"], {}],
    ["topics are cut to 60 characters", {}, ["x".repeat(80)], [], { ["x".repeat(60)]: 1 }],
    // Topics are the counsel's words: one named like a built-in is a topic.
    ["a topic named like a built-in counts", { term: 1 }, ["Constructor"], [], { term: 1, constructor: 1 }],
    ["a kept topic named like a built-in stays uncounted", { term: 2 }, [], ["constructor"], { term: 2 }],
    ["a topic named __proto__ counts", {}, ["__proto__"], [], JSON.parse('{"__proto__":1}') as object],
  ])("%s", (_, before, dropped, kept, after) => {
    expect(JSON.stringify(skipCountsAfter(before, dropped, kept))).toBe(JSON.stringify(after));
  });

  it.each(["constructor", "__proto__"])("keep what a playbook learned after a redline on a topic named %s", (topic) => {
    savePlaybooks([
      {
        id: "pb1",
        name: "NDA",
        positions: "## Term",
        learnedFrom: 1,
        updated: "",
        docType: "nda",
        skipped: { term: 2 },
      },
    ]);
    recordPlaybookRedline("pb1", [topic], [], true);
    recordPlaybookRedline("pb1", [], [topic], true);
    expect(playbooks()[0]?.skipped).toEqual({ term: 2 });
  });

  it("leave a topic alone from 2 drops, and Add anyway forgets it and its likes", () => {
    const playbook: Playbook = {
      id: "pb1",
      name: "My NDA positions",
      positions: "## Term",
      learnedFrom: 2,
      updated: "2026-12-01T00:00:00Z",
      docType: "nda",
    };
    savePlaybooks([playbook]);
    recordPlaybookRedline("pb1", ["Governing law"], ["Term"], true);
    expect(leaveAloneTopics(playbooks()[0] ?? null, true)).toEqual([]);
    recordPlaybookRedline("pb1", ["Governing law", "Choice of law"], [], true);
    expect(leaveAloneTopics(playbooks()[0] ?? null, true)).toEqual(["governing law"]);
    forgetPlaybookSkip("pb1", "Governing Law", true);
    expect(playbooks()[0]?.skipped).toBeUndefined();
  });
});

describe("observations", () => {
  it("make governing law a leave-alone topic after two dropped redlines, and one kept takes it back to 1", () => {
    recordRedline("nda", [], [change("Governing law")], true);
    expect(leaveAloneTopicsFor("nda", true)).toEqual([]);
    recordRedline("nda", [change("Term")], [change("Choice of law (Delaware)")], true);
    expect(leaveAloneTopicsFor("nda", true)).toEqual(["governing law"]);
    recordRedline("nda", [change("Governing law", "New York.", "Delaware.")], [], true);
    const nda = observations(true).byKind.nda;
    expect(nda?.skippedTopics).toEqual({ "governing law": 1 });
    expect(nda?.deals).toBe(3);
    expect(nda?.keptTopics).toEqual({ term: 1, "governing law": 1 });
    expect(nda?.editedTopics).toEqual({ "governing law": 1 });
    expect(leaveAloneTopicsFor("nda", true)).toEqual([]);
  });

  it("count a topic kept and dropped in one redline as kept only, and skip uncounted types", () => {
    recordRedline("nda", [change("Term")], [change("Term of the NDA")], true);
    recordRedline("engagement", [], [change("Term")], true);
    recordRedline(null, [], [change("Term")], true);
    expect(observations(true).byKind).toEqual({
      nda: {
        deals: 1,
        keptTopics: { term: 1 },
        skippedTopics: {},
        skippedAt: {},
        editedTopics: {},
        uncheckedReviews: {},
        bySide: {},
      },
    });
  });

  it("stay in memory while the history is off, and go with the account's time", () => {
    recordRedline("nda", [], [change("Governing law")], false);
    recordRedline("nda", [], [change("Governing law")], false);
    expect(localStorage.getItem(stored.observations.name)).toBeNull();
    expect(leaveAloneTopicsFor("nda", false)).toEqual(["governing law"]);
    setCurrentAccount("someone else");
    expect(leaveAloneTopicsFor("nda", false)).toEqual([]);
  });

  it("count unticked review issues, except notes, and a tick takes one back", () => {
    const issues = [
      { severity: "must", title: "Uncapped indemnity", checked: false },
      { severity: "should", title: "Governing law", checked: true },
      { severity: "note", title: "Notices by email", checked: false },
    ];
    recordTicks("nda", issues, true);
    recordTicks("nda", issues, true);
    recordTicks("nda", [{ severity: "must", title: "Indemnification", checked: true }], true);
    expect(observations(true).byKind.nda?.uncheckedReviews).toEqual({ indemnification: 1 });
  });

  it("forget a topic added anyway, and a deleted playbook's type starts again", () => {
    for (let i = 0; i < 2; i++) recordRedline("nda", [], [change("Governing law"), change("Term")], true);
    forgetSkip("nda", "Choice of law", true);
    expect(leaveAloneTopicsFor("nda", true)).toEqual(["term"]);
    recordTicks("nda", [{ severity: "must", title: "Term", checked: false }], true);
    clearTypeObservations("nda", true);
    expect(observations(true).byKind.nda?.skippedTopics).toEqual({});
    expect(observations(true).byKind.nda?.uncheckedReviews).toEqual({});
    expect(observations(true).byKind.nda?.deals).toBe(2);
  });

  it.each([
    ["{", {}],
    ['{"byKind":{"nda":{"deals":"x","skippedTopics":{"term":"2","law":3}},"evil":{}}}', { nda: ["law"] }],
    ["[]", {}],
  ])("read a damaged store %j safely", (text, expected) => {
    localStorage.setItem(stored.observations.name, text);
    const byKind = observations(true).byKind;
    expect(
      Object.fromEntries(Object.entries(byKind).map(([type, record]) => [type, Object.keys(record.skippedTopics)])),
    ).toEqual(expected);
  });

  it("sum up as the offer's clause and the learning's note", () => {
    expect(observedPreferences("nda", true)).toMatchObject({ offerClause: "", synthesisNote: "" });
    recordRedline(
      "nda",
      [change("Term", "Two years.", "Three years."), change("Governing law")],
      [change("Non-solicit")],
      true,
    );
    recordTicks("nda", [{ severity: "must", title: "Residuals clause", checked: false }], true);
    const preferences = observedPreferences("nda", true);
    expect(preferences.offerClause).toBe(
      " — including 2 topics you kept and 1 you skipped (non-solicitation) and your wording edits on term",
    );
    expect(preferences.synthesisNote).toBe(
      [
        "",
        "",
        "Observed clause preferences on this device:",
        "- Topics the attorney actively kept in redlines: term, governing law.",
        "- non-solicitation: the user usually declines proposals on this topic.",
        "- Review clause topics the attorney unchecked: residuals.",
        "- Topics where the attorney custom-edited the wording: term.",
      ].join("\n"),
    );
  });
});

describe("learning a playbook", () => {
  it.each([
    [
      [120000, 10000, 90000],
      [50000, 10000, 90000],
    ],
    [[200000], [150000]],
    [
      [10, 200000],
      [10, 149990],
    ],
    [
      [100000, 100000, 100000],
      [50000, 50000, 50000],
    ],
    [[], []],
  ])("shares the budget of documents of %j as %j", (lengths, taken) => {
    expect(exampleLengths(lengths)).toEqual(taken);
  });

  it("quotes the examples and the observed preferences", () => {
    const documents = [ownExample("Acme NDA.docx", "a".repeat(120000)), ownExample("Beta NDA.docx", "b".repeat(10))];
    const text = examplesText(documents, EXAMPLES_BUDGET).text;
    recordRedline("nda", [], [change("Governing law")], true);
    const side = "Playbook side: not stated — write the positions the user took, whichever side they acted for.";
    expect(learningUserMessage("My NDA positions", { documents, targetType: "nda" }, true)).toBe(
      `Playbook name: My NDA positions\n${side}\n\n${text}${observedPreferences("nda", true).synthesisNote}`,
    );
    expect(learningUserMessage("Mine", { documents, targetType: null }, true)).toBe(
      `Playbook name: Mine\n${side}\n\n${text}`,
    );
  });

  it.each([
    [["Acme NDA.docx", "Beta services agreement.docx", "Gamma NDA.pdf"], null, "nda"],
    [["Beta services agreement.docx", "Acme NDA.docx"], null, "msa"],
    [["notes.docx"], "lease", "lease"],
    [["notes.docx"], null, null],
  ])("takes the type most of %j are (target %j): %j", (names, target, type) => {
    expect(learnedType({ documents: names.map((name) => ownExample(name, "Some words.")), targetType: target })).toBe(
      type,
    );
  });

  it("asks the counsel to hold documents against the playbook", () => {
    expect(playbookPrompt({ name: "Mine", positions: "## Term" })).toBe(
      'Check it against my playbook "Mine" (my usual position, acceptable fallback and never-accept for each topic) and flag every term that departs from my positions:\n\n## Term',
    );
  });
});

describe("the editor", () => {
  it.each(STARTER_CHECKLISTS.map((list) => [list.name, list.positions]))(
    "gives back %s exactly from its plain text",
    (_, positions) => {
      expect(positionsFromPlain(plainFromPositions(positions))).toBe(positions);
    },
  );

  it.each([
    ["Term\nUsual position: two years.\nacceptable FALLBACK: three years.\nNever accept: perpetual."],
    [
      "Governing law\n\n\n\nUsual position: Delaware.\nThe parties may agree otherwise in writing, subject to the approval of both boards and their counsel.",
    ],
    ["A line that ends in a full stop."],
    ["Remedies: injunctions\nUsual position: equitable relief."],
  ])("keeps typed text %j stable through positions and back", (text) => {
    const once = plainFromPositions(positionsFromPlain(text));
    expect(plainFromPositions(positionsFromPlain(once))).toBe(once);
  });

  it.each([
    [
      "### **Term**\n* **usual position:** Two years.\n• Plain **bold** words",
      "Term\nUsual position: Two years.\n- Plain bold words",
    ],
    ["## Term\n\n\n\n- **Never accept:** Perpetual.", "Term\n\nNever accept: Perpetual."],
  ])("shows %j as %j", (positions, plain) => {
    expect(plainFromPositions(positions)).toBe(plain);
  });

  it.each([
    ["Term\nusual position: Two years.", "## Term\n- **Usual position:** Two years."],
    ["  # Mine\n- **Kept:** as is\nShort line;\nLabel: value", "# Mine\n- **Kept:** as is\nShort line;\nLabel: value"],
    [`${"x".repeat(71)}`, "x".repeat(71)],
  ])("turns %j into %j", (plain, positions) => {
    expect(positionsFromPlain(plain)).toBe(positions);
  });
});

const nda = (id: number, name: string, extra: Partial<OfferThread> = {}): OfferThread => ({
  id,
  docTypeId: "nda",
  playbookId: null,
  attachment: { name, kind: "docx", paragraphs: [{ id: "p1", text: `${name} `.repeat(20) }] },
  ...extra,
});

describe("the playbook offer", () => {
  it("comes with the second reviewed NDA, and after Not now with the fifth", () => {
    const list: OfferThread[] = [];
    const offered: number[] = [];
    for (let n = 1; n <= 6; n++) {
      const thread = nda(n, `NDA ${n}.docx`);
      list.unshift(thread);
      const offer = considerPlaybookOffer(thread, "review", list, true);
      // Counted once per thread.
      expect(considerPlaybookOffer(thread, "review", list, true)).toBeNull();
      if (offer) {
        offered.push(n);
        snoozeOffer("nda", true);
      }
    }
    expect(offered).toEqual([2, 5]);
  });

  it.each([
    [
      "a playbook of the type exists",
      () =>
        savePlaybooks([
          { id: "x", name: "My NDA positions", positions: "", learnedFrom: 1, updated: "", docType: null },
        ]),
    ],
    ["the user said never", () => neverOffer("nda", true)],
  ])("is not made when %s", (_, prepare) => {
    prepare();
    const list = [nda(2, "b.docx"), nda(1, "a.docx")];
    expect(considerPlaybookOffer(list[1] as OfferThread, "redline", list, true)).toBeNull();
    expect(considerPlaybookOffer(list[0] as OfferThread, "redline", list, true)).toBeNull();
  });

  it("counts only reviews and redlines of a known type", () => {
    const list = [nda(3, "c.docx"), nda(2, "b.docx", { docTypeId: null }), nda(1, "a.docx")];
    expect(considerPlaybookOffer(list[2] as OfferThread, "ask", list, true)).toBeNull();
    expect(considerPlaybookOffer(list[1] as OfferThread, "review", list, true)).toBeNull();
    expect(considerPlaybookOffer(list[0] as OfferThread, "review", list, true)).toBeNull();
    const offer = considerPlaybookOffer(list[2] as OfferThread, "review", list, true);
    expect(offer?.text).toBe(
      "That's the 2nd NDA you've worked on here. Want me to build your NDA playbook from the 2 NDAs you already opened? You only reviewed them, so they show the topics rather than your positions — add an agreement you signed or your own form on the next screen.",
    );
    expect(offer?.documents.map((document) => document.name)).toEqual(["c.docx", "a.docx"]);
    expect(playbookFor("nda")).toBeNull();
  });

  it("gathers distinct documents of the type, long enough to learn from, at most three", () => {
    const short = { name: "short NDA.docx", kind: "docx" as const, paragraphs: [{ id: "p1", text: "Too short." }] };
    const list = [
      nda(1, "A.docx"),
      nda(2, "a.DOCX"),
      nda(3, "Short.docx", { attachment: short }),
      nda(4, "Lease.docx", { docTypeId: "lease" }),
      nda(5, "Acme NDA.docx", { docTypeId: null }),
      nda(6, "pasted", {
        attachment: { name: "pasted", kind: "text", paragraphs: [{ id: "p1", text: "x".repeat(100) }] },
      }),
      nda(7, "C.docx"),
      nda(8, "D.docx"),
    ];
    expect(gatherDocuments("nda", list).map((document) => document.name)).toEqual([
      "A.docx",
      "Acme NDA.docx",
      "C.docx",
    ]);
  });

  it.each([
    [2, 1, "2nd", "Review & build"],
    [3, 0, "3rd", "Teach me"],
    [11, 0, "11th", "Teach me"],
    [22, 2, "22nd", "Build my playbook"],
  ])("reads for the %ith with %i documents gathered", (done, gathered, nth, yes) => {
    const texts = offerTexts("lease", done, "", gathered);
    expect(texts.text.startsWith(`That's the ${nth} lease you've worked on here.`)).toBe(true);
    expect(texts.yes).toBe(yes);
    expect(texts.never).toBe("Don't ask again for leases");
  });

  it.each([
    [1, "1st"],
    [2, "2nd"],
    [3, "3rd"],
    [4, "4th"],
    [11, "11th"],
    [12, "12th"],
    [13, "13th"],
    [21, "21st"],
    [101, "101st"],
    [111, "111th"],
  ])("%i is the %s", (n, text) => {
    expect(ordinal(n)).toBe(text);
  });
});

// What a learning answer must be to be saved as a playbook: at least one
// topic heading with its usual position under it, as the prompt asks.
describe("a learning answer", () => {
  it.each<[string, string, boolean]>([
    ["the asked-for form", "## Term\n- **Usual position:** Two years.\n- **Never accept:** Perpetual.", true],
    ["a bold label with the colon outside", "### Governing law\n- **Usual position**: Delaware.", true],
    ["plain labels under a heading", "# Term\nUsual position: two years", true],
    ["a starred bullet", "#### Assignment\n* **Usual position:** Consent needed.", true],
    [
      "a later topic in form after loose prose",
      "Here is your playbook.\n\n## Term\n- **Usual position:** Two years.",
      true,
    ],
    ["an apology", "I'm sorry, I can't help with that.", false],
    ["nothing", "", false],
    ["white space", "  \n\n ", false],
    ["a question back", "Could you send the agreements again? I only received one.", false],
    ["headings without positions", "## Term\n## Governing law", false],
    ["a position without a topic heading", "- **Usual position:** Two years.", false],
    ["a position in bold", "## Term\n- **Usual position:** **Two years.**", true],
    ["a label with nothing after it", "## Term\n- **Usual position:**", false],
    ["a heading too deep to be a topic", "##### Term\n- **Usual position:** Two years.", false],
    ["the label only mentioned in prose", "## Note\nI could not find a usual position in these documents.", false],
  ])("%s is saved: %s", (_, text, saved) => {
    expect(hasPositions(text)).toBe(saved);
  });
});

// What is saved of an answer that sets out positions: models often wrap the
// whole playbook in a Markdown code fence, with a line before or after it;
// saved as it came, the editor and every review would show the fence.
describe("what a learning answer saves", () => {
  const PLAYBOOK = "## Term\n- **Usual position:** Two years.";
  it.each<[string, string, string | null]>([
    ["the asked-for form, as it came", PLAYBOOK, PLAYBOOK],
    [
      "a playbook in a markdown fence, with lines around it",
      `Here is your playbook:\n\n\`\`\`markdown\n${PLAYBOOK}\n\`\`\`\n\nLet me know.`,
      PLAYBOOK,
    ],
    ["a playbook in an md fence", `\`\`\`md\n${PLAYBOOK}\n\`\`\``, PLAYBOOK],
    ["a playbook in a bare fence", `\`\`\`\n${PLAYBOOK}\n\`\`\``, PLAYBOOK],
    ["a playbook in a tilde fence never closed", `~~~markdown\n${PLAYBOOK}`, PLAYBOOK],
    [
      "positions with a sample clause fenced inside, as it came",
      `${PLAYBOOK}\n\n\`\`\`\nThe term is two years.\n\`\`\``,
      `${PLAYBOOK}\n\n\`\`\`\nThe term is two years.\n\`\`\``,
    ],
    ["an apology in a fence", "```\nI'm sorry, I can't help with that.\n```", null],
    ["nothing", "", null],
  ])("%s", (_, text, saved) => {
    expect(learnedPositions(text)).toBe(saved);
  });
});
