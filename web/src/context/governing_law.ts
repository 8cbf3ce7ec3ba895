// The law the document itself chooses, found in its governing-law clause:
// kept apart from the state the user practises in, which may differ.
import { PRACTICE_STATES } from "./practice_state";

export interface GoverningLaw {
  // The jurisdiction as the lawyer would name it: "Texas", "England and Wales".
  place: string;
  // The paragraph that chooses it.
  paragraphId: string;
}

// Beyond the states, the jurisdictions contracts on a US desk most often
// choose. Longer names first, so "England and Wales" is not read as England.
const OTHER_PLACES: readonly string[] = [
  "England and Wales",
  "Northern Ireland",
  "British Columbia",
  "the Netherlands",
  "Hong Kong",
  "New South Wales",
  "England",
  "Scotland",
  "Ireland",
  "Ontario",
  "Quebec",
  "Alberta",
  "Singapore",
  "Switzerland",
  "Germany",
  "France",
];

const PLACES: readonly string[] = [...PRACTICE_STATES, ...OTHER_PLACES].sort((a, b) => b.length - a.length);

// A clause is read only this far: a hostile paragraph of megabytes costs no
// more than an ordinary one.
const CLAUSE_READ = 2000;

// "governed by (and construed in accordance with) the laws of the State of
// Texas", "construed under Delaware law", "New York law governs",
// "Governing Law. Illinois." Each keeps the place's text for the lookup.
const PLACE_TEXT = String.raw`((?:the\s+)?[A-Za-z][A-Za-z .]{1,40})`;
const CHOICES: readonly RegExp[] = [
  new RegExp(
    String.raw`\b(?:govern\w*|constru\w*|interpret\w*)\b[^.;]{0,160}?\blaws?\s+(?:in\s+force\s+in\s+|applicable\s+in\s+)?of\s+(?:the\s+)?(?:State|Commonwealth|Province)?\s*(?:of\s+)?${PLACE_TEXT}`,
    "i",
  ),
  new RegExp(String.raw`\b(?:govern\w*|constru\w*)\b[^.;]{0,160}?\b(?:under|by|with)\s+${PLACE_TEXT}\s+law\b`, "i"),
  new RegExp(String.raw`\b${PLACE_TEXT}\s+law\s+(?:shall\s+|will\s+)?(?:govern|appl(?:y|ies))`, "i"),
  new RegExp(String.raw`\bgoverning\s+law\s*[.:\u2013\u2014-]\s*(?:the\s+)?(?:State\s+of\s+)?${PLACE_TEXT}`, "i"),
];

// The known place a captured text starts with (any case), or nothing.
function placeIn(text: string): string | null {
  const words = text
    .replace(/^the\s+/i, "")
    .replace(/\s+/g, " ")
    .toLowerCase();
  for (const place of PLACES) {
    const name = place.replace(/^the\s+/i, "").toLowerCase();
    if (words === name || (words.startsWith(name) && !/[a-z]/.test(words.charAt(name.length)))) return place;
  }
  return null;
}

function choiceIn(text: string): string | null {
  const clause = text.slice(0, CLAUSE_READ);
  for (const pattern of CHOICES) {
    const match = pattern.exec(clause);
    const place = match ? placeIn(match[1] ?? "") : null;
    if (place) return place;
  }
  return null;
}

// The first paragraph that chooses a known law; nothing when none does.
export function findGoverningLaw(paragraphs: readonly { id: string; text: string }[]): GoverningLaw | null {
  for (const paragraph of paragraphs) {
    const place = choiceIn(paragraph.text);
    if (place) return { place, paragraphId: paragraph.id };
  }
  return null;
}
