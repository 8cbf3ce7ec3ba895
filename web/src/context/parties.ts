// The parties a contract names in its opening paragraphs: the sides the user
// may be acting for.
import type { Party } from "../document/party";

export const MAX_PARTIES = 4;
export const MAX_PARTY_NAME = 90;
const OPENING_PARAGRAPHS = 15;

// The second party ends at a sentence end, but not at the full stop of a
// middle initial ("Jane Q. Public") or of an abbreviation followed by the
// defined name ("Acme, Inc. (the "Company")"), which would cut the name and
// lose the role.
const BETWEEN =
  /\b(?:by\s+and\s+)?between\s+(.+?)\s+and\s+(.+?)(?:(?<!\b[A-Z])\.\s(?!\s*\()|\.$|;|$|\s+\((?:each|together|collectively)\b)/i;
const ROLE = /\(\s*(?:the\s+|hereinafter\s+(?:the\s+)?|each\s+a\s+|together\s+the\s+)?["“”']([A-Z][A-Za-z ]{1,30}?)["“”']\s*\)/;
const ENTITY_DESCRIPTION =
  /,\s+(?:an?|the)\s+[^,]*(?:corporation|company|partnership|llc|l\.l\.c\.|limited|trust|association|bank|individual|resident|person|entity|organization|organisation)[^,]*,?\s*$/i;
const ADDRESS_CLAUSE = /,\s*(?:with (?:its|an) (?:principal )?(?:office|address)|having|whose|located|residing).*$/i;
const LEADING_ARTICLE = /^(?:the\s+)?(?:undersigned\s+)?/i;
const TRAILING_PUNCTUATION = /[\s,;:.]+$/;
const NOT_NAMES = new Set(["the parties", "parties", "you", "us", "we"]);
const DEFINED_NAME =
  /([A-Z][\w&.'’-]*(?:[ ,]+[A-Z&][\w&.'’-]*){0,6})\s*\(\s*(?:the\s+)?["“]([A-Z][A-Za-z ]{1,30}?)["”]\s*\)/g;
const NOT_A_NAME_START = /^(?:This|The|Each|Such|Agreement)\b/;

// A captured "Acme, Inc., a Delaware corporation with its principal office
// at ... (the "Company")" becomes the name "Acme, Inc" with the role Company.
export function cleanParty(captured: string): Party | null {
  const role = ROLE.exec(captured)?.[1]?.trim() ?? null;
  const parenthesis = captured.indexOf("(");
  const name = (parenthesis >= 0 ? captured.slice(0, parenthesis) : captured)
    .replace(ENTITY_DESCRIPTION, "")
    .replace(ADDRESS_CLAUSE, "")
    .replace(LEADING_ARTICLE, "")
    .replace(TRAILING_PUNCTUATION, "");
  if (!name || name.length > MAX_PARTY_NAME || name.split(/\s+/).filter(Boolean).length > 12) return null;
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
    addNew(parties, cleanParty(match[2] ?? ""));
    if (parties.length >= 2) break;
  }
  // Contracts that open without "between" still define their parties:
  // Acme Corp. (the "Buyer").
  if (parties.length < 2) {
    for (const { text } of opening) {
      for (const match of text.matchAll(DEFINED_NAME)) {
        if (parties.length >= MAX_PARTIES) break;
        const name = (match[1] ?? "").replace(/[ ,]+$/, "");
        if (!name || NOT_A_NAME_START.test(name)) continue;
        addNew(parties, { name, role: match[2] ?? null });
      }
      if (parties.length >= MAX_PARTIES) break;
    }
  }
  return parties.slice(0, MAX_PARTIES);
}
