import { describe, expect, it } from "vitest";
import { chooseModel, type ChoiceInput } from "../../src/models/model_choice";

const base: ChoiceInput = { kind: "ask", text: "", hasDocument: false, pastedText: false, bestQuality: false };

describe("model choice", () => {
  it.each([
    [{ kind: "followup", text: "thanks" }, "light", "Quick edit"],
    [{ kind: "ask", text: "What does indemnify mean?" }, "strong", "Legal reasoning"],
    [{ kind: "followup", text: "y".repeat(81) }, "strong", "Unclassified — strongest by default"],
    [{ kind: "followup", text: "y".repeat(80) }, "light", "Short follow-up"],
    [{ kind: "ask", text: "Write a note", bestQuality: true }, "strong", "Best quality requested"],
    [{ kind: "review", text: "thanks" }, "strong", "Document review"],
    [{ kind: "ask", text: "Summarise this", hasDocument: true }, "strong", "Question about a document"],
    [{ kind: "ask", text: "Summarise this", hasDocument: true, pastedText: true }, "standard", "Everyday writing"],
    [{ kind: "ask", text: "Write a haiku about spring" }, "strong", "Unclassified — strongest by default"],
    [{ kind: "ask", text: "Translate hello in spanish" }, "standard", "Translation"],
    [{ kind: "ask", text: "Is this clause enforceable?" }, "strong", "Legal reasoning"],
    [{ kind: "ask", text: "z ".repeat(301) }, "strong", "Detailed request"],
    [{ kind: "followup", text: "Please make it shorter?" }, "light", "Quick edit"],
  ] as const)("%j", (input, tier, reason) => {
    const choice = chooseModel({ ...base, ...input });
    expect([choice.tier, choice.reason]).toEqual([tier, reason]);
  });
});
