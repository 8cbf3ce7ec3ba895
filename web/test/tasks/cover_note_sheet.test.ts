// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { showCoverNote, showCoverNoteFailure } from "../../src/tasks/cover_note";
import { wireSheet } from "../../src/shell/sheet";
import { loadPage } from "../page";

const sheetText = (selector: string) => document.querySelector(`#sheet-body ${selector}`)?.textContent;

wireSheet();

beforeEach(() => {
  loadPage();
});

describe("the cover note sheet", () => {
  it.each([
    ["counsel", "Email to opposing counsel"],
    ["client", "Note to your client"],
  ] as const)("for %s is titled %s and shows the draft as written", (kind, title) => {
    const draft = "Subject: Lease <redline>\n\n- Cap at 12 months' fees\n\n[Your name]";
    showCoverNote(kind, draft, null);
    expect(sheetText("#sheet-title")).toBe(title);
    expect(sheetText("pre")).toBe(draft);
    expect(sheetText(".sheet-sub")).toBe(
      "Check it, then copy it into your email. Nothing goes to anyone until you send it.",
    );
    expect(document.querySelector("#cover-reveal")).toBeNull();
    expect([...document.querySelectorAll("#sheet-body .sheet-sub")].at(-1)?.textContent).toBe(
      "Made from the changes you kept, sent to the AI service with zero data retention; nothing is kept there.",
    );
  });

  it.each([
    [true, "Copied — paste it into Outlook or your email."],
    [false, "Couldn't copy. Select the text and copy it instead."],
  ])("copying that works: %s, says %s", async (works, status) => {
    const writeText = vi.fn(() => (works ? Promise.resolve() : Promise.reject(new Error("denied"))));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    showCoverNote("counsel", "Draft text", "file:///tmp/Lease%20redline.docx");
    expect(document.querySelector("#cover-reveal")?.textContent).toBe("Show saved redline in folder");
    document.querySelector<HTMLElement>("#cover-copy")?.click();
    await vi.waitFor(() => expect(document.getElementById("cover-status")?.textContent).toBe(status));
    expect(writeText).toHaveBeenCalledWith("Draft text");
  });

  it("says when drafting failed", () => {
    showCoverNoteFailure(new Error("You've reached this month's limit."));
    expect(sheetText("#sheet-title")).toBe("Couldn't draft that");
    expect(sheetText(".sheet-sub")).toBe("You've reached this month's limit.");
  });
});
