// @vitest-environment jsdom
// The writing style's, routines' and offers' rules: how an edit is read, when
// a style, a routine or a state is offered, and what each offer proposes.
import { beforeEach, describe, expect, it } from "vitest";
import { observations, recordRedline } from "../../src/playbooks/core/observations";
import { chooseOffer, considerOffers, offerCardText } from "../../src/style/core/offers";
import { routineCandidate, routines, saveRoutine, type WorkflowCandidate } from "../../src/style/core/routines";
import { countStateHabit, dismissStateHabit, stateInText } from "../../src/style/core/state_habit";
import { STYLE_KINDS, classifyEdit, styleKindsOf, styleOffer } from "../../src/style/core/style_kinds";
import { countWorkflow, neverWorkflow, snoozeWorkflow, workflowCounts } from "../../src/style/core/workflow";
import { saveWritingStyle, stylePrompt, writingStyle } from "../../src/style/core/writing_style";
import { setCurrentAccount } from "../../src/shell/work_ticket";

beforeEach(() => {
  localStorage.clear();
  setCurrentAccount(`user-${Math.random()}`);
});

const hundred = "The Receiving Party shall promptly notify the Disclosing Party of any such request...";
const clause = (length: number) => "x".repeat(length);

describe("reading an edit", () => {
  it.each<[string, string, string, string[]]>([
    ["100 characters cut to 80 is concise", clause(100), clause(80), ["concise"]],
    ["100 characters cut to 82 is concise", clause(100), clause(82), ["concise"]],
    ["100 characters cut to 83 is not", clause(100), clause(83), []],
    ["a proposal under 60 characters is never concise", clause(59), clause(10), []],
    ["no change is nothing", hundred, ` ${hundred} `, []],
    ["an emptied text is nothing", hundred, "   ", []],
    [
      "dropping legalese is plain English",
      "The Supplier hereby agrees to deliver the goods.",
      "The Supplier agrees to deliver the goods.",
      ["plain_english"],
    ],
    ["'may' to 'shall' is firm", "The Buyer may pay within 30 days.", "The Buyer shall pay within 30 days.", ["firm"]],
    [
      "more reasonable wording is collaborative",
      "The Buyer shall pay within 30 days.",
      "The Buyer shall pay within a reasonable time, in good faith.",
      ["collaborative"],
    ],
    [
      "firm beats collaborative when it gained as many words",
      "The Buyer pays within 30 days.",
      "The Buyer shall pay within a reasonable time.",
      ["firm"],
    ],
    [
      "collaborative wins when it gained more",
      "The Buyer pays within 30 days.",
      "The Buyer shall pay within a reasonable time, mutually agreed in good faith.",
      ["collaborative"],
    ],
  ])("%s", (_case, proposed, final, kinds) => {
    expect([...classifyEdit(proposed, final)].sort()).toEqual(kinds);
  });

  it("counts each kind once per redline, a reworded margin note included", () => {
    const kept = [
      { proposed: clause(100), text: clause(70) },
      { proposed: clause(100), text: clause(60) },
      { proposed: "Same.", text: "Same.", proposedReason: "Buyer may object.", reason: "Buyer shall object." },
    ];
    expect(styleKindsOf(kept).sort()).toEqual(["concise", "firm"]);
    expect(styleKindsOf([{ proposed: "Same.", text: "Same." }])).toEqual([]);
  });
});

describe("the style offer", () => {
  it.each<[string, Record<string, number>, boolean, boolean, string | null]>([
    ["nothing below two", { concise: 1, firm: 1 }, false, false, null],
    ["one kind", { concise: 2 }, false, false, `- ${STYLE_KINDS.concise.rule}`],
    [
      "firm and collaborative both twice: firm only",
      { collaborative: 2, firm: 2 },
      false,
      false,
      `- ${STYLE_KINDS.firm.rule}`,
    ],
    [
      "highest count first",
      { concise: 2, plain_english: 3 },
      false,
      false,
      `- ${STYLE_KINDS.plain_english.rule}\n- ${STYLE_KINDS.concise.rule}`,
    ],
    ["not after Not now", { concise: 4 }, true, false, null],
    ["not once a style is saved", { concise: 4 }, false, true, null],
  ])("%s", (_case, counts, dismissed, saved, rules) => {
    expect(styleOffer(counts, dismissed, saved)?.proposedRules ?? null).toBe(rules);
  });

  it("sums the kinds up in the offer's words", () => {
    const offer = styleOffer({ concise: 3, plain_english: 2 }, false, false);
    expect(offer?.summary).toBe("tighter, shorter sentences and plain English without archaic legalese");
  });

  it("is made from the counts a redline's edits leave", () => {
    for (let i = 0; i < 2; i++)
      recordRedline(null, [], [], true, styleKindsOf([{ proposed: clause(100), text: clause(50) }]));
    expect(observations(true).styleCounts).toEqual({ concise: 2 });
    const offer = considerOffers({ id: 1, attachment: null }, "What now?", "ask", true);
    expect(offer).toMatchObject({ kind: "style", summary: STYLE_KINDS.concise.short });
  });
});

describe("the writing style", () => {
  it("is appended only when saved, and blank clears it", () => {
    expect(stylePrompt()).toBe("");
    expect(saveWritingStyle("  Be brief.\n")).toBe("saved");
    expect(stylePrompt()).toBe("\n\nFollow my saved writing style:\nBe brief.");
    expect(saveWritingStyle(" \n ")).toBe("cleared");
    expect(writingStyle()).toBeNull();
  });

  it.each(["{", "[]", '{"rules":5}', '{"rules":"   "}', "null"])("reads %s as no style", (stored) => {
    localStorage.setItem("kt.writingStyle.v1", stored);
    expect(stylePrompt()).toBe("");
  });
});

// One request text per preset, and texts that must not take one.
describe("the preset routines", () => {
  it.each<[string, string | null]>([
    ["Please draft a cease and desist letter to the tenant", "demand-letter"],
    ["Send a notice of default to Acme", "demand-letter"],
    ["Build a medical chronology from these records", "chronology"],
    ["Give me a timeline of events in this file", "chronology"],
    ["Answer these interrogatories for my client", "discovery"],
    ["Draft responses to the RFP set", "discovery"],
    ["Write a client memo about the new lease", "client-advisory"],
    ["Explain to my client what this clause means", "client-advisory"],
    ["Draft a reply to opposing counsel on these points", "counsel-reply"],
    ["Write a push back email on the cap", "counsel-reply"],
    ["Outline a motion to dismiss for lack of jurisdiction", "motion-outline"],
    ["Is summary judgment available here?", "motion-outline"],
    ["Check this revocable trust for problems", "estate-trust"],
    ["Who is the executor under this document?", "estate-trust"],
    ["Review the title commitment for exceptions", "closing-title"],
    ["What does the easement allow the neighbour to do?", "closing-title"],
    ["Draft a demand letter; also a client memo", "demand-letter"],
    ["Is a rfpx mentioned anywhere at all?", null],
    ["A deeds-free question about nothing", null],
  ])("%s → %s", (text, key) => {
    expect(routineCandidate(text, "ask", false)?.key ?? null).toBe(key);
  });
});

describe("a routine candidate", () => {
  it.each<[string, string, string, boolean]>([
    ["Review this.", "review", "a default question", true],
    ["Review this document and tell me what I should worry about.", "review", "the review action's", true],
    ["Draft a cease and desist letter", "redline", "a redline", false],
    ["Cease+desist", "ask", "under 12 characters", false],
    ["What is the indemnity here? Tell me.", "ask", "30 characters, one vocabulary word", false],
    ["Indemnity lease termination", "ask", "under 28 characters without a preset", false],
  ])("none for %j (%s, %s)", (text, kind) => {
    expect(routineCandidate(text, kind, true)).toBeNull();
  });

  it("names a custom routine by its vocabulary, sorted, without manner words", () => {
    const request = "Please draft an NDA checklist table on indemnity and IP clauses for our lease";
    expect(routineCandidate(request, "draft", false)).toEqual({
      key: "custom:checklist-draft-indemnity-ip",
      title: "Custom indemnity · IP · lease routine",
      subtitle: "Pre-fills your saved template on Home",
      instruction:
        "Draft a clear, structured indemnity, ip, lease, nda covering [party / matter details] and flagging any [open items] in square brackets.",
      needsDoc: false,
    });
  });

  it.each<[string, boolean, string]>([
    [
      "Go through the indemnity and termination terms in a table",
      true,
      "Examine this document focusing on indemnity, termination, organize every finding into a clear table, and cite exact paragraph ids in square brackets.",
    ],
    [
      "Go through the indemnity and termination terms please",
      true,
      "Examine this document focusing on indemnity, termination, and cite exact paragraph ids in square brackets.",
    ],
    [
      "What about indemnity and termination in general?",
      false,
      "Prepare a structured analysis covering indemnity, termination for [matter details], noting key issues and open questions.",
    ],
    [
      "Please compare and summarize this for me now",
      false,
      "Prepare a structured analysis covering compare, summarize for [matter details], noting key issues and open questions.",
    ],
  ])("instructs %j", (text, attached, instruction) => {
    expect(routineCandidate(text, "ask", attached)?.instruction).toBe(instruction);
  });
});

describe("counting a kind of request", () => {
  const count = (text: string) => countWorkflow(routineCandidate(text, "ask", false), [], true)?.key ?? null;

  it("offers the cease-and-desist routine the second time, worded differently", () => {
    expect(count("Draft a cease and desist letter to Beta Corp")).toBeNull();
    expect(count("We need a pre-suit demand for the unpaid invoices")).toBe("demand-letter");
  });

  it("shares one custom key between requests with the same vocabulary", () => {
    expect(count("Check the indemnity and the termination of this lease please")).toBeNull();
    expect(count("How do lease termination and indemnity interact here?")).toBe("custom:indemnity-lease-termination");
  });

  it("never counts the default question", () => {
    for (let i = 0; i < 3; i++) expect(count("Review this.")).toBeNull();
    expect(workflowCounts.read(true)).toEqual({});
  });

  it("waits three more after Not now, and stops for never or a saved routine", () => {
    const request = "Draft a cease and desist letter";
    count(request);
    expect(count(request)).toBe("demand-letter");
    snoozeWorkflow("demand-letter", true);
    expect([count(request), count(request), count(request)]).toEqual([null, null, "demand-letter"]);
    neverWorkflow("demand-letter", true);
    expect(count(request)).toBeNull();
    localStorage.clear();
    const candidate = routineCandidate(request, "ask", false) as WorkflowCandidate;
    saveRoutine({ ...candidate, id: candidate.key });
    expect(countWorkflow(candidate, [candidate.key], true)).toBeNull();
    expect(workflowCounts.read(true)).toEqual({});
  });

  it.each<[string, boolean]>([
    ["Compare the indemnity and termination provisions of these two drafts", false],
    ["Summarize the indemnity and termination clauses of this lease", true],
  ])("does not offer again the custom routine saved from %j when it is run", (request, attached) => {
    const candidate = routineCandidate(request, "ask", attached) as WorkflowCandidate;
    saveRoutine({ ...candidate, id: candidate.key });
    const run = () => considerOffers({ id: 9, attachment: attached ? {} : null }, candidate.instruction, "ask", true);
    expect([run(), run(), run()]).toEqual([null, null, null]);
  });

  it("keeps counts in memory only while the history is off, for the account that made them", () => {
    const offMemory = () => countWorkflow(routineCandidate("Draft a cease and desist letter", "ask", false), [], false);
    expect(offMemory()).toBeNull();
    expect(localStorage.getItem("kt.workflowOffers.v1")).toBeNull();
    expect(offMemory()?.key).toBe("demand-letter");
    setCurrentAccount("someone-else");
    expect(offMemory()).toBeNull();
  });
});

describe("routines", () => {
  it("keeps one per id, newest first, and reads junk as none", () => {
    saveRoutine({ id: "a", title: "A", subtitle: "", instruction: "Do A.", needsDoc: false });
    saveRoutine({ id: "b", title: "B", subtitle: "", instruction: "Do B.", needsDoc: true });
    saveRoutine({ id: "a", title: "A2", subtitle: "", instruction: "Do A.", needsDoc: false });
    expect(routines().map((routine) => routine.title)).toEqual(["A2", "B"]);
    localStorage.setItem("kt.routines.v1", '[{"id":1},"x",{"id":"c","title":"C","instruction":"Do C."}]');
    expect(routines().map((routine) => routine.id)).toEqual(["c"]);
  });
});

describe("the state named in a request", () => {
  it.each<[string, string | null]>([
    ["Is this enforceable under West Virginia law?", "West Virginia"],
    ["Is this enforceable under Virginia law?", "Virginia"],
    ["What do the west   virginia\ncourts say?", "West Virginia"],
    ["Pursuant to  New\tYork law, who pays?", "New York"],
    ["Filed in Kansas City", "Kansas"],
    ["Kansas City barbecue", null],
    ["Kansas statutes on notice", "Kansas"],
    ["I visited Virginia last year", null],
    ["In District of Columbia, is it valid?", "District of Columbia"],
    ["under Georgian law", null],
  ])("%j → %s", (text, state) => {
    expect(stateInText(text)).toBe(state);
  });

  it("stays quick on hostile text", () => {
    const hostile = `${"in ".repeat(20000)}${" ".repeat(50000)}West${" ".repeat(50000)}Virginiax`;
    expect(stateInText(hostile)).toBeNull();
  });

  it("is offered the second time unless a practice state is set or it was dismissed", () => {
    const text = "Is a 2-year noncompete valid under West Virginia law?";
    expect(countStateHabit(text, "Ohio", true)).toBeNull();
    expect(countStateHabit(text, null, true)).toBeNull();
    expect(countStateHabit(text, null, true)).toBe("West Virginia");
    dismissStateHabit("West Virginia", true);
    expect(countStateHabit(text, null, true)).toBeNull();
  });
});

describe("choosing among the offers", () => {
  const workflow = routineCandidate("Draft a cease and desist letter", "ask", false);
  const style = { summary: "s", proposedRules: "- r" };

  it.each<[string, WorkflowCandidate | null, typeof style | null, string | null, boolean]>([
    ["a routine first", workflow, style, "routine", false],
    ["then the style", null, style, "style", false],
    ["then the state, which only then is counted", null, null, "state", true],
    ["or nothing", null, null, null, true],
  ])("%s", (_case, routine, styled, kind, counted) => {
    let asked = false;
    const offer = chooseOffer(7, routine, styled, () => {
      asked = true;
      return kind ? "Texas" : null;
    });
    expect(offer?.kind ?? null).toBe(kind);
    expect(asked).toBe(counted);
  });

  it.each([
    [
      { kind: "routine" as const, threadId: 1, workflow: workflow as WorkflowCandidate },
      {
        text: `You've run "Demand & cure letter" twice. Save your approach as a 1-click routine on Home so it's ready next time?`,
        yes: "Save routine",
        never: "Don't ask again for this routine",
      },
    ],
    [
      { kind: "style" as const, threadId: 1, summary: "tighter, shorter sentences", proposedRules: "" },
      {
        text: "I noticed you consistently edit toward tighter, shorter sentences. Save that to My writing style for future drafts and emails?",
        yes: "Save writing style",
        never: null,
      },
    ],
    [
      { kind: "state" as const, threadId: 1, stateName: "Texas" },
      {
        text: "That's your 2nd matter involving Texas law. Set Texas as your default practice state?",
        yes: "Use Texas law",
        never: null,
      },
    ],
  ])("words the %s offer", (offer, texts) => {
    expect(offerCardText(offer)).toEqual(texts);
  });
});
