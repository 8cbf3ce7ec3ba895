// An answer as a Word file: the title, then its blocks with real headings,
// numbered and bulleted lists, bold and italics, all in Calibri.
import { AlignmentType, Document, HeadingLevel, LevelFormat, Packer, Paragraph, TextRun } from "docx";
import { blockList, type Run } from "../answer/answer_blocks";
import { NO_NAMES, type ParagraphNames } from "../answer/citations";

const HEADINGS = [HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3] as const;

function textRuns(runs: readonly Run[]): TextRun[] {
  return runs.flatMap((run) =>
    run.text.split("\n").map(
      (text, i) =>
        new TextRun({
          text,
          bold: run.bold ?? false,
          italics: run.italic ?? false,
          font: "Calibri",
          ...(i > 0 ? { break: 1 } : {}),
        }),
    ),
  );
}

export async function wordFileOf(markdown: string, title: string, names: ParagraphNames = NO_NAMES): Promise<string> {
  const orderedLists: number[] = [];
  const paragraphs: Paragraph[] = [
    new Paragraph({ heading: HeadingLevel.TITLE, children: [new TextRun({ text: title, font: "Calibri" })] }),
  ];
  for (const block of blockList(markdown, names)) {
    if (block.type === "heading") {
      paragraphs.push(
        new Paragraph({ heading: HEADINGS[block.level - 1] ?? HeadingLevel.HEADING_3, children: textRuns(block.runs) }),
      );
    } else if (block.type === "item") {
      const level = Math.min(block.depth, 2);
      if (block.ordered) {
        if (!orderedLists.includes(block.listId)) orderedLists.push(block.listId);
        const instance = orderedLists.indexOf(block.listId) + 1;
        paragraphs.push(
          new Paragraph({ numbering: { reference: "kt-num", level, instance }, children: textRuns(block.runs) }),
        );
      } else {
        paragraphs.push(new Paragraph({ bullet: { level }, children: textRuns(block.runs) }));
      }
    } else if (block.type === "rule") {
      paragraphs.push(new Paragraph({ children: [] }));
    } else {
      paragraphs.push(new Paragraph({ spacing: { after: 120 }, children: textRuns(block.runs) }));
    }
  }
  const document = new Document({
    creator: "Kestrium",
    title,
    numbering: {
      config: [
        {
          reference: "kt-num",
          levels: [0, 1, 2].map((level) => ({
            level,
            format: level === 1 ? LevelFormat.LOWER_LETTER : LevelFormat.DECIMAL,
            text: `%${level + 1}.`,
            alignment: AlignmentType.START,
            style: { paragraph: { indent: { left: 720 * (level + 1), hanging: 360 } } },
          })),
        },
      ],
    },
    sections: [{ children: paragraphs }],
  });
  return Packer.toBase64String(document);
}
