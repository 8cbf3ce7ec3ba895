// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { askMessages, reviewInstruction, standingContext, standingText } from "../../src/ask/messages";
import { redlineInstruction } from "../../src/ask/redline_request";
import { checklistPrompt, starterChecklist } from "../../src/context/checklists";
import type { Thread } from "../../src/matters/threads";
import { PLAYBOOK_SECTION_INSTRUCTION, REVIEW_HEADINGS_INSTRUCTION } from "../../src/review/chunked_review";
import { threadOf } from "../threads";

function thread(overrides: Partial<Thread> = {}): Thread {
  return threadOf({
    title: "nda",
    attachment: {
      name: "nda.docx",
      kind: "docx",
      paragraphs: [{ id: "p1", text: "MUTUAL NDA" }],
      pages: null,
      chars: 10,
    },
    useStarter: true,
    docTypeId: "nda",
    client: { name: "Acme Corp", role: "Company" },
    ...overrides,
  });
}

const ndaPrompt = `\n\n${checklistPrompt(starterChecklist("nda")!)}`;
const side = `\n\nI represent Acme Corp (the "Company"). Protect Acme Corp's interests, and judge every term from its side.`;

beforeEach(() => localStorage.clear());

describe("the standing context of a request", () => {
  it.each<[string, Partial<Thread>, string]>([
    ["the built-in checklist", {}, ndaPrompt],
    ["no checklist chosen", { useStarter: false }, ""],
    ["a type without a built-in checklist", { docTypeId: "engagement" }, ""],
    ["pasted text", { docTypeId: null }, ""],
  ])("%s", (_case, overrides, checklist) => {
    expect(standingContext(thread(overrides), null)).toEqual({ partyAndState: side, checklist, writingStyle: "" });
  });

  it("gives the checklist the side the thread acts for", () => {
    const landlord = { name: "Oak Realty LLC", role: "Landlord" };
    const lease = thread({ docTypeId: "lease", client: landlord });
    expect(standingContext(lease, null).checklist).toBe(`\n\n${checklistPrompt(starterChecklist("lease")!, landlord)}`);
    expect(standingContext(lease, null).checklist).toContain("I act for the landlord");
  });

  it("reads the practice state from storage", () => {
    // A question without a document: only the side and state frame it.
    const question = thread({ client: null, attachment: null });
    localStorage.setItem("kt.practiceState", "Delaware");
    expect(standingContext(question).partyAndState).toMatch(/^\n\nI practice in Delaware\. /);
    localStorage.setItem("kt.practiceState", "Atlantis");
    expect(standingContext(question).partyAndState).toBe("");
  });

  it.each<[string, Partial<Thread>, string | null, string]>([
    [
      "the document's law before the side and the practice state",
      {
        attachment: {
          name: "nda.docx",
          kind: "docx",
          paragraphs: [
            { id: "p1", text: "MUTUAL NDA" },
            { id: "p60", text: "This Agreement is governed by the laws of the State of Texas." },
          ],
          pages: null,
          chars: 10,
        },
      },
      "Delaware",
      `\n\nThe document chooses Texas law in its governing-law clause [p60]: read its terms under Texas law.\n${side.slice(2)}\nI practice in Delaware. Where Delaware law changes the answer (enforceability, required wording, deadlines), say so; if the agreement chooses another state's law, note that too.`,
    ],
  ])("tells the counsel %s", (_case, overrides, state, expected) => {
    expect(standingContext(thread(overrides), state).partyAndState).toBe(expected);
  });

  it("asks a review and a redline with no side to read neutrally, and a question nothing", () => {
    const neutral =
      "\n\nI have not said which party I act for: read the document neutrally, and where a term favours one side, say which.";
    const sideless = thread({ client: null, useStarter: false });
    const standing = standingContext(sideless, null);
    expect(standing.neutral).toBe(neutral);
    expect(reviewInstruction("Review.", standing)).toMatch(/^Review\.\n\nI have not said which party I act for: /);
    expect(redlineInstruction(sideless, "Cap it.", {}, standing)).toBe(`Cap it.${neutral}`);
    expect(askMessages(sideless, "Who can disclose?", false, {}, standing).at(-1)?.content).toBe("Who can disclose?");
    const pasted = { name: "Pasted text", kind: "text" as const, paragraphs: [], pages: null, chars: 0 };
    expect(standingContext(thread({ client: null, attachment: pasted }), null).neutral).toBeUndefined();
    expect(standingContext(thread(), null).neutral).toBeUndefined();
  });

  it("puts the checklist after the documents and the side after the request", () => {
    const standing = standingContext(thread(), null);
    const messages = askMessages(thread(), "Who can disclose?", false, {}, standing);
    expect(messages.map((m) => m.role)).toEqual(["system", "user", "assistant", "user"]);
    expect(messages[1]?.content).toBe(`Document: nda.docx\n\n[p1] MUTUAL NDA${ndaPrompt}`);
    expect(messages[3]?.content).toBe(`Who can disclose?${side}`);
  });

  it("leaves the side off a plain follow-up but not off a follow-up task", () => {
    const followed = thread({
      turns: [
        { question: "first", answer: "one", details: "", choice: null, kind: "ask" },
        { question: "then", answer: "", details: "", choice: null, kind: "followup" },
      ],
    });
    const standing = standingContext(followed, null);
    expect(askMessages(followed, "And then?", true, {}, standing).at(-1)?.content).toBe("And then?");
    const task = {
      id: "summary",
      kind: "draft" as const,
      label: "Summary",
      sub: "",
      icon: "lines" as const,
      instruction: "Summarize it.",
    };
    expect(askMessages(followed, "", true, { task }, standing).at(-1)?.content).toBe(`Summarize it.${side}`);
  });

  it("ends every request and redline instruction with the saved writing style", () => {
    localStorage.setItem("kt.writingStyle.v1", JSON.stringify({ rules: "Be brief.", updated: "" }));
    const style = "\n\nFollow my saved writing style:\nBe brief.";
    const followed = thread({
      turns: [
        { question: "first", answer: "one", details: "", choice: null, kind: "ask" },
        { question: "then", answer: "", details: "", choice: null, kind: "followup" },
      ],
    });
    const standing = standingContext(followed, null);
    expect(standing.writingStyle).toBe(style);
    expect(askMessages(followed, "And then?", true, {}, standing).at(-1)?.content).toBe(`And then?${style}`);
    expect(redlineInstruction(followed, "Tighten it.", {}, standing)).toBe(`Tighten it.${side}${ndaPrompt}${style}`);
    expect(standingText(standing)).toBe(`${side}${ndaPrompt}${style}`);
    localStorage.setItem("kt.writingStyle.v1", JSON.stringify({ rules: "  ", updated: "" }));
    expect(standingContext(followed, null).writingStyle).toBe("");
  });

  it("gives a review the side, the checklist and the playbook section", () => {
    const standing = standingContext(thread(), null);
    expect(reviewInstruction(" Review this. ", standing)).toBe(
      `Review this.${side}${ndaPrompt}\n\n${REVIEW_HEADINGS_INSTRUCTION}\n\n${PLAYBOOK_SECTION_INSTRUCTION}`,
    );
    expect(reviewInstruction("Review this.", { partyAndState: "", checklist: "", writingStyle: "" })).toBe(
      `Review this.\n\n${REVIEW_HEADINGS_INSTRUCTION}`,
    );
  });
});
