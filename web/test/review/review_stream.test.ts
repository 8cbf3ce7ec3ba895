import { describe, expect, it } from "vitest";
import { findModel, type ModelRecord } from "../../src/models/catalogue";
import { CostMeter } from "../../src/models/cost_meter";
import type { CompletionContext, RequestBody } from "../../src/models/completion_types";
import { CUT_OFF } from "../../src/models/stream_reader";
import { SECTION_PROMPT, reviewDocument } from "../../src/review/chunked_review";
import { ReviewReader, parseReview, type ParsedReview } from "../../src/review/review_parser";
import { LiveReview, StreamedReview } from "../../src/review/review_stream";

// What the reader shows after the complete lines of `text`: the lines up to
// its last line break, read by the whole-answer parser's own rules.
function viewOfCompleteLines(text: string): ParsedReview {
  const reader = new ReviewReader();
  const end = text.lastIndexOf("\n");
  if (end >= 0) for (const line of text.slice(0, end).split("\n")) reader.line(line);
  return reader.view();
}

const REVIEW = [
  "Here is my review.",
  "",
  "## Must fix",
  "- **Unlimited liability:** The cap is missing [p12] [p14].",
  "- The indemnity runs one way only [p20].",
  "  It also survives termination.",
  "## Should negotiate",
  "Some loose text before the items.",
  "* **Payment terms** — net 90 is long [pg2-p3]",
  "```",
  "- not an item",
  "```",
  "## Worth noting",
  "1. **Notices.** Email is allowed [d2-p5]\r",
  "## Questions for your client",
  "1) Is a **three-year** term acceptable?",
  "## Against your playbook",
  "- Off: **Governing law** — New York instead of Delaware [p40]",
  "",
  "That is all.",
].join("\n");

describe("a review read as it streams", () => {
  // Every offset: the first piece ends there, the rest comes in one.
  it.each(Array.from({ length: REVIEW.length + 1 }, (_, cut) => [cut]))(
    "cut at offset %i shows only complete lines, and ends as the whole answer",
    (cut) => {
      const stream = new StreamedReview();
      stream.add(REVIEW.slice(0, cut));
      expect(stream.view()).toEqual(viewOfCompleteLines(REVIEW.slice(0, cut)));
      stream.add(REVIEW.slice(cut));
      expect(stream.view()).toEqual(viewOfCompleteLines(REVIEW));
      expect(stream.end()).toEqual(parseReview(REVIEW));
    },
  );

  it("arriving a character at a time, never shows a line before it is whole", () => {
    const stream = new StreamedReview();
    for (let i = 0; i < REVIEW.length; i++) {
      stream.add(REVIEW[i] as string);
      expect(stream.view()).toEqual(viewOfCompleteLines(REVIEW.slice(0, i + 1)));
      // At each line's end the findings are those of the answer as if it
      // ended there.
      if (REVIEW[i] === "\n") {
        const whole = parseReview(REVIEW.slice(0, i));
        expect([stream.view().issues, stream.view().playbook]).toEqual([whole?.issues ?? [], whole?.playbook ?? []]);
      }
    }
    expect(stream.end()).toEqual(parseReview(REVIEW));
  });

  it.each([
    // name, pieces, the titles under each severity after the pieces
    ["a bold title cut in two", ["## Must fix\n- **Uncap", "ped liability:** x [p3]"], []],
    ["its line finished", ["## Must fix\n- **Uncap", "ped liability:** x [p3]\n"], ["must:Uncapped liability"]],
    // The heading is a line like any other: an item under half a heading
    // waits for it.
    ["a heading still arriving", ["## Wor", "th noting\n- **Notices** email"], []],
    ["a heading arriving late", ["## Wor", "th noting\n- **Notices** email\n"], ["note:Notices"]],
    // Items before any heading are the answer's opening, as in the whole answer.
    ["items before any heading", ["- **Cap** none [p1]\n", "- **Term** long\n"], []],
    [
      "a severity heading that comes after a lower one",
      ["## Worth noting\n- **Notices** email\n", "## Must fix\n- **Cap** none [p1]\n"],
      ["note:Notices", "must:Cap"],
    ],
    ["a line break that comes alone", ["## Must fix\n- **Cap** none [p1]", "\n"], ["must:Cap"]],
    ["a carriage return before the line break", ["## Must fix\r", "\n- **Cap** x\r\n"], ["must:Cap"]],
  ] as const)("%s", (_name, pieces, titles) => {
    const stream = new StreamedReview();
    for (const piece of pieces) stream.add(piece);
    expect(stream.view().issues.map((issue) => `${issue.severity}:${issue.title}`)).toEqual(titles);
  });

  it("reads the last line of an answer that ends without a line break once it is all in", () => {
    const stream = new StreamedReview();
    stream.add("## Must fix\n- **Cap** none [p1]");
    expect(stream.view().issues).toEqual([]);
    expect(stream.end()?.issues.map((issue) => issue.title)).toEqual(["Cap"]);
  });

  it("shows an item's continuation lines as they come, and the finished item as the whole answer reads it", () => {
    const stream = new StreamedReview();
    stream.add("## Must fix\n- The indemnity runs one way [p20].\n");
    expect(stream.view().issues.map((issue) => issue.title)).toEqual(["The indemnity runs one way"]);
    stream.add("  It also survives termination.\n## Worth noting\n");
    expect(stream.view().issues).toEqual(
      parseReview("## Must fix\n- The indemnity runs one way [p20].\n  It also survives termination.")?.issues,
    );
  });
});

describe("a review in parts, shown as each part comes back", () => {
  it("shows each part's findings once it is whole, in the document's order, and says how many parts are in", () => {
    const live = new LiveReview();
    live.landed(3, 4, "## Must fix\n- **Cap** none [p30]");
    expect(live.view()).toMatchObject({ parts: 4, landed: 1 });
    live.landed(1, 4, "Section notes.\n## Worth noting\n- **Notices** email [p2]\n## Must fix\n- **Term** long [p3]");
    live.landed(2, 4, "No issues in this section.");
    const view = live.view();
    expect(view).toMatchObject({ parts: 4, landed: 3 });
    expect(view.review.issues.map((issue) => `${issue.severity}:${issue.title}`)).toEqual([
      "note:Notices",
      "must:Term",
      "must:Cap",
    ]);
    // Each part's own remarks wait for the combined review.
    expect([view.review.intro, view.review.rest]).toEqual(["", ""]);
    expect(live.findings()).toBe(3);
  });
});

describe("the chunked review, watched", () => {
  function streaming(
    pieces: (body: RequestBody) => string[],
    failAfter: (body: RequestBody) => boolean = () => false,
  ): CompletionContext {
    return {
      model: findModel("anthropic-claude-opus-5.5") as ModelRecord,
      matter: null,
      meter: new CostMeter(),
      budgetSpent: 0,
      budgetLimit: null,
      recordUsage: async () => {},
      maxTokens: 1000,
      complete: async (body, onEvent) => {
        for (const text of pieces(body)) onEvent({ type: "delta", text });
        if (failAfter(body)) throw new Error(CUT_OFF);
        return { input_units: 10, output_units: 5, total_units: 15, estimated: false };
      },
    };
  }
  const filler = (characters: number) => "word ".repeat(Math.ceil(characters / 5)).slice(0, characters);
  const doc = (count: number) => Array.from({ length: count }, (_, i) => ({ id: `p${i + 1}`, text: filler(1000) }));

  it("hands a one-call review's pieces over as they stream", async () => {
    const seen: string[] = [];
    const live = new LiveReview();
    await reviewDocument(
      streaming(() => ["## Must fix\n- **Ca", "p** none [p1]\n", "- **Term** long"]),
      doc(3),
      "nda.docx",
      "",
      () => {},
      {
        text: (piece) => {
          live.add(piece);
          seen.push(
            live
              .view()
              .review.issues.map((issue) => issue.title)
              .join(","),
          );
        },
      },
    );
    expect(seen).toEqual(["", "Cap", "Cap"]);
  });

  it("hands each part over whole as it comes back, before the merge", async () => {
    const order: string[] = [];
    const result = await reviewDocument(
      streaming((body) =>
        body.messages[0]?.content === SECTION_PROMPT
          ? [`## Must fix\n- **Part ${body.messages[1]?.content.match(/Section (\d+)/)?.[1]}** x`]
          : ["merged"],
      ),
      doc(120),
      "msa.docx",
      "",
      (status) => order.push(status),
      { part: (index, total, text) => order.push(`part ${index} of ${total}: ${text}`) },
    );
    expect(result.status).toBe("ok");
    expect(order[0]).toMatch(/^Reviewing in \d+ parts…$/);
    expect(order).toContain("part 1 of 3: ## Must fix\n- **Part 1** x");
    // Each part lands before its progress is counted, and all before the merge.
    expect(order.indexOf("part 1 of 3: ## Must fix\n- **Part 1** x")).toBeLessThan(
      order.indexOf("Reviewed 1 of 3 parts…"),
    );
    expect(order.at(-1)).toBe("Combining the findings…");
  });

  it("fails a cut-off one-call review whole, after showing only the lines that were complete", async () => {
    const live = new LiveReview();
    await expect(
      reviewDocument(
        streaming(
          () => ["## Must fix\n- **Cap** none [p1]\n- **Ter"],
          () => true,
        ),
        doc(3),
        "nda.docx",
        "",
        () => {},
        { text: (piece) => void live.add(piece) },
      ),
    ).rejects.toThrow(CUT_OFF);
    expect(live.view().review.issues.map((issue) => issue.title)).toEqual(["Cap"]);
  });
});
