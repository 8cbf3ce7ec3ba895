import { describe, expect, it } from "vitest";
import { findModel, type ModelRecord } from "../../src/models/catalogue";
import { CostMeter } from "../../src/models/cost_meter";
import {
  EMPTY_REVIEW,
  MERGE_PROMPT,
  SECTION_PROMPT,
  WHOLE_DOCUMENT_PROMPT,
  reviewDocument,
} from "../../src/review/chunked_review";
import { CUT_AT_LIMIT } from "../../src/models/stream_reader";
import type { CompletionContext, RequestBody } from "../../src/models/completion_types";
import { runPooled } from "../../src/review/parallel_runner";
import { fixListFor, parseReview } from "../../src/review/review_parser";
import {
  outlineLevel,
  sectionBudget,
  splitIntoSections,
  topLevelIds,
  type Paragraph,
} from "../../src/review/sectioning";

function paragraphs(texts: string[]): Paragraph[] {
  return texts.map((text, i) => ({ id: `p${i + 1}`, text }));
}

const filler = (characters: number) => "word ".repeat(Math.ceil(characters / 5)).slice(0, characters);

describe("outline levels", () => {
  it.each([
    ["ARTICLE IV. Payment", null, 0],
    ["Section 2.1 Fees", null, 1],
    ["§ 3.2 Scope", null, 2],
    ["1.2.3 Detail", null, 3],
    ["7. Term", null, 1],
    ["(2) Notices", null, 2],
    ["(i) first", "(h)", 3],
    ["(i) first", "(c)", 4],
    ["(v) fifth", "(iv)", 4],
    ["(v) vee", "(u)", 3],
    ["(x) ten", "(ix)", 4],
    ["(iii) third", null, 4],
    ["GOVERNING LAW", null, 1],
    ["Governing law", null, null],
    ["The parties agree as follows.", null, null],
    ["   ", null, null],
  ] as const)("%j after %j", (text, previous, level) => {
    expect(outlineLevel({ id: "p1", text }, previous)?.level ?? null).toBe(level);
  });

  it("takes Word heading styles as headings", () => {
    expect(outlineLevel({ id: "p1", text: "Payment terms", style: "Heading 2" }, null)?.level).toBe(1);
  });

  it("makes numbered clauses under an article nested, and the preamble top-level", () => {
    const ids = topLevelIds(
      paragraphs(["This Agreement is made today.", "ARTICLE I", "1. Definitions", "Body.", "ARTICLE II", "1. Term"]),
    );
    expect([...ids]).toEqual(["p1", "p2", "p5"]);
  });
});

describe("sectioning", () => {
  it("keeps a short contract in one section", () => {
    const doc = paragraphs(Array.from({ length: 60 }, () => filler(490)));
    expect(splitIntoSections(doc)).toHaveLength(1);
  });

  it("budgets about 60,000 characters a section for 3.6 million characters", () => {
    const doc = paragraphs(Array.from({ length: 3600 }, () => filler(992)));
    expect(sectionBudget(doc)).toBe(60000);
  });

  it.each([
    ["2. Term", 2],
    ["1.1 Sub-clause", 1],
  ])("starts a section at a top-level heading after 27,000 characters: %s", (heading, count) => {
    const body = Array.from({ length: 28 }, () => filler(1000));
    const doc = paragraphs(["1. Definitions", ...body, heading, filler(100)]);
    expect(splitIntoSections(doc)).toHaveLength(count);
  });

  it("closes a section before it outgrows the budget, with every line once", () => {
    const doc = paragraphs(Array.from({ length: 100 }, () => filler(1000)));
    const sections = splitIntoSections(doc);
    expect(sections.length).toBeGreaterThan(2);
    expect(sections.every((section) => section.body.length <= 45000)).toBe(true);
    expect(sections.flatMap((section) => section.paragraphIds)).toEqual(doc.map((p) => p.id));
    expect(sections[0]?.body.startsWith("[p1] word")).toBe(true);
  });
});

describe("the parallel runner", () => {
  it("keeps four in flight at most and returns results in item order", async () => {
    let inFlight = 0;
    let most = 0;
    const delays = [50, 10, 40, 5, 30, 1, 20, 15, 0];
    const results = await runPooled(delays, 4, async (delay, index) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      await new Promise((done) => setTimeout(done, delay));
      inFlight -= 1;
      return index;
    });
    expect(results).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
    expect(most).toBe(4);
  });

  it("rejects at the first error", async () => {
    await expect(
      runPooled([1, 2, 3], 4, async (n) => {
        if (n === 2) throw new Error("stopped");
        return n;
      }),
    ).rejects.toThrow("stopped");
  });
});

describe("the chunked review", () => {
  function scripted(
    answer: (body: RequestBody) => string,
    budgetLimit: number | null = null,
  ): CompletionContext & { bodies: RequestBody[] } {
    const bodies: RequestBody[] = [];
    return {
      model: findModel("anthropic-claude-opus-5.5") as ModelRecord,
      matter: null,
      meter: new CostMeter(),
      budgetSpent: 0,
      budgetLimit,
      recordUsage: async () => {},
      maxTokens: 1000,
      bodies,
      complete: async (body, onEvent) => {
        bodies.push(body);
        onEvent({ type: "delta", text: answer(body) });
        return { input_units: 10, output_units: 5, total_units: 15, estimated: false };
      },
    };
  }

  it("reviews a 30,000-character contract in one call with the whole-document prompt", async () => {
    const context = scripted(() => "## Must fix\n- **Cap** none [p1]");
    const statuses: string[] = [];
    const result = await reviewDocument(
      context,
      paragraphs(Array.from({ length: 30 }, () => filler(1000))),
      "nda.docx",
      "",
      (s) => statuses.push(s),
    );
    expect(context.bodies).toHaveLength(1);
    expect(context.bodies[0]?.messages[0]?.content).toBe(WHOLE_DOCUMENT_PROMPT);
    expect(
      context.bodies[0]?.messages[1]?.content.startsWith(
        "The attorney asked: Review this document and flag any risks or red flags.\n\nReview this document:\n\n[p1] ",
      ),
    ).toBe(true);
    expect(statuses).toEqual(["Reviewing the document…"]);
    expect(result.status === "ok" && result.text).toBe("## Must fix\n- **Cap** none [p1]");
  });

  it("reviews a long contract in parts and merges them, in section order", async () => {
    const context = scripted((body) => {
      const user = body.messages[1]?.content ?? "";
      if (body.messages[0]?.content === SECTION_PROMPT)
        return user.includes("Section 2 of")
          ? "No issues in this section."
          : `finding ${user.match(/Section (\d+)/)?.[1]}`;
      return "merged";
    });
    const statuses: string[] = [];
    const doc = paragraphs(Array.from({ length: 120 }, () => filler(1000)));
    const result = await reviewDocument(context, doc, "msa.docx", " Check the cap ", (s) => statuses.push(s));
    const sections = splitIntoSections(doc).length;
    expect(statuses[0]).toBe(`Reviewing in ${sections} parts…`);
    expect(statuses.at(-2)).toBe(`Reviewed ${sections} of ${sections} parts…`);
    expect(statuses.at(-1)).toBe("Combining the findings…");
    const merge = context.bodies.at(-1);
    expect(merge?.messages[0]?.content).toBe(MERGE_PROMPT);
    expect(merge?.messages[1]?.content).toContain(
      `The attorney asked: Check the cap\n\nHere are the findings from each of the ${sections} sections. Merge them into one organized review, keeping the [paragraph-id] citations:\n\n--- Section 1 ---\nfinding 1\n\n--- Section 2 ---\nNo issues in this section.\n\n--- Section 3 ---\nfinding 3`,
    );
    expect(result.status === "ok" && [result.text, result.receipt.inputUnits]).toEqual(["merged", 10 * (sections + 1)]);
  });

  it("answers a blank document without calling anyone", async () => {
    const context = scripted(() => "x");
    const result = await reviewDocument(context, paragraphs(["  ", ""]), "blank.docx", "");
    expect(result.status === "ok" && result.text).toBe("That document has no readable text to review.");
    expect(context.bodies).toHaveLength(0);
  });

  it.each([
    ["a short one", 3],
    ["a long one", 120],
  ])("fails %s whose answer came back empty, rather than show an empty review", async (_name, length) => {
    const context = scripted(() => " \n ");
    await expect(
      reviewDocument(context, paragraphs(Array.from({ length }, () => filler(1000))), "msa.docx", ""),
    ).rejects.toThrow(
      length > 100 ? /^Kestrium's review of part \d+ of \d+ came back empty\. Please try again\.$/ : EMPTY_REVIEW,
    );
  });

  // A part that said nothing was not reviewed: merged, its paragraphs would
  // read as reviewed with nothing found.
  it("fails the whole review when one part's answer came back empty, and merges nothing", async () => {
    const context = scripted((body) => (body.messages[1]?.content.includes("Section 2 of") ? " \n" : "finding"));
    const doc = paragraphs(Array.from({ length: 120 }, () => filler(1000)));
    await expect(reviewDocument(context, doc, "msa.docx", "")).rejects.toThrow(
      `Kestrium's review of part 2 of ${splitIntoSections(doc).length} came back empty. Please try again.`,
    );
    expect(context.bodies.some((body) => body.messages[0]?.content === MERGE_PROMPT)).toBe(false);
  });

  it("fails the whole review when one part's answer was cut off, and merges nothing", async () => {
    const context = scripted(() => "finding");
    const complete = context.complete;
    context.complete = async (body, onEvent) => {
      if (body.messages[1]?.content.includes("Section 2 of")) throw new Error(CUT_AT_LIMIT);
      return complete(body, onEvent);
    };
    await expect(
      reviewDocument(context, paragraphs(Array.from({ length: 120 }, () => filler(1000))), "msa.docx", ""),
    ).rejects.toThrow(CUT_AT_LIMIT);
    expect(context.bodies.some((body) => body.messages[0]?.content === MERGE_PROMPT)).toBe(false);
  });

  it("is blocked as a whole when the budget refuses", async () => {
    const context = scripted(() => "x", 0.52);
    const result = await reviewDocument(
      context,
      paragraphs(Array.from({ length: 120 }, () => filler(1000))),
      "msa.docx",
      "",
    );
    expect(result.status).toBe("blocked");
  });
});

describe("parsing a review", () => {
  const review = [
    "Here is my review.",
    "",
    "## Must fix",
    "- **Unlimited liability:** The cap is missing [p12] [p14].",
    "- The indemnity runs one way only [p20].",
    "  It also survives termination.",
    "## Should negotiate",
    "Some loose text before the items.",
    "* **Payment terms** — net 90 is long [pg2-p3]",
    "## Worth noting",
    "1. **Notices.** Email is allowed [d2-p5]",
    "## Questions for your client",
    "1) Is a **three-year** term acceptable?",
    "2) Who signs?",
    "## Against your playbook",
    "- Off: **Governing law** — New York instead of Delaware [p40]",
    "- Matches: **Confidentiality** five years [p8]",
    "- Something unrelated",
    "## Next steps",
    "Call me.",
  ].join("\n");

  it("finds issues, marks and questions, and keeps the rest", () => {
    const parsed = parseReview(review);
    expect(parsed?.intro).toBe("Here is my review.");
    expect(parsed?.issues).toEqual([
      {
        severity: "must",
        title: "Unlimited liability",
        detail: "The cap is missing [p12] [p14].",
        paras: ["p12", "p14"],
        checked: true,
      },
      {
        severity: "must",
        title: "The indemnity runs one way only. It also survives termination",
        detail: "[p20]",
        paras: ["p20"],
        checked: true,
      },
      {
        severity: "should",
        title: "Payment terms",
        detail: "net 90 is long [pg2-p3]",
        paras: ["pg2-p3"],
        checked: true,
      },
      { severity: "note", title: "Notices", detail: "Email is allowed [d2-p5]", paras: ["d2-p5"], checked: false },
    ]);
    expect(parsed?.questions).toEqual(["Is a three-year term acceptable?", "Who signs?"]);
    expect(parsed?.playbook).toEqual([
      { mark: "off", topic: "Governing law", detail: "New York instead of Delaware [p40]", paras: ["p40"] },
      { mark: "match", topic: "Confidentiality", detail: "five years [p8]", paras: ["p8"] },
    ]);
    expect(parsed?.rest).toBe("Some loose text before the items.\n## Next steps\nCall me.");
  });

  it("finds nothing in a plain answer", () => {
    expect(parseReview("The contract looks fine.\n\n## Summary\n- All good")).toBeNull();
  });

  it("writes the fix list of the ticked issues", () => {
    const parsed = parseReview(review);
    if (!parsed) throw new Error("no review");
    (parsed.issues[1] as { checked: boolean }).checked = false;
    expect(fixListFor(parsed)).toBe(
      "Fix only these issues from my review, and leave everything else as it is:\n1. Unlimited liability: The cap is missing [p12] [p14].\n2. Payment terms: net 90 is long [pg2-p3]",
    );
  });
});

// Each row: what a model wrote under a review heading, and what the lawyer
// sees in the review: the issues (severity and title), the playbook marks and
// what stays as text.
describe("reading the reviews models really write", () => {
  const issues = (markdown: string) => parseReview(markdown)?.issues.map((i) => [i.severity, i.title, i.paras]) ?? null;

  it.each([
    ["bullets written •", "## Must fix\n• **Cap** — missing [p2]", [["must", "Cap", ["p2"]]]],
    ["bullets written –", "## Must fix\n– **Cap** — missing [p2]", [["must", "Cap", ["p2"]]]],
    [
      "a none-identified line beside a real issue",
      "## Must fix\n- None identified.\n## Should negotiate\n- **Term** too long [p3]",
      [["should", "Term", ["p3"]]],
    ],
    [
      "a bold none line",
      "## Must fix\n- **None identified**\n## Worth noting\n- **Notices** by email [p4]",
      [["note", "Notices", ["p4"]]],
    ],
    [
      "a high-level summary heading",
      "## High-level summary\n- Mostly fine.\n## Worth noting\n- **Notices** [p4]",
      [["note", "Notices", ["p4"]]],
    ],
    [
      "a summary heading that names a group",
      "## Summary of must-fix issues\n- **Cap** [p2]",
      [["must", "Cap", ["p2"]]],
    ],
    ["a bold line as the heading", "**Must fix**\n- **Cap** missing [p2]", [["must", "Cap", ["p2"]]]],
    [
      "a heading with closing hashes and spaces",
      "## Must fix ##   \n- **Cap** missing [p2]",
      [["must", "Cap", ["p2"]]],
    ],
    [
      "citations in other forms",
      "## Must fix\n- **Cap** missing [P2, p3] and ¶4",
      [["must", "Cap", ["p2", "p3", "p4"]]],
    ],
    ["a closing code fence", "## Must fix\n- **Cap** missing [p2]\n```", [["must", "Cap", ["p2"]]]],
    [
      "a closing remark after a blank line",
      "## Must fix\n- **Cap** missing [p2]\n\nLet me know if you need more.",
      [["must", "Cap", ["p2"]]],
    ],
    ["only a none line", "## Must fix\n- None identified.", null],
    ["an empty answer", "", null],
  ])("%s", (_name, markdown, expected) => {
    expect(issues(markdown)).toEqual(expected);
  });

  it("keeps the closing remark as text, not in the last issue", () => {
    const parsed = parseReview("## Must fix\n- **Cap** missing [p2]\n\nLet me know if you need more.\n```");
    expect(parsed?.issues[0]?.detail).toBe("missing [p2]");
    expect(parsed?.rest).toBe("Let me know if you need more.\n```");
  });

  it.each([
    ["bold lead words", "- **Off playbook:** **Governing law** — New York [p40]", "off", "Governing law"],
    ["bold lead words and colon outside", "- **Within fallback**: **Term** — two years [p3]", "fallback", "Term"],
    ["plain lead words", "- Matches: **Confidentiality** five years [p8]", "match", "Confidentiality"],
  ])("reads a playbook line with %s", (_name, line, mark, topic) => {
    const parsed = parseReview(`## Against your playbook\n${line}`);
    expect(parsed?.playbook.map((item) => [item.mark, item.topic])).toEqual([[mark, topic]]);
  });

  // The heading and lead patterns run on the model's text: a long run of
  // spaces must not make them backtrack (the timing is printed by
  // scripts/bench-review-parser, never asserted here).
  it.each([
    ["a heading followed by spaces", `## Must fix${" ".repeat(4000)}x\n- **Cap** [p2]`],
    ["a bold lead followed by spaces", `## Against your playbook\n- **Off${" ".repeat(4000)}x`],
  ])("reads %s", (_name, markdown) => {
    expect(() => parseReview(markdown)).not.toThrow();
  });
});
