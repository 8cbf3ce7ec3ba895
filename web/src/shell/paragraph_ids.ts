// Paragraph ids as models write them back: "p2" as shown, but also "P2",
// "[p2]", "¶2", "p 2", "para 2", "paragraph 2", "p.2", a bare 2 or "2",
// "PG2-P3", "d2 - p5". Each reads as the id it names (`p2`, `pg2-p3`,
// `d2-p5`); what names no paragraph is null.
const ID = /^(?:d\d+-)?(?:pg\d+-)?p\d+$/;

export function paragraphIdOf(value: unknown): string | null {
  if (typeof value === "number") return Number.isInteger(value) && value > 0 ? `p${value}` : null;
  if (typeof value !== "string" || value.length > 40) return null;
  let text = value.trim().toLowerCase();
  // Brackets, parentheses and quotes around it.
  text = text.replace(/^[[("'`]+/, "").replace(/[\])"'`.,;:]+$/, "");
  text = text
    .replace(/¶/g, "p")
    .replace(/paragraph|para\b|para(?=\d)/g, "p")
    .replace(/page/g, "pg")
    .replace(/doc(?:ument)?/g, "d")
    .replace(/[\s.]+/g, "")
    .replace(/–|—/g, "-");
  if (/^\d+$/.test(text)) text = `p${text}`;
  // "pg2p3" and "d2p5": the hyphens models leave out.
  text = text.replace(/^(d\d+)(?=p)/, "$1-").replace(/(pg\d+)(?=p\d)/, "$1-");
  return ID.test(text) ? text : null;
}

export interface FoundCitation {
  // Where the citation stands in the text, and how long it is.
  index: number;
  length: number;
  ids: string[];
  // Whether the ids are the two ends of a range ("[p12–p14]").
  range: boolean;
}

// The longest bracketed citation read ("[d2-pg10-p14, d2-pg10-p15]" and a little).
const GROUP_LIMIT = 64;
const MARKED =
  /^(?:d(?:oc(?:ument)?)?\s*\d+\s*[-–]?\s*)?(?:p(?:g|age)\s*\d+\s*[-–]?\s*)?(?:¶|p(?:ara(?:graph)?)?)\s*\d+$/i;

// The ids a bracketed or parenthesised group names: "p12", "P12",
// "p12, p14", "p12 and p14", "p12–p14", "para 12", "¶12", "pg2-p3",
// "d2-p5". The first must say it is a paragraph (so "(2)", "[a]" and a
// page's "(p. 5)" stay text); those after it may be bare numbers
// ("p12, 14", "p12–14").
function groupIds(inner: string): { ids: string[]; range: boolean } | null {
  const text = inner.trim();
  const range = /^(.+?)\s*(?:–|—|-|\bto\b)\s*(\d+|(?:¶|p)\s*\d+)$/i.exec(text);
  const single = (part: string, first: boolean) => (first && !MARKED.test(part.trim()) ? null : paragraphIdOf(part));
  if (range && MARKED.test((range[1] as string).trim())) {
    const from = single(range[1] as string, true);
    const end = range[2] as string;
    const to = /^\d+$/.test(end) && from ? from.replace(/\d+$/, end) : paragraphIdOf(end);
    if (from && to) return { ids: [from, to], range: true };
  }
  const parts = text.split(/\s*(?:,|;|\band\b|&)\s*/i).filter(Boolean);
  if (!parts.length) return null;
  const ids: string[] = [];
  let stem = "";
  for (const [i, part] of parts.entries()) {
    let id = single(part, i === 0);
    if (id === null && i > 0 && /^\d+$/.test(part.trim()) && stem) id = `${stem}${part.trim()}`;
    if (id === null) return null;
    stem = id.replace(/\d+$/, "");
    ids.push(id);
  }
  return { ids, range: false };
}

// Every paragraph citation in a text, in order: bracketed or parenthesised
// groups and bare "¶12". One pass with a bounded look-ahead at each bracket,
// so it costs linear time on any answer.
export function citationsIn(text: string): FoundCitation[] {
  const found: FoundCitation[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "[" || c === "(") {
      const close = c === "[" ? "]" : ")";
      let end = -1;
      for (let j = i + 1; j < text.length && j <= i + GROUP_LIMIT; j++) {
        const d = text[j];
        if (d === close) {
          end = j;
          break;
        }
        if (d === "[" || d === "(" || d === "]" || d === ")" || d === "\n") break;
      }
      if (end < 0) continue;
      const group = groupIds(text.slice(i + 1, end));
      if (group) {
        found.push({ index: i, length: end + 1 - i, ...group });
        i = end;
      }
    } else if (c === "¶") {
      const digits = /^¶\s?(\d{1,6})/.exec(text.slice(i, i + 9));
      if (digits) {
        found.push({ index: i, length: digits[0].length, ids: [`p${digits[1]}`], range: false });
        i += digits[0].length - 1;
      }
    }
  }
  return found;
}
