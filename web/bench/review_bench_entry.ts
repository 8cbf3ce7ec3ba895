// Runs inside the page: sectioning and parsing a 3.6-million-character
// document, timed by the page's own clock.
import { parseReview } from "../src/review/review_parser";
import { splitIntoSections, type Paragraph } from "../src/review/sectioning";

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;
}

export function run(): { characters: number; sections: number; sectioningMs: number; parsingMs: number } {
  const paragraphs: Paragraph[] = [];
  const sentence =
    "The Supplier shall deliver the Goods in accordance with the agreed plans and the Delivery Schedule. ";
  for (let i = 0; i < 3700; i++) {
    const text = i % 40 === 0 ? `${i / 40 + 1}. CLAUSE HEADING ${i}` : sentence.repeat(10).slice(0, 1000);
    paragraphs.push({ id: `p${i + 1}`, text });
  }
  const characters = paragraphs.reduce((sum, p) => sum + p.text.length, 0);
  const lines = ["## Must fix"];
  for (let i = 0; i < 4000; i++)
    lines.push(`- **Issue ${i}:** the clause at [p${i + 1}] shifts risk to my client; see also [p${i + 2}].`);
  lines.push("## Questions for your client", ...Array.from({ length: 200 }, (_, i) => `${i + 1}) Question ${i}?`));
  const review = lines.join("\n");

  const sectioning: number[] = [];
  const parsing: number[] = [];
  let sections = 0;
  for (let round = 0; round < 7; round++) {
    let started = performance.now();
    sections = splitIntoSections(paragraphs).length;
    sectioning.push(performance.now() - started);
    started = performance.now();
    parseReview(review);
    parsing.push(performance.now() - started);
  }
  return { characters, sections, sectioningMs: median(sectioning), parsingMs: median(parsing) };
}
