// An answer's Markdown as a list of blocks (headings, paragraphs, list items,
// rules) with plain runs, from which plain text, Word and PDF are written.
import { Lexer, type Token, type Tokens } from "marked";
import { NO_NAMES, plainCitation, withCitations, withoutEchoedRefs, type ParagraphNames } from "./citations";

export interface Run {
  text: string;
  bold?: boolean;
  italic?: boolean;
}

export type Block =
  | { type: "heading"; level: 1 | 2 | 3; runs: Run[] }
  | { type: "paragraph"; runs: Run[] }
  | { type: "item"; ordered: boolean; number: number; listId: number; depth: number; runs: Run[] }
  | { type: "rule" };

let listCounter = 0;

const ENTITIES: Record<string, string> = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&#39;": "'" };

function decode(text: string): string {
  return text.replace(/&(amp|lt|gt|quot|#39);/g, (entity) => ENTITIES[entity] ?? entity);
}

function inlineRuns(tokens: readonly Token[] | undefined, style: { bold?: boolean; italic?: boolean } = {}): Run[] {
  const runs: Run[] = [];
  for (const token of tokens ?? []) {
    switch (token.type) {
      case "strong":
        runs.push(...inlineRuns((token as Tokens.Strong).tokens, { ...style, bold: true }));
        break;
      case "em":
        runs.push(...inlineRuns((token as Tokens.Em).tokens, { ...style, italic: true }));
        break;
      case "link":
        runs.push(...inlineRuns((token as Tokens.Link).tokens, style));
        break;
      case "codespan":
        runs.push({ text: (token as Tokens.Codespan).text, ...style });
        break;
      case "br":
        runs.push({ text: "\n", ...style });
        break;
      case "text": {
        const text = token as Tokens.Text;
        if (text.tokens?.length) runs.push(...inlineRuns(text.tokens, style));
        else runs.push({ text: decode(text.text), ...style });
        break;
      }
      default:
        if ("text" in token && typeof token.text === "string") runs.push({ text: decode(token.text), ...style });
    }
  }
  return runs;
}

// A numbered clause reads as its number ("(8.1(a))"): outside the app a ¶
// means nothing to the reader.
function withCitationLabels(runs: Run[], names: ParagraphNames): Run[] {
  return runs.map((run) => ({
    ...run,
    text: withCitations(run.text, (found) => `(${plainCitation(found, names)})`),
  }));
}

function blocksOf(tokens: readonly Token[], depth: number, out: Block[], names: ParagraphNames): void {
  for (const token of tokens) {
    switch (token.type) {
      case "heading": {
        const heading = token as Tokens.Heading;
        out.push({
          type: "heading",
          level: Math.min(3, Math.max(1, heading.depth)) as 1 | 2 | 3,
          runs: withCitationLabels(inlineRuns(heading.tokens), names),
        });
        break;
      }
      case "paragraph":
        out.push({
          type: "paragraph",
          runs: withCitationLabels(inlineRuns((token as Tokens.Paragraph).tokens), names),
        });
        break;
      case "list": {
        const list = token as Tokens.List;
        const listId = ++listCounter;
        const first = typeof list.start === "number" ? list.start : 1;
        list.items.forEach((item, position) => {
          const own = item.tokens.filter((t) => t.type === "text" || t.type === "paragraph");
          const runs = own.flatMap((t) => inlineRuns((t as Tokens.Text).tokens ?? [t]));
          out.push({
            type: "item",
            ordered: list.ordered,
            number: first + position,
            listId,
            depth,
            runs: withCitationLabels(runs, names),
          });
          blocksOf(
            item.tokens.filter((t) => t.type === "list"),
            depth + 1,
            out,
            names,
          );
        });
        break;
      }
      case "blockquote":
        blocksOf((token as Tokens.Blockquote).tokens, depth, out, names);
        break;
      case "hr":
        out.push({ type: "rule" });
        break;
      case "code":
        out.push({ type: "paragraph", runs: [{ text: (token as Tokens.Code).text }] });
        break;
      case "table": {
        const table = token as Tokens.Table;
        out.push({
          type: "paragraph",
          runs: [{ text: table.header.map((cell) => cell.text).join(" | "), bold: true }],
        });
        for (const row of table.rows)
          out.push({ type: "paragraph", runs: [{ text: row.map((cell) => cell.text).join(" | ") }] });
        break;
      }
      default:
        break;
    }
  }
}

// An answer's paragraphs as plain text: its lines, a blank line between
// paragraphs. What is left of an answer the Markdown reader cannot read.
export function textParagraphs(text: string): string[] {
  const paragraphs: string[] = [];
  let lines: string[] = [];
  for (const line of text.split("\n")) {
    if (line.trim()) lines.push(line.trim());
    else if (lines.length) {
      paragraphs.push(lines.join("\n"));
      lines = [];
    }
  }
  if (lines.length) paragraphs.push(lines.join("\n"));
  return paragraphs;
}

// `names`: the clause references citations read as.
export function blockList(written: string, names: ParagraphNames = NO_NAMES): Block[] {
  const markdown = withoutEchoedRefs(written, names);
  const out: Block[] = [];
  try {
    blocksOf(new Lexer({ gfm: true }).lex(markdown), 0, out, names);
  } catch {
    // Nested past the reader's stack (lists or quotes a thousand deep): the
    // answer's text, as paragraphs.
    return textParagraphs(markdown).map((text) => ({
      type: "paragraph",
      runs: [{ text: withCitations(text, (found) => plainCitation(found, names)) }],
    }));
  }
  return out;
}

const runText = (runs: Run[]) => runs.map((run) => run.text).join("");

export function plainText(markdown: string, names: ParagraphNames = NO_NAMES): string {
  const lines: string[] = [];
  for (const block of blockList(markdown, names)) {
    if (block.type === "heading") lines.push("", runText(block.runs).toUpperCase());
    else if (block.type === "paragraph") lines.push("", runText(block.runs));
    else if (block.type === "item")
      lines.push(`${"   ".repeat(block.depth)}${block.ordered ? `${block.number}.` : "•"} ${runText(block.runs)}`);
    else lines.push("", "—");
  }
  return lines
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
