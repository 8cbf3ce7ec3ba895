// The law the document itself chooses, found in its governing-law clause:
// kept apart from the state the user practises in, which may differ.
import { PRACTICE_STATES } from "./practice_state";

export interface GoverningLaw {
  // The jurisdiction as the lawyer would name it: "Texas", "England and Wales".
  place: string;
  // The paragraph that chooses it.
  paragraphId: string;
  // Other laws the same clause chooses ("except that Section 5 is governed by
  // Delaware law", "New York or Delaware, as the Company elects"): present
  // only when there are some, so neither the lawyer nor the counsel takes
  // the first for the only one.
  also?: string[];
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
  "Cayman Islands",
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
  "Luxembourg",
  "Bermuda",
  "Israel",
  "Japan",
  "India",
  "Mexico",
  "Puerto Rico",
];

// Names a clause writes another way: "English law", "the laws of Washington,
// D.C." (the capital, not the state).
const ALIASES: readonly [string, string][] = [
  ["Washington, D.C.", "District of Columbia"],
  ["Washington D.C.", "District of Columbia"],
  ["Washington, DC", "District of Columbia"],
  ["English", "England and Wales"],
  ["Scottish", "Scotland"],
  ["Scots", "Scotland"],
  ["Irish", "Ireland"],
  ["Swiss", "Switzerland"],
  ["German", "Germany"],
  ["French", "France"],
  ["Dutch", "the Netherlands"],
];

const NAMES: readonly [string, string][] = [
  ...[...PRACTICE_STATES, ...OTHER_PLACES].map((place): [string, string] => [place, place]),
  ...ALIASES,
]
  .map(([text, place]): [string, string] => [text.replace(/^the\s+/i, "").toLowerCase(), place])
  .sort((a, b) => b[0].length - a[0].length);

// A clause is read only this far: a hostile paragraph of megabytes costs no
// more than an ordinary one.
const CLAUSE_READ = 2000;

// Where a place's name may start: after "the laws of (the State of)", "under
// (the) ... law", "Governing Law:". Each is a candidate; what comes before it
// decides whether the clause chooses that law.
const PLACE_START = String.raw`(?=[A-Za-z])`;
const AFTER_LAWS_OF = new RegExp(
  String.raw`\blaws?\s+(?:in\s+force\s+in\s+|applicable\s+in\s+)?of\s+(?:the\s+)?(?:(?:State|Commonwealth|Province)\s+of\s+)?(?:the\s+)?${PLACE_START}`,
  "gi",
);
const BEFORE_LAW = new RegExp(
  String.raw`\b(?:under|by|with|to)\s+(?:the\s+)?(?:internal\s+|substantive\s+)?${PLACE_START}`,
  "gi",
);
const GOVERNING_LAW_HEADING = new RegExp(
  String.raw`\bgoverning\s+law\s*[.:\u2013\u2014-]\s*(?:the\s+)?(?:State\s+of\s+)?${PLACE_START}`,
  "gi",
);
const SENTENCE_START = new RegExp(String.raw`(?:^|[.;]\s+)(?:the\s+)?${PLACE_START}`, "gi");

// The word that makes the law a choice: "governed by", "construed in
// accordance with", "interpreted under". "Construed to require" or "the
// construction of the premises" choose nothing.
const CHOOSING =
  /\b(?:(?:governed|construed|interpreted|enforced|determined)\b(?:\s*,)?\s+(?:(?:exclusively|solely|entirely|only|in\s+all\s+respects)\s+)?(?:by|under|in\s+accordance\s+with|according\s+to|pursuant\s+to|and|or|in)\b|governing\s+law\b[^.;]{0,60}?\b(?:is|are|shall\s+be|will\s+be)\b)/gi;
// Between that word and the place: nothing that turns the law into another
// state's conflict rules, an exception, or a duty to obey it.
const NOT_A_CHOICE =
  /conflicts?[\s-]+of[\s-]+laws?|choice[\s-]+of[\s-]+laws?|without\s+(?:regard|reference|giving\s+effect|application)|other\s+than|rather\s+than|instead\s+of|compl(?:y|ies|iance)|violat|organi[sz]ed|incorporated|formed|in\s+good\s+standing/i;
// The place, then the word that makes the law govern: "New York law
// governs", "the laws of Texas shall apply".
const GOVERNS_AFTER = /^\s+(?:law|laws)?\s*(?:shall\s+|will\s+|must\s+)?(?:govern|appl(?:y|ies)|control)/i;
const LAW_AFTER = /^\s+law\b/i;

// The known place at the start of `text` (any case) and its length, or none.
function placeAt(text: string): { place: string; length: number } | null {
  const lower = text.slice(0, 60).toLowerCase();
  for (const [name, place] of NAMES) {
    if (lower.startsWith(name) && !/[a-z]/.test(lower.charAt(name.length))) return { place, length: name.length };
  }
  return null;
}

function chosenAt(clause: string, at: number, before: string): boolean {
  const window = clause.slice(Math.max(0, at - 200), at - before.length);
  const sentence = window.slice(Math.max(window.lastIndexOf("."), window.lastIndexOf(";")) + 1);
  let last: RegExpExecArray | null = null;
  for (const match of sentence.matchAll(CHOOSING)) last = match;
  if (!last) return false;
  return !NOT_A_CHOICE.test(sentence.slice(last.index) + before);
}

// Every law the clause chooses, in the order it names them.
function choicesIn(text: string): string[] {
  const clause = text.slice(0, CLAUSE_READ);
  const found: { at: number; place: string }[] = [];
  const consider = (pattern: RegExp, test: (at: number, length: number, lead: string) => boolean) => {
    for (const match of clause.matchAll(pattern)) {
      const at = match.index + match[0].length;
      const named = placeAt(clause.slice(at));
      if (!named || !test(at, named.length, match[0])) continue;
      found.push({ at, place: named.place });
      // "the laws of New York or Delaware, as the Company elects"
      const rest = clause.slice(at + named.length);
      const joined = /^\s*,?\s+(?:or|and)\s+(?:the\s+)?(?:(?:State|Commonwealth|Province)\s+of\s+)?/i.exec(rest);
      const other = joined ? placeAt(rest.slice(joined[0].length)) : null;
      if (joined && other) found.push({ at: at + named.length + joined[0].length, place: other.place });
    }
  };
  // "governed by the laws of the State of Texas"
  consider(AFTER_LAWS_OF, (at, _length, lead) => chosenAt(clause, at, lead));
  // "governed by Delaware law"
  consider(
    BEFORE_LAW,
    (at, length, lead) => LAW_AFTER.test(clause.slice(at + length)) && chosenAt(clause, at, lead.replace(/^\w+/, "")),
  );
  // "Governing Law: Illinois."
  consider(GOVERNING_LAW_HEADING, () => true);
  // "New York law governs", "The laws of Texas shall apply"
  consider(SENTENCE_START, (at, length) => GOVERNS_AFTER.test(clause.slice(at + length)));
  consider(
    AFTER_LAWS_OF,
    (at, length) =>
      /^\s*(?:shall\s+|will\s+)?(?:govern|appl(?:y|ies)|control)/i.test(clause.slice(at + length)) &&
      !NOT_A_CHOICE.test(clause.slice(Math.max(0, at - 60), at)),
  );
  const places: string[] = [];
  for (const { place } of found.sort((a, b) => a.at - b.at)) if (!places.includes(place)) places.push(place);
  return places;
}

// The first paragraph that chooses a known law; nothing when none does.
export function findGoverningLaw(paragraphs: readonly { id: string; text: string }[]): GoverningLaw | null {
  for (const paragraph of paragraphs) {
    const [place, ...also] = choicesIn(paragraph.text);
    if (place) return also.length ? { place, paragraphId: paragraph.id, also } : { place, paragraphId: paragraph.id };
  }
  return null;
}
