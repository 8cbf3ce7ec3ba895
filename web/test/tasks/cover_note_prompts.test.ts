import { describe, expect, it } from "vitest";
import { COVER_NOTE_SYSTEM_PROMPT, coverNotePrompt, type CoverNoteChange } from "../../src/tasks/cover_note_prompts";

function changes(n: number): CoverNoteChange[] {
  return Array.from({ length: n }, (_, i) => ({
    para: `p${i + 1}`,
    before: `old ${i + 1}`,
    after: `new ${i + 1}`,
    reason: `Reason ${i + 1}`,
  }));
}

describe("cover note prompts", () => {
  it("has the system prompt in three lines", () => {
    expect(COVER_NOTE_SYSTEM_PROMPT.split("\n")).toHaveLength(3);
    expect(COVER_NOTE_SYSTEM_PROMPT).toMatch(/^You are Kestrium, drafting for an attorney\./);
    expect(COVER_NOTE_SYSTEM_PROMPT).toMatch(/Output only the draft\.$/);
  });

  it("lists only the first 40 of 55 changes", () => {
    const prompt = coverNotePrompt("counsel", {
      docName: "Lease.docx",
      client: null,
      mode: "redline",
      changes: changes(55),
    });
    expect(prompt).toContain("40. Reason 40\n   Before: old 40\n   After: new 40");
    expect(prompt).not.toContain("41. Reason 41");
    expect(prompt.endsWith("   After: new 40")).toBe(true);
  });

  it("names each numbered clause so the note can say where the change is", () => {
    const prompt = coverNotePrompt("counsel", {
      docName: "MSA",
      client: null,
      mode: "redline",
      changes: [
        { para: "p4", clause: "8.1(a)", before: "old", after: "new", reason: "Longer notice." },
        { para: "p6", before: "x", after: "y", reason: "Clean-up." },
      ],
    });
    expect(prompt).toContain("1. (8.1(a)) Longer notice.\n   Before: old\n   After: new\n2. Clean-up.\n");
  });

  it("writes the counsel email for a response, naming the client and role", () => {
    const prompt = coverNotePrompt("counsel", {
      docName: "MSA v3",
      client: { name: "Acme Corp", role: "customer" },
      mode: "response",
      changes: [{ para: "p2", before: "b".repeat(450), after: "a", reason: "" }],
    });
    expect(prompt).toBe(
      [
        'Draft a short email from me (counsel for Acme Corp (the customer)) to opposing counsel, sending our response to their markup of "MSA v3" (attached as a Word file with tracked changes).',
        "Open with one line saying what is attached. Then summarise the main points in 3–6 short bullets, most important first — explain our position briefly, firmly and politely. Don't list every small wording change; say there are some clean-up edits if so.",
        "Close by inviting a call to resolve open points. Start with a Subject line. Sign off as [Your name].",
        "",
        "The changes:",
        "1. (no reason given)",
        `   Before: ${"b".repeat(400)}`,
        "   After: a",
      ].join("\n"),
    );
  });

  it.each([
    [
      { name: "Dana Wu", role: null },
      'Draft a short note from me to my client Dana Wu explaining, in plain English for a non-lawyer, our redline of "Lease" that I am sending to the other side.',
    ],
    [
      { name: "Dana Wu", role: "tenant" },
      'Draft a short note from me to my client Dana Wu (the tenant) explaining, in plain English for a non-lawyer, our redline of "Lease" that I am sending to the other side.',
    ],
    [
      null,
      'Draft a short note from me to my client explaining, in plain English for a non-lawyer, our redline of "Lease" that I am sending to the other side.',
    ],
  ])("the client note for %j opens with its request", (client, first) => {
    const prompt = coverNotePrompt(
      "client",
      { docName: "Lease", client, mode: "own", changes: changes(1) },
      "\n\nWrite tersely.",
    );
    expect(prompt.split("\n")[0]).toBe(first);
    expect(prompt.split("\n")[1]).toBe(
      "Say in 3–6 bullets what we asked to change and why it protects them, most important first. Then list anything I need them to decide or confirm, as questions. Keep it under 250 words. Start with a Subject line. Sign off as [Your name].",
    );
    expect(prompt.endsWith("   After: new 1\n\nWrite tersely.")).toBe(true);
  });
});
