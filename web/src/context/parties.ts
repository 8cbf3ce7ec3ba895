// The parties a contract names in its opening paragraphs: the sides the user
// may be acting for.
import type { Party } from "../document/party";

export const MAX_PARTIES = 4;
export const MAX_PARTY_NAME = 90;
const OPENING_PARAGRAPHS = 15;

// Entity forms written as initials; after one of these, following a name, a
// full stop and a new word end the sentence ("XYZ S.A. The parties agree"),
// where after other initials ("U.S. Bank") or a person's ("and P.A. Jones")
// the name goes on.
const ENTITY_INITIALS = String.raw`(?:N\.A|L\.P|L\.L\.C|L\.L\.P|P\.L\.L\.C|P\.C|P\.A|S\.A|S\.p\.A|S\.r\.l|B\.V|N\.V|A\.G)`;
const AFTER_ENTITY_INITIALS = String.raw`(?<=\b${ENTITY_INITIALS})(?<!\b(?:and|between)\s+${ENTITY_INITIALS})`;

// The second party ends at a sentence end, but not at the full stop of a
// middle initial ("Jane Q. Public") or of an abbreviation followed by the
// defined name ("Acme, Inc. (the "Company")"), which would cut the name and
// lose the role. The sentence's full stop is captured too: it may also be
// the stop of an abbreviation that ends the name ("Bolt Ltd.").
const BETWEEN = new RegExp(
  String.raw`\b(?:by\s+and\s+)?between\s+(.+?)\s+and\s+(.+?)(?:(?:(?<!\b[A-Z])|${AFTER_ENTITY_INITIALS})(\.)\s(?!\s*\()|(\.)$|;|$|\s+\((?:each|together|collectively)\b)`,
  "i",
);
const ROLE =
  /\(\s*(?:the\s+|hereinafter\s+(?:the\s+)?|each\s+a\s+|together\s+the\s+)?["“”']([A-Z][A-Za-z ]{1,30}?)["“”']\s*\)/;
const ENTITY_DESCRIPTION =
  /,\s+(?:an?|the)\s+[^,]*(?:corporation|company|partnership|llc|l\.l\.c\.|limited|trust|association|bank|individual|resident|person|entity|organization|organisation)[^,]*,?\s*$/i;
const ADDRESS_CLAUSE = /,\s*(?:with (?:its|an) (?:principal )?(?:office|address)|having|whose|located|residing).*$/i;
const LEADING_ARTICLE = /^(?:the\s+)?(?:undersigned\s+)?/i;
const TRAILING_PUNCTUATION = /[\s,;:.]+$/;
// A name that ends in an abbreviation keeps its full stop ("Pinecrest Health,
// Inc.", "First Bank, N.A."): it is part of the name the user and the other
// side's counsel will see.
const ABBREVIATED_END = new RegExp(
  String.raw`(?:^|[\s,])(?:Inc|Corp|Co|Cos|Ltd|Ltda|Bros|Jr|Sr|Esq|Pty|Pte|Plc|Assn|Assoc|Intl|Mfg|Natl|(?:[A-Za-z]\.)+[A-Za-z])$`,
  "i",
);
const NOT_NAMES = new Set(["the parties", "parties", "you", "us", "we"]);
const DEFINED_NAME =
  /([A-Z][\w&.'’-]*(?:[ ,]+[A-Z&][\w&.'’-]*){0,6})\s*\(\s*(?:the\s+)?["“]([A-Z][A-Za-z ]{1,30}?)["”]\s*\)/g;
const NOT_A_NAME_START = /^(?:This|The|Each|Such|Agreement)\b/;
// Zero-width and direction-changing characters a document can hide inside a
// name: they would make one party look like another on the side choice.
const INVISIBLE = /(?![\t\n\v\f\r])[\p{Cc}\p{Cf}]/gu;

// A name short enough to be one: a "party" of a thousand words is text.
function nameFits(name: string): boolean {
  return name.length > 0 && name.length <= MAX_PARTY_NAME && name.split(/\s+/).filter(Boolean).length <= 12;
}

// A captured "Acme, Inc., a Delaware corporation with its principal office
// at ... (the "Company")" becomes the name "Acme, Inc." with the role Company.
export function cleanParty(text: string): Party | null {
  const captured = text.replace(INVISIBLE, "");
  const role = ROLE.exec(captured)?.[1]?.trim() ?? null;
  const parenthesis = captured.indexOf("(");
  const described = (parenthesis >= 0 ? captured.slice(0, parenthesis) : captured)
    .replace(ENTITY_DESCRIPTION, "")
    .replace(ADDRESS_CLAUSE, "")
    .replace(LEADING_ARTICLE, "");
  const bare = described.replace(TRAILING_PUNCTUATION, "");
  const name = described.startsWith(".", bare.length) && ABBREVIATED_END.test(bare) ? `${bare}.` : bare;
  if (!nameFits(name)) return null;
  if (NOT_NAMES.has(name.toLowerCase())) return null;
  return { name: name.replace(/\s+/g, " "), role };
}

function addNew(parties: Party[], party: Party | null): void {
  if (!party) return;
  const key = party.name.toLowerCase();
  if (!parties.some((known) => known.name.toLowerCase() === key)) parties.push(party);
}

export function findParties(paragraphs: readonly { text: string }[]): Party[] {
  const opening = paragraphs.slice(0, OPENING_PARAGRAPHS);
  const parties: Party[] = [];
  for (const { text } of opening) {
    const match = BETWEEN.exec(text);
    if (!match) continue;
    addNew(parties, cleanParty(match[1] ?? ""));
    addNew(parties, cleanParty(`${match[2] ?? ""}${match[3] ?? match[4] ?? ""}`));
    if (parties.length >= 2) break;
  }
  // Contracts that open without "between" still define their parties:
  // Acme Corp. (the "Buyer").
  if (parties.length < 2) {
    for (const { text } of opening) {
      for (const match of text.replace(INVISIBLE, "").matchAll(DEFINED_NAME)) {
        if (parties.length >= MAX_PARTIES) break;
        const name = (match[1] ?? "").replace(/[ ,]+$/, "");
        if (!nameFits(name) || NOT_A_NAME_START.test(name)) continue;
        addNew(parties, { name, role: match[2] ?? null });
      }
      if (parties.length >= MAX_PARTIES) break;
    }
  }
  return parties.slice(0, MAX_PARTIES);
}
