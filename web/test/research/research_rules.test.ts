// @vitest-environment jsdom
// The case-law rules on their own: citations found in an answer, the
// lookup's verdicts, CourtListener's search answer read as decisions, the
// guard's wording of statuses, the Scholar address and the authorities
// markup with CourtListener's texts taken as outside text.
import { describe, expect, it } from "vitest";
import { authoritiesMarkup, summaryLine } from "../../src/research/core/authorities";
import {
  checksFor,
  lookupBatches,
  lookupBody,
  parseLookup,
  verdictOf,
  type CitationCheck,
} from "../../src/research/core/citation_checks";
import { REPORTERS, findCitations } from "../../src/research/core/citations";
import {
  KEY_REFUSED,
  rateLimitText,
  relayFailureText,
  statusText,
  waitWords,
} from "../../src/research/core/courtlistener";
import { opinionsMarkup, parseOpinions, resultsText } from "../../src/research/core/opinions";
import { scholarLink } from "../../src/research/core/scholar";

const ORIGIN = "https://www.courtlistener.com";

describe("finding citations", () => {
  it("knows the 55 reporters, each once", () => {
    expect(REPORTERS).toHaveLength(55);
    expect(new Set(REPORTERS).size).toBe(55);
  });

  it.each([
    ["a reporter that begins with a shorter one", "See 5 F.3d 10.", ["5 F.3d 10"]],
    [
      "F. Supp. 2d before F. Supp. and F.",
      "12 F. Supp. 2d 345 and 12 F. Supp. 345 and 12 F. 345",
      ["12 F. Supp. 2d 345", "12 F. Supp. 345", "12 F. 345"],
    ],
    ["Cal. App. 4th before Cal.", "Id., 45 Cal. App. 4th 1 (1996).", ["45 Cal. App. 4th 1"]],
    ["N.Y.S.2d, not N.Y.", "100 N.Y.S.2d 7", ["100 N.Y.S.2d 7"]],
    ["the apostrophe of F. App'x", "33 F. App'x 12", ["33 F. App'x 12"]],
    ["line breaks and runs of spaces between the parts", "410\n U.S.   113", ["410 U.S. 113"]],
    ["no-break spaces between the parts", "410\u00a0U.S.\u00a0113", ["410 U.S. 113"]],
    ["the same citation twice", "See 410 U.S. 113 and 410 U.S. 113", ["410 U.S. 113"]],
    ["spacing variants of one citation", "410 U.S. 113; 410  U.S. 113", ["410 U.S. 113"]],
    ["first occurrence order", "84 S.E.2d 516, then 5 U.S. 137, then 84 S.E.2d 516", ["84 S.E.2d 516", "5 U.S. 137"]],
    ["no citations", "The term is one year and the notice period 30 days.", []],
    ["a volume longer than four digits", "12345 U.S. 1", []],
    ["a page glued to letters", "5 U.S. 137a", []],
    ["a reporter not in the list", "5 Va. 137", []],
    ["lower case is another reporter", "5 u.s. 137", []],
  ])("%s", (_case, text, expected) => {
    expect(findCitations(text)).toEqual(expected);
  });
});

describe("the citation lookup", () => {
  it.each([
    [200, "resolved"],
    [300, "ambiguous"],
    [400, "invalid"],
    [429, "throttled"],
    [404, "not_found"],
    [500, "not_found"],
    [0, "not_found"],
  ] as const)("status %i is %s", (status, verdict) => {
    expect(verdictOf(status)).toBe(verdict);
  });

  it("sends 300 citations as two lookups of 250 and 50, one per line", () => {
    const citations = Array.from({ length: 300 }, (_, i) => `${i + 1} U.S. 1`);
    const batches = lookupBatches(citations);
    expect(batches.map((batch) => batch.length)).toEqual([250, 50]);
    expect(new URLSearchParams(lookupBody(batches[1] as string[])).get("text")).toBe(citations.slice(250).join("\n"));
  });

  it("reads each entry, with what is missing filled in", () => {
    const body = JSON.stringify([
      {
        citation: "5 U.S. 137",
        normalized_citations: ["5 U.S. 137"],
        status: 200,
        clusters: [
          { case_name: "Marbury v. <b>Madison</b>", citations: ["", "5 U.S. 137"], absolute_url: "/opinion/84759/x/" },
        ],
      },
      { citation: "1 A. 1", clusters: [{ caseName: "", absolute_url: "javascript:alert(1)" }, {}] },
      "not an entry",
    ]);
    expect(parseLookup(body, ORIGIN)).toEqual([
      {
        citation: "5 U.S. 137",
        normalized: ["5 U.S. 137"],
        verdict: "resolved",
        matches: [{ caseName: "Marbury v. Madison", citation: "5 U.S. 137", url: `${ORIGIN}/opinion/84759/x/` }],
      },
      {
        citation: "1 A. 1",
        normalized: [],
        verdict: "not_found",
        matches: [
          { caseName: "(unnamed case)", citation: "", url: `${ORIGIN}/javascript:alert(1)` },
          { caseName: "(unnamed case)", citation: "", url: "" },
        ],
      },
      { citation: "", normalized: [], verdict: "not_found", matches: [] },
    ]);
  });

  it.each(["", "not json", "{}", '{"results": []}'])("reads nothing from %j", (body) => {
    expect(parseLookup(body, ORIGIN)).toEqual([]);
  });

  it("gives each citation found the first entry naming it, as written or normalised", () => {
    const entry = (citation: string, normalized: string[], verdict: CitationCheck["verdict"]): CitationCheck => ({
      citation,
      normalized,
      verdict,
      matches: [],
    });
    const results = [
      entry("5 US 137", ["5 U.S. 137"], "resolved"),
      entry("5 U.S. 137", ["5 U.S. 137"], "ambiguous"),
      entry("100 F.3d 1000", [], "ambiguous"),
    ];
    expect(checksFor(["5 U.S. 137", "100 F.3d 1000", "9 A. 9"], results).map((check) => check.verdict)).toEqual([
      "resolved",
      "ambiguous",
      "not_found",
    ]);
  });
});

describe("reading the search answer", () => {
  const long = "word ".repeat(100);

  it("fills in missing fields and cleans CourtListener's texts", () => {
    const body = JSON.stringify({
      results: [
        {},
        {
          case_name: "Lucy &amp; Zehmer",
          citations: ["", "196 Va. 493"],
          court_id: "va",
          date_filed: "filed 1954-11-22",
          opinions: [{ snippet: "" }, { snippet: "  a <mark>real</mark>\n\n agreement " }],
          absolute_url: "opinion/1172603/lucy-v-zehmer/",
        },
        {
          caseName: "<script>x</script>Hawkins",
          citation: ["84 N.H. 114"],
          court: "Supreme Court of New Hampshire",
          dateFiled: "1529-01-01 or 1929-06-04",
          snippet: long,
          absolute_url: "https://example.org/elsewhere",
        },
      ],
    });
    expect(parseOpinions(body, ORIGIN)).toEqual([
      { caseName: "(unnamed case)", citation: "", court: "", year: "", snippet: "", marked: [], url: "" },
      {
        caseName: "Lucy & Zehmer",
        citation: "196 Va. 493",
        court: "va",
        year: "1954",
        snippet: "a real agreement",
        marked: ["real"],
        url: `${ORIGIN}/opinion/1172603/lucy-v-zehmer/`,
      },
      {
        caseName: "xHawkins",
        citation: "84 N.H. 114",
        court: "Supreme Court of New Hampshire",
        year: "1929",
        snippet: `${long.trim().slice(0, 277)}…`,
        marked: [],
        url: "https://example.org/elsewhere",
      },
    ]);
  });

  it("keeps a snippet of exactly 280 characters whole", () => {
    const snippet = "x".repeat(280);
    expect(parseOpinions(JSON.stringify({ results: [{ snippet }] }), ORIGIN)[0]?.snippet).toBe(snippet);
  });

  it("takes at most 10 decisions", () => {
    const results = Array.from({ length: 12 }, (_, i) => ({ caseName: `Case ${i}` }));
    expect(parseOpinions(JSON.stringify({ results }), ORIGIN)).toHaveLength(10);
  });

  it.each(["", "<html>", "[]", '{"results": "none"}'])("finds no decisions in %j", (body) => {
    expect(parseOpinions(body, ORIGIN)).toEqual([]);
  });

  it("writes a hostile name as text and links only to web addresses", () => {
    const [opinion] = parseOpinions(
      JSON.stringify({
        results: [{ caseName: "&lt;img src=x onerror=alert(1)&gt;", snippet: "...held that…", absolute_url: "/o/1/" }],
      }),
      ORIGIN,
    );
    const list = document.createElement("ul");
    list.innerHTML = opinionsMarkup(opinion ? [opinion] : []).html;
    expect(list.querySelector("img")).toBeNull();
    expect(list.querySelector(".case")?.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(list.querySelector("a.opinion[data-open]")?.getAttribute("href")).toBe(`${ORIGIN}/o/1/`);
    expect(list.querySelector(".op-snip")?.textContent).toBe("“…held that…”");
  });

  it("hands the results to the counsel one decision to a block", () => {
    const opinions = [
      {
        caseName: "Lucy v. Zehmer",
        citation: "196 Va. 493",
        court: "va",
        year: "1954",
        snippet: "jest",
        marked: [],
        url: "https://x/1",
      },
      { caseName: "(unnamed case)", citation: "", court: "", year: "", snippet: "", marked: [], url: "" },
    ];
    expect(resultsText("jest", opinions)).toBe(
      'Case law search results for "jest" (from CourtListener)\n\n' +
        "1. Lucy v. Zehmer, 196 Va. 493 (1954). va\njest\nhttps://x/1\n\n" +
        "2. (unnamed case)",
    );
  });
});

describe("the guard's words", () => {
  const NOW = Date.parse("2026-01-01T00:00:00Z");
  const waitFor = (ms: number) => JSON.stringify({ wait_until: new Date(NOW + ms).toISOString() });

  it.each([
    ["1 second ahead", waitFor(1000), "Try again in about 1 second."],
    ["30 seconds ahead", waitFor(30000), "Try again in about 30 seconds."],
    ["4.2 seconds ahead, rounded up", waitFor(4200), "Try again in about 5 seconds."],
    ["a time already past", waitFor(-1000), "Please wait a moment and try again."],
    ["no time", JSON.stringify({ detail: "throttled" }), "Please wait a moment and try again."],
    ["an unreadable time", JSON.stringify({ wait_until: "soon" }), "Please wait a moment and try again."],
    ["no JSON", "Too many requests", "Please wait a moment and try again."],
  ])("a 429 with %s", (_case, body, ending) => {
    expect(rateLimitText({ status: 429, body }, NOW)).toBe(`CourtListener's rate limit was reached. ${ending}`);
  });

  it.each([
    [200, null],
    [299, null],
    [401, KEY_REFUSED],
    [403, KEY_REFUSED],
    [302, "CourtListener answered with status 302. Try again in a moment."],
    [500, "CourtListener answered with status 500. Try again in a moment."],
  ])("status %i", (status, text) => {
    expect(statusText({ status, body: "" }, NOW)).toBe(text);
  });

  it.each([
    ["No CourtListener token is stored.", "Connect CourtListener first."],
    ["Could not reach CourtListener.", "Couldn't reach CourtListener. Check your connection and try again."],
    ["secure storage unavailable", "secure storage unavailable"],
  ])("the host's %j", (text, shown) => {
    expect(relayFailureText(text)).toBe(shown);
  });
});

describe("a wait in words", () => {
  it.each([
    [1000, "1 second"],
    [4200, "5 seconds"],
    [90_000, "90 seconds"],
    [91_000, "2 minutes"],
    [90 * 60_000, "90 minutes"],
    [91 * 60_000, "2 hours"],
    [48 * 3_600_000, "48 hours"],
    [49 * 3_600_000, "3 days"],
  ])("%i ms is %s", (ms, words) => {
    expect(waitWords(ms)).toBe(words);
  });
});

describe("Google Scholar", () => {
  it.each([
    ["", ""],
    ["   ", "4"],
  ])("gives no link for empty words", (words, asSdt) => {
    expect(scholarLink(words, asSdt)).toBeNull();
  });

  it.each([
    ["  adequate assurance ", "", "adequate assurance", "4"],
    ["Lucy v. Zehmer & co", "  ", "Lucy v. Zehmer & co", "4"],
    ["jest", "2006", "jest", "2006"],
  ])("searches %j", (words, asSdt, q, sdt) => {
    const url = new URL(scholarLink(words, asSdt) as string);
    expect(`${url.origin}${url.pathname}`).toBe("https://scholar.google.com/scholar");
    expect(Object.fromEntries(url.searchParams)).toEqual({ q, hl: "en", as_sdt: sdt });
  });
});

describe("the table of authorities", () => {
  const check = (verdict: CitationCheck["verdict"], matches: CitationCheck["matches"] = []): CitationCheck => ({
    citation: "5 U.S. 137",
    normalized: [],
    verdict,
    matches,
  });

  it.each([
    [["resolved"], "The cited case was found."],
    [["resolved", "resolved"], "All 2 cited cases were found."],
    [["resolved", "not_found"], "1 of 2 needs a closer look."],
    [["invalid", "throttled", "resolved"], "2 of 3 need a closer look."],
  ] as const)("%j reads %j", (verdicts, line) => {
    expect(summaryLine(verdicts.map((verdict) => check(verdict)))).toBe(line);
  });

  it("marks each verdict, links matches only to web addresses and writes names as text", () => {
    const hostile = { caseName: '<img src=x onerror="alert(1)">', citation: "", url: "" };
    const matches = Array.from({ length: 6 }, (_, i) => ({
      caseName: `Case ${i}`,
      citation: `${i} U.S. 1`,
      url: `${ORIGIN}/o/${i}/`,
    }));
    const section = document.createElement("section");
    section.innerHTML = authoritiesMarkup([
      check("resolved", [{ caseName: "Marbury v. Madison", citation: "", url: `${ORIGIN}/o/84759/` }]),
      check("not_found"),
      check("ambiguous", matches),
      check("invalid"),
      check("throttled"),
      check("resolved", [hostile]),
    ]).html;
    const items = [...section.querySelectorAll("li.auth")];
    expect(
      items.map((item) => [
        item.className,
        item.querySelector(".auth-mark")?.textContent,
        item.querySelector(".auth-word")?.textContent,
      ]),
    ).toEqual([
      ["auth auth-resolved", "✓", "Found"],
      ["auth auth-not_found", "!", "Not found"],
      ["auth auth-ambiguous", "?", "More than one match"],
      ["auth auth-invalid", "!", "Not recognized"],
      ["auth auth-throttled", "–", "Not checked"],
      ["auth auth-resolved", "✓", "Found"],
    ]);
    const found = items[0]?.querySelector("a[data-open]");
    expect([found?.getAttribute("href"), found?.textContent]).toEqual([
      `${ORIGIN}/o/84759/`,
      "Marbury v. Madison, 5 U.S. 137",
    ]);
    expect(items[2]?.querySelectorAll(".auth-matches a[data-open]")).toHaveLength(4);
    expect(section.querySelector("img")).toBeNull();
    expect(items[5]?.querySelector(".case")?.textContent).toBe(hostile.caseName);
    expect(items[5]?.querySelector("a")).toBeNull();
    expect(section.querySelector("h3")?.textContent).toBe("Cases cited");
  });
});
