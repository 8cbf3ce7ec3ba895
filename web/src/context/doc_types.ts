// What kind of agreement a document is, read from its file name or, failing
// that, from its opening text.
export type DocTypeId =
  | "nda"
  | "msa"
  | "contractor"
  | "employment"
  | "lease"
  | "license"
  | "purchase"
  | "settlement"
  | "loan"
  | "operating"
  | "dpa"
  | "engagement";

export interface DocType {
  id: DocTypeId;
  // Used inside sentences ("your usual services agreement positions").
  label: string;
  pattern: RegExp;
}

// The order matters: when two patterns match at the same place, the earlier
// type wins.
export const DOC_TYPES: readonly DocType[] = [
  {
    id: "nda",
    label: "NDA",
    pattern: /\b(non-?\s?disclosure|confidentiality agreement|mutual confidentiality|NDA)\b/i,
  },
  {
    id: "msa",
    label: "services agreement",
    pattern:
      /\b(master (services?|subscription) agreement|MSA|professional services agreement|services agreement|statement of work|consulting agreement)\b/i,
  },
  { id: "contractor", label: "contractor agreement", pattern: /\bindependent contractor\b/i },
  {
    id: "employment",
    label: "employment agreement",
    pattern: /\b(employment (agreement|contract)|offer letter|executive agreement|severance agreement)\b/i,
  },
  { id: "lease", label: "lease", pattern: /\b(lease agreement|commercial lease|residential lease|sublease|lease)\b/i },
  {
    id: "license",
    label: "license agreement",
    pattern:
      /\b(software license|license agreement|licence agreement|end user license|EULA|terms of service|SaaS agreement)\b/i,
  },
  {
    id: "purchase",
    label: "purchase agreement",
    pattern: /\b(asset purchase|stock purchase|share purchase|purchase agreement|sale agreement|purchase and sale)\b/i,
  },
  {
    id: "settlement",
    label: "settlement agreement",
    pattern: /\b(settlement agreement|general release|release of (all )?claims|separation agreement)\b/i,
  },
  {
    id: "loan",
    label: "loan agreement",
    pattern: /\b(promissory note|loan agreement|credit agreement|security agreement|guaranty)\b/i,
  },
  {
    id: "operating",
    label: "company agreement",
    pattern:
      /\b(operating agreement|partnership agreement|shareholders'? agreement|stockholders'? agreement|LLC agreement)\b/i,
  },
  { id: "dpa", label: "data processing agreement", pattern: /\b(data processing (agreement|addendum)|DPA)\b/i },
  {
    id: "engagement",
    label: "engagement letter",
    pattern: /\b(engagement letter|retainer agreement|fee agreement)\b/i,
  },
];

// Only the opening of a document says what it is; reading further would let
// a passing mention (a lease referred to in a services agreement) decide.
export const OPENING_CHARS = 3000;

export function docTypeById(id: string | null | undefined): DocType | null {
  return DOC_TYPES.find((type) => type.id === id) ?? null;
}

// The type whose pattern matches earliest; a tie goes to the earlier type.
function earliestType(text: string): DocType | null {
  let best: DocType | null = null;
  let bestAt = Infinity;
  for (const type of DOC_TYPES) {
    const at = text.search(type.pattern);
    if (at >= 0 && at < bestAt) {
      best = type;
      bestAt = at;
    }
  }
  return best;
}

// File names join words with underscores, hyphens and dots ("Acme_NDA-v2.docx").
export function docTypeFromName(name: string): DocType | null {
  return earliestType(name.replace(/[_.-]+/g, " "));
}

export function openingText(paragraphs: readonly { text: string }[]): string {
  let text = "";
  for (const paragraph of paragraphs) {
    if (text.length >= OPENING_CHARS) break;
    text += `${paragraph.text}\n`;
  }
  return text.slice(0, OPENING_CHARS);
}

export function detectDocType(name: string, paragraphs: readonly { text: string }[]): DocType | null {
  return docTypeFromName(name) ?? earliestType(openingText(paragraphs));
}
