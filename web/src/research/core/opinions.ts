// CourtListener's search answer as the decisions the research screen lists,
// and those decisions as markup and as the text handed to the counsel.
import { html, type Markup } from "../../shell/markup";
import { caseAddress, cleanText, firstCitation, firstText, record, shortened } from "./clean_text";

export interface Opinion {
  caseName: string;
  citation: string;
  court: string;
  year: string;
  snippet: string;
  // The words CourtListener marked in the snippet as matching the search.
  marked: string[];
  url: string;
}

export const UNNAMED_CASE = "(unnamed case)";
export const SEARCH_LIMIT = 10;
const SNIPPET_LIMIT = 280;

function yearOf(...dates: unknown[]): string {
  for (const date of dates) {
    const year = typeof date === "string" ? date.match(/(?<!\d)(1[6-9]\d\d|20\d\d)(?!\d)/) : null;
    if (year) return year[1] as string;
  }
  return "";
}

function rawSnippet(item: Record<string, unknown>): string {
  let text = typeof item.snippet === "string" ? item.snippet : "";
  if (!text.trim() && Array.isArray(item.opinions)) {
    for (const opinion of item.opinions) {
      const candidate = typeof opinion === "string" ? opinion : firstText(record(opinion).snippet);
      if (candidate.trim()) {
        text = candidate;
        break;
      }
    }
  }
  return text;
}

function snippetOf(raw: string): string {
  const plain = cleanText(raw).replace(/\s+/g, " ").trim();
  return shortened(plain, SNIPPET_LIMIT);
}

// With highlight=on the service wraps each match in <mark> ("uses the HTML5
// <mark> element to identify up to five matches").
function markedOf(raw: string): string[] {
  const found = new Set<string>();
  for (const match of raw.matchAll(/<mark>([\s\S]*?)<\/mark>/gi)) {
    const text = cleanText(match[1] ?? "")
      .replace(/\s+/g, " ")
      .trim();
    if (text) found.add(text);
  }
  return [...found].slice(0, 5);
}

function nameOf(...names: unknown[]): string {
  for (const name of names) {
    const text = typeof name === "string" ? cleanText(name).trim() : "";
    if (text) return text;
  }
  return UNNAMED_CASE;
}

function citationOf(...values: unknown[]): string {
  for (const value of values) {
    const text = cleanText(firstCitation(value)).trim();
    if (text) return text;
  }
  return "";
}

// At most `limit` decisions; an unreadable answer has none.
export function parseOpinions(body: string, origin: string, limit = SEARCH_LIMIT): Opinion[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return [];
  }
  const results = record(parsed).results;
  if (!Array.isArray(results)) return [];
  return results.slice(0, limit).map((value) => {
    const item = record(value);
    return {
      caseName: nameOf(item.caseName, item.case_name),
      citation: citationOf(item.citation, item.citations),
      court: cleanText(firstText(item.court) || firstText(item.court_id)).trim(),
      year: yearOf(item.dateFiled, item.date_filed),
      snippet: snippetOf(rawSnippet(item)),
      marked: markedOf(rawSnippet(item)),
      url: caseAddress(item.absolute_url, origin),
    };
  });
}

// The case name in italics, then its citation and year when known; the
// search list and the table of authorities write cases alike.
export function caseLine(caseName: string, citation: string, year = ""): Markup {
  const reporter = [citation, year ? `(${year})` : ""].filter(Boolean).join(" ");
  return html`<i class="case">${caseName}</i>${reporter ? html`, <span class="reporter">${reporter}</span>` : []}`;
}

// A link that opens in the browser, or the words alone without an address.
export function caseLink(url: string, className: string, inner: Markup): Markup {
  return url
    ? html`<a class="${className}" data-open href="${url}">${inner}</a>`
    : html`<span class="${className}">${inner}</span>`;
}

function quotedSnippet(snippet: string): string {
  return snippet.replace(/^[.…\s]+|[.…\s]+$/g, "");
}

const escapedPattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The passage with the words that matched the search marked: whole words
// only, as the service marks terms, so "act" leaves "contract" alone.
function passageMarkup(snippet: string, marked: readonly string[]): Markup {
  if (!marked.length) return html`${snippet}`;
  const pattern = new RegExp(`(?<![\\p{L}\\p{N}])(${marked.map(escapedPattern).join("|")})(?![\\p{L}\\p{N}])`, "gu");
  return html`${snippet
    .split(pattern)
    .map((piece, i) => (i % 2 === 1 ? html`<mark>${piece}</mark>` : html`${piece}`))}`;
}

export function opinionsMarkup(opinions: readonly Opinion[]): Markup {
  return html`${opinions.map((opinion) => {
    const snippet = quotedSnippet(opinion.snippet);
    return html`<li>${caseLink(
      opinion.url,
      "opinion",
      html`<span class="op-case">${caseLine(opinion.caseName, opinion.citation, opinion.year)}</span>${
        opinion.court ? html`<span class="op-court">${opinion.court}</span>` : []
      }${snippet ? html`<span class="op-snip">“…${passageMarkup(snippet, opinion.marked)}…”</span>` : []}`,
    )}</li>`;
  })}`;
}

// The results as the text of a pasted-text attachment: one block per
// decision, so each becomes a paragraph the counsel can cite.
export function resultsText(words: string, opinions: readonly Opinion[]): string {
  const blocks = opinions.map((opinion, i) => {
    let line = `${i + 1}. ${opinion.caseName}`;
    if (opinion.citation) line += `, ${opinion.citation}`;
    if (opinion.year) line += ` (${opinion.year})`;
    if (opinion.court) line += `. ${opinion.court}`;
    return [line, opinion.snippet, opinion.url].filter(Boolean).join("\n");
  });
  return [`Case law search results for "${words}" (from CourtListener)`, ...blocks].join("\n\n");
}
