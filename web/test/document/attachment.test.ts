import { describe, expect, it } from "vitest";
import {
  changesNote,
  chipMeta,
  fileKindOf,
  greeting,
  initialOf,
  pastedParagraphs,
  withReadableText,
  type Attachment,
} from "../../src/document/attachment";

describe("the attachment", () => {
  it.each([
    ["CONTRACT.PDF", "pdf"],
    ["lease.Docx", "docx"],
    ["notes.txt", null],
    ["archive.docx.zip", null],
  ])("%s is read as %s", (name, kind) => {
    expect(fileKindOf(name)).toBe(kind);
  });

  it("splits pasted text at blank lines", () => {
    expect(pastedParagraphs("Dear Ann,\n\nThanks for the draft.\n  \t\nBest,\nBo\n\n\n")).toEqual([
      { id: "p1", text: "Dear Ann," },
      { id: "p2", text: "Thanks for the draft." },
      { id: "p3", text: "Best,\nBo" },
    ]);
    expect(pastedParagraphs("   \n ")).toEqual([]);
  });

  it("keeps readable paragraphs and counts their characters", () => {
    const attachment: Attachment = {
      name: "a",
      kind: "text",
      paragraphs: [
        { id: "p1", text: "abc" },
        { id: "p2", text: "  " },
      ],
      pages: null,
      chars: 0,
    };
    expect(withReadableText(attachment)).toMatchObject({ paragraphs: [{ id: "p1", text: "abc" }], chars: 3 });
    expect(() => withReadableText({ ...attachment, paragraphs: [{ id: "p1", text: " " }] })).toThrow(
      "That has no readable text.",
    );
  });

  it.each([
    [{ kind: "pdf", pages: 1, chars: 999 }, "1 page, 999 characters. Read on this iPhone; nothing sent yet."],
    [
      { kind: "scan", pages: 3, chars: 12400 },
      "3 pages, about 12k characters. Text read on this iPhone; nothing sent yet.",
    ],
    [{ kind: "docx", pages: null, chars: 1500 }, "about 2k characters. Read on this iPhone; nothing sent yet."],
  ] as const)("chip %#", (fields, text) => {
    expect(chipMeta({ name: "x", paragraphs: [], ...fields })).toBe(text);
  });

  it.each([
    [2, 1, ["Ann", "Bo"], "2 tracked changes and 1 comment from Ann and Bo."],
    [1, 0, [], "1 tracked change."],
    [0, 3, ["Ann", "Bo", "Cy"], "3 comments from Ann and Bo."],
    [0, 0, ["Ann"], ""],
  ])("changes note %i/%i", (changes, comments, authors, text) => {
    expect(changesNote(changes, comments, authors)).toBe(text);
  });

  it.each([
    [11, "Good morning"],
    [12, "Good afternoon"],
    [17, "Good afternoon"],
    [18, "Good evening"],
  ])("greets at %i:00", (hour, text) => {
    expect(greeting(hour)).toBe(text);
  });

  it("takes the first letter of the email for the avatar", () => {
    expect([initialOf("ann@example.com"), initialOf("42x@example.com"), initialOf("123@456")]).toEqual(["A", "X", "•"]);
  });
});
