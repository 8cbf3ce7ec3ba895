import { describe, expect, it } from "vitest";
import { needsRecognition, pageParagraphs, reorderColumns, type TextItem } from "../../src/document/pdf_layout";

const at = (str: string, x: number, hasEOL = true, y = 700): TextItem => ({
  str,
  transform: [1, 0, 0, 1, x, y],
  hasEOL,
});

describe("two-column reordering", () => {
  it("reads the left column first when a clear gutter runs down the middle", () => {
    const items = [at("L1", 50), at("R1", 320), at("L2", 52), at("R2", 318), at("L3", 50), at("R3", 320)];
    expect(reorderColumns(items).map((i) => i.str)).toEqual(["L1", "L2", "L3", "", "R1", "R2", "R3"]);
  });

  it("keeps the order when the widest gap lies at 25% of the span", () => {
    const items = [at("a", 0), at("b", 0), at("c", 0), at("d", 200), at("e", 210), at("f", 220), at("g", 400)];
    expect(reorderColumns(items)).toEqual(items);
  });

  it("keeps the order with too few positioned items or one-sided columns", () => {
    const few = [at("a", 0), at("b", 300), at("c", 0), at("d", 300), at("e", 0)];
    expect(reorderColumns(few)).toEqual(few);
    const lopsided = [
      at("a", 0),
      at("b", 2),
      at("c", 4),
      at("d", 6),
      at("e", 8),
      at("f", 10),
      at("g", 12),
      at("h", 300),
    ];
    expect(reorderColumns(lopsided)).toEqual(lopsided);
  });
});

describe("paragraph building", () => {
  it("joins lines with spaces and breaks at a blank line and at two line ends", () => {
    const items = [
      at("First line", 10, true, 700),
      at("continues.", 10, true),
      at(" ", 10, true),
      at("Second", 10, false),
      at(" paragraph", 10, true),
      at("", 10, true),
      at("Third.", 10, true),
    ];
    expect(pageParagraphs(items, 2)).toEqual([
      { id: "pg2-p1", text: "First line continues.", page: 2, position: { x: 10, y: 700 } },
      { id: "pg2-p2", text: "Second paragraph", page: 2, position: { x: 10, y: 700 } },
      { id: "pg2-p3", text: "Third.", page: 2, position: { x: 10, y: 700 } },
    ]);
  });

  it.each([
    [7, true],
    [8, false],
  ])("sends a PDF with %i characters of text to recognition: %s", (characters, recognise) => {
    const paragraphs = pageParagraphs([at("x".repeat(characters), 0)], 1);
    expect(needsRecognition(1, paragraphs)).toBe(recognise);
  });
});
