// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { dropAttachment, renderActionArea, setAttachment } from "../../src/home/home";
import { openClientSheet, openMoreOptions } from "../../src/home/home_sheets";
import { home } from "../../src/home/home_state";
import type { Attachment } from "../../src/document/attachment";
import { wireSheet } from "../../src/shell/sheet";
import { loadPage } from "../page";

const contract: Attachment = {
  name: "nda.docx",
  kind: "docx",
  paragraphs: [
    { id: "p1", text: "MUTUAL NDA" },
    { id: "p2", text: "   " },
    { id: "p3", text: "The parties agree." },
  ],
  pages: null,
  chars: 0,
  changed: [{}, {}],
  comments: [{}],
  authors: ["Ann", "Bo", "Cy"],
};

const text = (id: string) => document.getElementById(id)?.textContent;
const hidden = (id: string) => document.getElementById(id)?.hidden;

beforeEach(() => {
  loadPage();
  localStorage.clear();
  dropAttachment();
});
wireSheet();

describe("the attachment on home", () => {
  it("shows the chip, the changes note and the document actions", () => {
    setAttachment(contract);
    expect(home.attachment?.paragraphs.map((p) => p.id)).toEqual(["p1", "p3"]);
    expect(home.attachment?.chars).toBe(28);
    expect(text("att-name")).toBe("nda.docx");
    expect(hidden("doc-actions")).toBe(false);
    expect(hidden("starters")).toBe(true);
    expect(document.getElementById("composer")?.classList.contains("compact")).toBe(true);
    expect(text("act-redline")).toBe("Go through their changes");
    expect(text("changes-note")).toBe("2 tracked changes and 1 comment from Ann and Bo.");
  });

  it("keeps the request box and starters for pasted text", () => {
    setAttachment({ name: "Pasted text", kind: "text", paragraphs: [{ id: "p1", text: "Hello" }], pages: null, chars: 0 });
    expect(hidden("doc-actions")).toBe(true);
    expect(hidden("starters")).toBe(true);
    expect(document.getElementById("composer")?.classList.contains("compact")).toBe(false);
  });

  it("refuses a document without readable text and keeps the previous one", () => {
    setAttachment(contract);
    expect(() => setAttachment({ ...contract, name: "blank.docx", paragraphs: [{ id: "p1", text: " " }] })).toThrow("That has no readable text.");
    expect(home.attachment?.name).toBe("nda.docx");
  });

  it("offers another document only while fewer than four extras exist", () => {
    setAttachment({ ...contract, changed: [], comments: [] });
    home.extras = [1, 2, 3].map((n) => ({ ...contract, name: `extra${n}.docx` }));
    renderActionArea();
    expect(text("act-more")).toBe("Work with the 4 documents");
    openMoreOptions(null, () => {});
    expect(document.getElementById("sheet-title")?.textContent).toBe("With these documents");
    expect(document.getElementById("more-add")).not.toBeNull();
    home.extras.push({ ...contract, name: "extra4.docx" });
    openMoreOptions(null, () => {});
    expect(document.getElementById("more-add")).toBeNull();
  });

  it("takes a typed client over a checked party, and saves the state", () => {
    setAttachment(contract);
    home.parties = [{ name: "Acme Corp", role: "Discloser" }, { name: "Beta LLC" }];
    openClientSheet();
    const radios = document.querySelectorAll<HTMLInputElement>('input[name="client"]');
    expect([...radios].map((radio) => radio.checked)).toEqual([false, false, true]);
    (document.getElementById("client-name") as HTMLInputElement).value = "Gamma Partners";
    (document.getElementById("client-state") as HTMLSelectElement).value = "Delaware";
    document.getElementById("client-done")?.click();
    expect(home.client).toEqual({ name: "Gamma Partners" });
    expect(localStorage.getItem("kt.practiceState")).toBe("Delaware");
    expect(document.getElementById("ctx-line")?.textContent).toBe("For Gamma Partners · Delaware law Change");
  });
});
