// From a PDF page's text items to paragraphs in reading order: a page laid
// out in two columns is read left column first, and lines are joined into
// paragraphs at blank lines and double line ends.

export interface TextItem {
  str: string;
  transform?: number[];
  hasEOL: boolean;
}

export interface PdfParagraph {
  id: string;
  text: string;
  page: number;
  position: { x: number; y: number } | null;
}

function xOf(item: TextItem): number | null {
  return item.str.trim() && item.transform && item.transform.length >= 6 ? (item.transform[4] as number) : null;
}

export function reorderColumns(items: readonly TextItem[]): TextItem[] {
  const xs = items.map(xOf).filter((x): x is number => x !== null);
  if (xs.length < 6) return [...items];
  const left = Math.min(...xs);
  const span = Math.max(...xs) - left;
  if (span <= 0) return [...items];
  const sorted = [...xs].sort((a, b) => a - b);
  let bestGap = -1;
  let gutter = 0;
  for (let i = 1; i < sorted.length; i++) {
    const gap = (sorted[i] as number) - (sorted[i - 1] as number);
    const middle = ((sorted[i] as number) + (sorted[i - 1] as number)) / 2;
    if (middle <= left + 0.3 * span || middle >= left + 0.7 * span) continue;
    if (gap > bestGap) {
      bestGap = gap;
      gutter = middle;
    }
  }
  if (bestGap < 0 || bestGap < 0.18 * span) return [...items];
  const leftCount = xs.filter((x) => x < gutter).length;
  const rightCount = xs.length - leftCount;
  if (leftCount < 0.25 * xs.length || rightCount < 0.25 * xs.length) return [...items];

  const leftItems: TextItem[] = [];
  const rightItems: TextItem[] = [];
  let toLeft = true;
  for (const item of items) {
    const x = xOf(item);
    if (x !== null) toLeft = x < gutter;
    (toLeft ? leftItems : rightItems).push(item);
  }
  if (leftItems.length) {
    leftItems[leftItems.length - 1] = { ...(leftItems.at(-1) as TextItem), hasEOL: true };
    leftItems.push({ str: "", hasEOL: true });
  }
  return [...leftItems, ...rightItems];
}

export function pageParagraphs(items: readonly TextItem[], page: number): PdfParagraph[] {
  const paragraphs: PdfParagraph[] = [];
  let buffer = "";
  let endedLine = false;
  let position: PdfParagraph["position"] | undefined;
  const end = () => {
    const text = buffer.replace(/\s+/g, " ").trim();
    if (text) paragraphs.push({ id: `pg${page}-p${paragraphs.length + 1}`, text, page, position: position ?? null });
    buffer = "";
    position = undefined;
  };
  for (const item of items) {
    if (position === undefined && item.str !== "") {
      position =
        item.transform && item.transform.length >= 6
          ? { x: item.transform[4] as number, y: item.transform[5] as number }
          : null;
    }
    if (endedLine && !item.str.trim()) {
      end();
      continue;
    }
    buffer += item.str;
    if (item.hasEOL) {
      if (endedLine) {
        end();
      } else {
        buffer += " ";
        endedLine = true;
      }
    } else if (item.str.trim()) {
      endedLine = false;
    }
  }
  end();
  return paragraphs;
}

// A PDF whose pages hold almost no text is a scan that needs recognition.
export function needsRecognition(pages: number, paragraphs: readonly PdfParagraph[]): boolean {
  return pages > 0 && paragraphs.reduce((sum, p) => sum + p.text.trim().length, 0) < 8;
}
