// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { dropAttachment, setAttachment } from "../../src/home/home";
import { wireHome } from "../../src/home/home_composer";
import { home } from "../../src/home/home_state";
import type { Attachment } from "../../src/document/attachment";
import { threads } from "../../src/matters/threads";
import { wireSheet } from "../../src/shell/sheet";
import { loadPage } from "../page";

const lease: Attachment = {
  name: "lease draft.docx",
  kind: "docx",
  paragraphs: [
    { id: "p1", text: "LEASE" },
    { id: "p2", text: "Rent of $_____ is due on February 29, 2023." },
    { id: "p3", text: "The the Tenant signs here: _____" },
  ],
  pages: null,
  chars: 0,
};

const text = (id: string) => document.getElementById(id)?.textContent;
const box = () => document.getElementById("ask") as HTMLTextAreaElement;

function chooseTask(id: string): void {
  document.getElementById("act-more")?.click();
  document.querySelector<HTMLElement>(`#sheet-body [data-task="${id}"]`)?.click();
}

wireSheet();

beforeEach(() => {
  loadPage();
  wireHome();
  localStorage.clear();
  threads.list = [];
  threads.current = null;
  dropAttachment();
  setAttachment(lease);
});

describe("tasks from home", () => {
  it.each([
    // A lease's smart task (key dates) comes first and is not listed again.
    [
      lease,
      [
        "Key dates and deadlines",
        "Before you send",
        "Chronology of events",
        "Use as my form",
        "Compare with another document",
      ],
    ],
    [
      { ...lease, name: "notes.docx", paragraphs: [{ id: "p1", text: "Meeting notes: rent of $_____ is due." }] },
      [
        "Before you send",
        "Key dates and deadlines",
        "Chronology of events",
        "Use as my form",
        "Compare with another document",
      ],
    ],
  ])("lists the tasks in the More options sheet for a lone document, its type's task first", (attachment, labels) => {
    setAttachment(attachment);
    document.getElementById("act-more")?.click();
    expect([...document.querySelectorAll("#sheet-body [data-task] .t")].map((row) => row.textContent)).toEqual(labels);
  });

  it.each([
    ["a lone document", []],
    ["a document with another", [{ ...lease, name: "lease v2.docx" }]],
  ])("leads every row of the More options sheet for %s with a drawn tile", (_case, extras) => {
    home.extras = extras;
    document.getElementById("act-more")?.click();
    const rows = [...document.querySelectorAll("#sheet-body .row")];
    expect(rows.length).toBeGreaterThan(1);
    for (const row of rows) expect(row.querySelectorAll(".ico > svg[aria-hidden='true']")).toHaveLength(1);
  });

  it("waits for a second document to compare with, and a cancelled pick clears the wait", () => {
    const picker = document.getElementById("file2") as HTMLInputElement;
    const opened = vi.spyOn(picker, "click").mockImplementation(() => {});
    chooseTask("compare");
    expect(opened).toHaveBeenCalledTimes(1);
    expect(home.pendingTask?.id).toBe("compare");
    expect(text("home-status")).toBe("Pick the document to compare with.");
    expect(document.getElementById("sheet")?.hidden).toBe(true);
    picker.dispatchEvent(new Event("cancel"));
    expect(home.pendingTask).toBeNull();
    expect(text("home-status")).toBe("");
  });

  it("asks for the new deal before using the document as a form, and forgets it with the attachment", () => {
    chooseTask("form");
    expect(home.pendingTask?.id).toBe("form");
    expect(box().placeholder).toBe("Who is it for, and what's different this time? (names, dates, amounts)");
    expect(document.activeElement).toBe(box());
    expect(text("home-status")).toMatch(/^Describe the new deal above, then (tap|click) the arrow\.$/);
    dropAttachment();
    expect(home.pendingTask).toBeNull();
    expect(box().placeholder).toBe("Ask a question, or say what you need");
    expect(text("home-status")).toBe("");
  });

  it.each(["form", "compare"])(
    "forgets a pending %s task, its prompt and its status when another document is attached",
    (id) => {
      vi.spyOn(document.getElementById("file2") as HTMLInputElement, "click").mockImplementation(() => {});
      chooseTask(id);
      expect(home.pendingTask?.id).toBe(id);
      setAttachment({ ...lease, name: "other lease.docx" });
      expect(home.pendingTask).toBeNull();
      expect(box().placeholder).toBe("Ask a question, or say what you need");
      expect(text("home-status")).toBe("");
    },
  );

  it("checks the draft here as a matter of its own, with a local receipt and nothing sent", () => {
    const fetched = vi.spyOn(globalThis, "fetch");
    box().value = "ignored";
    chooseTask("proofread");
    const thread = threads.current;
    expect(thread?.title).toBe("lease draft");
    expect(threads.list[0]).toBe(thread);
    expect(thread?.turns).toHaveLength(1);
    const turn = thread?.turns[0];
    expect(turn?.question).toBe("Check this before I send it.");
    expect(turn?.kind).toBe("ask");
    expect(turn?.choice).toBeNull();
    expect(turn?.details).toBe("");
    expect(turn?.receipt).toMatchObject({ local: true, docs: [] });
    expect(turn?.answer).toContain(
      "## Blanks still to fill\n- “\\_\\_\\_\\_\\_” is still in the draft (2 places). [p2] [p3]",
    );
    expect(turn?.answer).toContain("## Dates that don't exist\n- February 29, 2023 isn't a real date. [p2]");
    expect(turn?.answer).toContain("## Doubled words\n- “The the” [p3]");
    expect(home.attachment).toBeNull();
    expect(box().value).toBe("");
    expect(document.getElementById("answer-screen")?.hidden).toBe(false);
    expect(document.querySelector("#thread .receipt")?.textContent).toMatch(
      /Checked on this (iPhone|computer) · nothing sent · /,
    );
    expect(localStorage.getItem("kt.testRuns.v1")).toBeNull();
    expect(fetched).not.toHaveBeenCalled();
    fetched.mockRestore();
  });
});
