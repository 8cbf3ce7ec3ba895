// Case citations in a text: volume, reporter, page. The reporters are tried
// in this order, so the longer name of a family ("F. Supp. 2d", "F.3d") is
// taken before the short one it begins with ("F.").
export const REPORTERS: readonly string[] = [
  "U.S.",
  "S. Ct.",
  "L. Ed. 2d",
  "L. Ed.",
  "F. Supp. 3d",
  "F. Supp. 2d",
  "F. Supp.",
  "F. App'x",
  "F.4th",
  "F.3d",
  "F.2d",
  "F.",
  "Fed. Cl.",
  "B.R.",
  "T.C.",
  "A.3d",
  "A.2d",
  "A.",
  "N.E.3d",
  "N.E.2d",
  "N.E.",
  "N.W.2d",
  "N.W.",
  "P.3d",
  "P.2d",
  "P.",
  "S.E.2d",
  "S.E.",
  "S.W.3d",
  "S.W.2d",
  "S.W.",
  "So. 3d",
  "So. 2d",
  "So.",
  "Cal. App. 5th",
  "Cal. App. 4th",
  "Cal. App. 3d",
  "Cal. App. 2d",
  "Cal. 5th",
  "Cal. 4th",
  "Cal. 3d",
  "Cal. 2d",
  "Cal.",
  "N.Y.3d",
  "N.Y.2d",
  "N.Y.S.3d",
  "N.Y.S.2d",
  "N.Y.",
  "Ill. 2d",
  "Ill.",
  "Tex.",
  "Mass.",
  "Pa.",
  "Ohio St. 3d",
  "Ohio St. 2d",
];

const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const CITATION = new RegExp(`\\b(\\d{1,4})\\s+(${REPORTERS.map(escaped).join("|")})\\s+(\\d{1,5})\\b`, "g");

// Each citation once, as "volume reporter page" with single spaces, in the
// order the text first gives it.
export function findCitations(text: string): string[] {
  const found = new Set<string>();
  for (const match of text.matchAll(CITATION)) {
    found.add(`${match[1]} ${match[2]} ${match[3]}`.replace(/\s+/g, " "));
  }
  return [...found];
}
