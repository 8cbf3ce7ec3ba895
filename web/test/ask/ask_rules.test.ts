import { describe, expect, it } from "vitest";
import { newRunStats } from "../../src/models/run_control";
import { receiptLine } from "../../src/answer/receipt_text";
import { detailsText, type RunSummary } from "../../src/ask/run_record";
import { packDocuments } from "../../src/ask/prompts";
import { ATTACHED_TEXT_LIMIT, attachedCharacters, classify, titleFromText } from "../../src/ask/requests";
import type { Attachment } from "../../src/document/attachment";

describe("classifying a request", () => {
  it.each([
    ["", true, false, {}, "review"],
    ["What does clause 4 mean?", true, false, {}, "ask"],
    ["Any red flags?", true, false, {}, "review"],
    ["please draft a termination notice", false, false, {}, "draft"],
    ["Can you draft a notice?", false, false, {}, "ask"],
    ["Review the risks again", true, true, {}, "followup"],
    ["Now mark up the indemnity", true, true, {}, "redline"],
    ["Summarize", true, false, { summary: true }, "ask"],
    ["anything", true, false, { redline: true }, "redline"],
    ["thanks", false, true, {}, "followup"],
    // The answer screen's Review action on the thread's document.
    ["Review this document and tell me what I should worry about.", true, true, { review: true }, "review"],
    ["", true, true, { review: true }, "review"],
    ["Review it", false, true, { review: true }, "followup"],
    ["Summarize this in plain language.", true, true, { summary: true, review: true }, "followup"],
  ] as const)("%j (document %j, follow-up %j)", (text, hasDocument, followUp, options, kind) => {
    expect(classify(text, hasDocument, followUp, options)).toBe(kind);
  });

  it("counts the main document and the extras against the limit", () => {
    const doc = (chars: number) => ({ chars }) as Attachment;
    expect(attachedCharacters(doc(ATTACHED_TEXT_LIMIT), []) > ATTACHED_TEXT_LIMIT).toBe(false);
    expect(attachedCharacters(doc(ATTACHED_TEXT_LIMIT), [doc(1)]) > ATTACHED_TEXT_LIMIT).toBe(true);
  });

  it("titles a thread from the request, cut at a word", () => {
    const text = `${"word ".repeat(14)}words`; // 75 characters
    expect(titleFromText("  Short   question ")).toBe("Short question");
    const title = titleFromText(`${"a".repeat(64)} bcdefg`); // 71 characters
    expect(title).toBe(`${"a".repeat(64)}…`);
    expect(titleFromText(text).length).toBeLessThanOrEqual(71);
    expect(titleFromText("x".repeat(71))).toBe(`${"x".repeat(70)}…`);
    // A cut never leaves half of an emoji behind.
    expect(titleFromText(`${"x".repeat(69)}📅📅`)).toBe(`${"x".repeat(69)}📅…`);
  });
});

describe("packing documents", () => {
  const doc = (name: string, kind: Attachment["kind"], texts: string[]): Attachment => ({
    name,
    kind,
    paragraphs: texts.map((text, i) => ({ id: `p${i + 1}`, text })),
    pages: null,
    chars: 0,
  });

  it("gives extra documents prefixed ids", () => {
    const packed = packDocuments(doc("a.docx", "docx", ["A1"]), [
      doc("b.docx", "docx", ["B1"]),
      doc("c.pdf", "pdf", ["C1", "C2", "C3", "C4"]),
    ]);
    expect(packed).toContain("Document 1: a.docx\n\n[p1] A1\n\nDocument 2: b.docx\n\n[d2-p1] B1");
    expect(packed).toContain("[d3-p4] C4");
  });

  it("names pasted text and a single document plainly", () => {
    expect(packDocuments(doc("Pasted text", "text", ["Hi"]), [])).toBe("Pasted text\n\n[p1] Hi");
    expect(packDocuments(doc("lease.docx", "docx", ["One", "Two"]), [])).toBe(
      "Document: lease.docx\n\n[p1] One\n[p2] Two",
    );
  });
});

describe("what a run leaves behind", () => {
  it.each([
    [{ via: "service", docs: [] }, /^Sent your request to the AI service · zero data retention, nothing kept there · /],
    [
      { via: "vercel", docs: [{ name: "a", pages: 3, paragraphs: 40, chars: 1 }] },
      /^Sent 3 pages to your own Vercel account/,
    ],
    [
      { via: "service", docs: [{ name: "a", pages: null, paragraphs: 1, chars: 1 }] },
      /^Sent 1 paragraph to the AI service/,
    ],
    [
      {
        via: "service",
        docs: [
          { name: "a", pages: null, paragraphs: 1, chars: 1 },
          { name: "b", pages: null, paragraphs: 2, chars: 1 },
        ],
      },
      /^Sent 2 documents to/,
    ],
    [{ via: "service", docs: [], local: true }, /^Checked on this iPhone · nothing sent · /],
    [
      {
        via: "own_server",
        docs: [{ name: "a", pages: 3, paragraphs: 9, chars: 1 }],
        server: { address: "http://127.0.0.1:11434", onThisComputer: true },
      },
      /^On this computer · nothing sent · no charge$/,
    ],
    [
      {
        via: "own_server",
        docs: [{ name: "a", pages: 3, paragraphs: 9, chars: 1 }],
        server: { address: "https://models.firm.example", onThisComputer: false },
      },
      /^Sent 3 pages to your model server at https:\/\/models\.firm\.example · billed by your server's operator · /,
    ],
    [{ via: "own_server", docs: [] }, /^Sent your request to your own model server · \d/],
  ] as const)("receipt line %#", (receipt, line) => {
    expect(receiptLine({ at: Date.now(), ...receipt, docs: [...receipt.docs] })).toMatch(line);
  });

  it("writes the details text", () => {
    const stats = newRunStats();
    stats.calls = 1;
    stats.chunks = 12;
    stats.models.add("anthropic-claude-sonnet-5.5");
    const summary: RunSummary = {
      finished: true,
      marks: [
        { at: 0, text: "Request started" },
        { at: 1500, text: "First text arrived" },
        { at: 64000, text: "Answer ready" },
      ],
      kind: "ask",
      playbookName: null,
      clientSet: true,
      document: { kind: "docx", pages: null, paragraphs: 40, chars: 12400 },
      choice: { model: "anthropic-claude-opus-5.5", tier: "strong", reason: "Question about a document", floor: true },
      stats,
      totalMs: 64000,
      receipt: {
        modelId: "x",
        modelName: "X",
        inputUnits: 12345,
        outputUnits: 678,
        modelCost: 0.1,
        serviceFee: 0.0075,
        total: 0.1075,
        estimated: false,
        rateUnconfirmed: false,
        matter: null,
      },
      error: null,
    };
    expect(detailsText(summary)).toBe(
      [
        "Finished. You stayed in the app (this run doesn't test switching apps).",
        "",
        "      0 s  Request started",
        "      2 s  First text arrived",
        "1 min 4 s  Answer ready",
        "",
        "Kind: ask · side chosen",
        "Document: DOCX, 40 paragraphs, about 12k characters",
        "Model: Claude Opus 5.5 — Question about a document",
        "Answered by: Claude Sonnet 5.5",
        "Total time: 1 min 4 s",
        "Calls: 1 · text chunks: 12 (0 while away)",
        "AI cost: $0.1000 (measured)",
        "Units: 12,345 in / 678 out",
      ].join("\n"),
    );
  });

  it.each([
    [{ onThisComputer: true }, "AI cost: none (your model server on this computer)"],
    [{ onThisComputer: false }, "AI cost: billed by your server's operator"],
    [null, "AI cost: not available"],
  ])("on the user's own server %j, the cost line reads %j", (server, line) => {
    const stats = newRunStats();
    const receipt = {
      modelId: "llama3.2:latest",
      modelName: "llama3.2:latest",
      inputUnits: 10,
      outputUnits: 5,
      modelCost: null,
      serviceFee: null,
      total: null,
      estimated: true,
      rateUnconfirmed: true,
      matter: null,
    };
    const text = detailsText({
      finished: true,
      marks: [],
      kind: "ask",
      playbookName: null,
      clientSet: false,
      document: null,
      choice: null,
      stats,
      totalMs: 1000,
      receipt,
      error: null,
      server,
    });
    expect(text.split("\n")).toContain(line);
  });
});
