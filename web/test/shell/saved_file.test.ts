import { describe, expect, it } from "vitest";
import { savedFileLine, savedFileName } from "../../src/shell/delivery";

describe("where a file was saved", () => {
  it.each<[string, { file: string; folder: string } | null]>([
    [
      "file:///home/ann/Documents/Mutual%20NDA%20%E2%80%94%20redline.docx",
      { file: "Mutual NDA — redline.docx", folder: "Documents" },
    ],
    ["file:///C:/Users/Ann/Desktop/NDA.docx", { file: "NDA.docx", folder: "Desktop" }],
    ["file:///NDA.docx", { file: "NDA.docx", folder: "" }],
    // A name with a per cent sign the host wrote as it stands.
    ["file:///tmp/100%25%20sure.docx", { file: "100% sure.docx", folder: "tmp" }],
    ["file:///tmp/bad%E2.docx", { file: "bad%E2.docx", folder: "tmp" }],
    ["file:///tmp/", { file: "tmp", folder: "" }],
    ["https://example.com/NDA.docx", null],
    ["not a url", null],
    ["", null],
  ])("%s", (url, saved) => {
    expect(savedFileName(url)).toEqual(saved);
  });

  it.each([
    ["file:///home/ann/Documents/NDA%20redline.docx", "Saved as “NDA redline.docx” in Documents."],
    ["file:///NDA.docx", "Saved as “NDA.docx”."],
    ["nonsense", ""],
  ])("is told as %s", (url, line) => {
    expect(savedFileLine(url)).toBe(line);
  });
});
