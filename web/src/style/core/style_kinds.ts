// Which way the user moved the counsel's wording when they edited it, and
// the style rules that a consistent direction suggests.

export const STYLE_KINDS = {
  concise: {
    short: "tighter, shorter sentences",
    rule: "Keep clauses and paragraphs concise; trim redundant qualifiers and filler phrases.",
  },
  plain_english: {
    short: "plain English without archaic legalese",
    rule: "Use modern plain English; avoid archaic words such as 'hereinafter', 'whereas', 'heretofore', 'witnesseth', and 'aforementioned'.",
  },
  firm: {
    short: "clear, mandatory obligations ('shall' / 'must')",
    rule: "State counterparty obligations firmly and unambiguously ('shall' rather than 'may' or 'endeavor to') where protecting my client.",
  },
  collaborative: {
    short: "balanced, commercially reasonable phrasing",
    rule: "Prefer balanced, commercially reasonable phrasing and measured margin explanations to keep negotiations constructive.",
  },
} as const;

export type StyleKind = keyof typeof STYLE_KINDS;

function isStyleKind(kind: string): kind is StyleKind {
  return Object.hasOwn(STYLE_KINDS, kind);
}

const CONCISE_FROM = 60;
const CONCISE_RATIO = 0.82;
const LEGALESE =
  /\b(?:hereinafter|heretofore|hereunder|hereby|thereof|thereto|whereas|witnesseth|aforementioned|forthwith)\b/gi;
const FIRM_WORDS = /\b(?:shall|must|strictly|immediately|solely|expressly|in no event)\b/gi;
const SOFT_WORDS = /\b(?:reasonable|reasonably|mutually|material|commercially reasonable|good faith)\b/gi;

function matches(text: string, pattern: RegExp): number {
  return text.match(pattern)?.length ?? 0;
}

// From the counsel's proposed wording to the user's final wording.
export function classifyEdit(proposed: string, final: string): Set<StyleKind> {
  const p = proposed.trim();
  const f = final.trim();
  const kinds = new Set<StyleKind>();
  if (!p || !f || p === f) return kinds;
  if (p.length >= CONCISE_FROM && f.length <= CONCISE_RATIO * p.length) kinds.add("concise");
  if (matches(p, LEGALESE) > matches(f, LEGALESE)) kinds.add("plain_english");
  const firmer = matches(f, FIRM_WORDS) - matches(p, FIRM_WORDS);
  const softer = matches(f, SOFT_WORDS) - matches(p, SOFT_WORDS);
  if (firmer > 0 && firmer >= softer) kinds.add("firm");
  else if (softer > 0) kinds.add("collaborative");
  return kinds;
}

// A kept change as the redline screen leaves it: its text and margin note,
// and the counsel's first version of each.
export interface EditedChange {
  text: string;
  proposed: string;
  reason?: string;
  proposedReason?: string;
}

// The kinds one redline shows, each once however many changes show it. A
// reworded margin note is the user's wording too.
export function styleKindsOf(kept: readonly EditedChange[]): StyleKind[] {
  const kinds = new Set<StyleKind>();
  for (const change of kept) {
    for (const kind of classifyEdit(change.proposed, change.text)) kinds.add(kind);
    if (change.proposedReason !== undefined && change.reason !== undefined)
      for (const kind of classifyEdit(change.proposedReason, change.reason)) kinds.add(kind);
  }
  return [...kinds];
}

export interface StyleOffer {
  summary: string;
  proposedRules: string;
}

const OFFER_AT = 2;

export function styleOffer(
  counts: Readonly<Record<string, number>>,
  dismissed: boolean,
  styleSaved: boolean,
): StyleOffer | null {
  if (styleSaved || dismissed) return null;
  // A stable sort keeps equal counts in their stored order.
  let kinds = Object.entries(counts)
    .filter((entry): entry is [StyleKind, number] => isStyleKind(entry[0]) && entry[1] >= OFFER_AT)
    .sort((a, b) => b[1] - a[1])
    .map(([kind]) => kind);
  if (kinds.includes("firm")) kinds = kinds.filter((kind) => kind !== "collaborative");
  if (!kinds.length) return null;
  return {
    summary: kinds.map((kind) => STYLE_KINDS[kind].short).join(" and "),
    proposedRules: kinds.map((kind) => `- ${STYLE_KINDS[kind].rule}`).join("\n"),
  };
}
