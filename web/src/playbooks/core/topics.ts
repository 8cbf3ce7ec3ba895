// Topics as the user's habits are counted: a free-text topic (a proposed
// change's topic, a review issue's title) is known by the first canonical
// topic whose pattern it matches, so "Governing law (Delaware)" and "Choice of
// law" count as one. The order matters: a topic that mentions both
// confidentiality and non-solicitation is about non-solicitation. The parts
// of a confidentiality clause a lawyer negotiates apart (what counts as
// confidential, how long it lasts, what survives) and publicity come before
// "release scope" and "confidentiality": a dropped "Press release" change or
// "Confidentiality term" change says nothing about the whole clause.
export const CANONICAL_TOPICS: readonly (readonly [string, RegExp])[] = [
  ["mutual confidentiality", /\bmutual\s+confidentialit/i],
  ["compelled disclosure", /\bcompelled\s+disclosure|\bsubpoena\b/i],
  ["return or destruction", /\breturn\b.*\bdestruct|\bdestruct.*\breturn|\barchival\s+backup/i],
  ["consequential damages", /\bconsequential\s+damages|\bindirect\s+damages/i],
  ["liquidated damages", /\bliquidated\s+damages/i],
  ["indemnification cap", /\bindemnif\w*\s+cap\b/i],
  ["limitation of liability", /\blimitation\s+of\s+liability/i],
  ["liability cap", /\bliability\s+cap|\bcap\s+on\s+liability/i],
  ["personal guaranty", /\bpersonal\s+guarant/i],
  ["restrictive covenants", /\brestrictive\s+covenant/i],
  ["non-solicitation", /\bnon-?\s?solicit/i],
  ["non-compete", /\bnon-?\s?compete/i],
  ["non-disparagement", /\bnon-?\s?disparage/i],
  [
    "ip ownership",
    /\bip\s+ownership|\bintellectual\s+property|\bwork\s+product|\binvention\s+assignment|\bbackground\s+ip/i,
  ],
  ["governing law", /\bgoverning\s+law|\bchoice\s+of\s+law/i],
  ["dispute resolution", /\bdispute\s+resolution|\bvenue\b|\bforum\b/i],
  ["payment terms", /\bpayment\s+terms|\binvoic|\blate\s+fee/i],
  ["auto-renewal", /\bauto-?\s?renew|\brenewal/i],
  ["cure period", /\bcure\s+(period|window|notice)/i],
  ["holdover rent", /\bholdover/i],
  ["cam cap", /\bcam\b|\boperating\s+expense/i],
  ["sub-processors", /\bsub-?\s?processor/i],
  ["breach notice", /\bbreach\s+noti/i],
  ["audit rights", /\baudit\s+right/i],
  ["force majeure", /\bforce\s+majeure/i],
  ["fee shifting", /\battorneys'?\s+fees|\bfee-?\s?shift/i],
  ["drag-along", /\bdrag-?\s?along/i],
  ["tag-along", /\btag-?\s?along/i],
  ["capital calls", /\bcapital\s+call|\bdilution\b/i],
  [
    "publicity",
    /\bpublicity|\bpress\s+release|\bpublic\s+announcement|\buse\s+of\s+(?:the\s+)?(?:other\s+party'?s\s+)?name/i,
  ],
  ["release scope", /\brelease\b/i],
  [
    "definition of confidential information",
    /\bdefinition\s+of\s+confidential|\bconfidential\s+information\s+(?:defin|means)|\bdefined\s+confidential/i,
  ],
  [
    "confidentiality exclusions",
    /\bexclusions?\b.*\bconfidential|\bconfidential\w*\s+exclusion|\bpublicly\s+available/i,
  ],
  ["permitted disclosures", /\bpermitted\s+disclosure|\bneed\s+to\s+know|\brepresentatives\b/i],
  ["survival", /\bsurviv/i],
  [
    "confidentiality term",
    /\bconfidentiality\s+(?:term|period|obligations?\s+(?:last|end|expire))|\b(?:term|duration|period)\s+of\s+(?:the\s+)?confidentiality/i,
  ],
  ["confidentiality", /\bconfidential/i],
  ["indemnification", /\bindemnif|\bindemnit/i],
  ["arbitration", /\barbitrat|\bclass\s+waiver/i],
  ["termination", /\bterminat/i],
  ["assignment", /\bassign/i],
  ["residuals", /\bresidual/i],
  ["exclusivity", /\bexclusiv/i],
  ["warranties", /\bwarrant/i],
  ["insurance", /\binsurance/i],
  ["severance", /\bseverance/i],
  ["notices", /\bnotice/i],
  ["term", /\bterm\b|\bduration\b/i],
];

// Text that matches no pattern has no canonical topic and is not counted.
export function canonicalTopic(text: string): string | null {
  return CANONICAL_TOPICS.find(([, pattern]) => pattern.test(text))?.[0] ?? null;
}

// Two topics are the same when the first (trimmed, lower-cased) and the
// canonical form of the second, or the second itself, are equal or one
// contains the other.
export function sameTopic(first: string, second: string): boolean {
  const a = first.trim().toLowerCase();
  const b = (canonicalTopic(second) ?? second).trim().toLowerCase();
  if (!a || !b) return a === b;
  return a === b || a.includes(b) || b.includes(a);
}

// A topic as a playbook's skip counts key it.
export function normalisedTopic(topic: string): string {
  return topic.trim().toLowerCase().replace(/\s+/g, " ").slice(0, 60);
}
