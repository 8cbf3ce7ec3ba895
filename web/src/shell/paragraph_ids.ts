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
