// Checking an answer's citations against CourtListener's citation lookup:
// the requests, the lookup's answer, and the verdict for each citation.
import { findCitations } from "./citations";
import { caseAddress, cleanText, firstText, record } from "./clean_text";
import { courtListenerOrigin, guardedRequest, lookupAddress } from "./courtlistener";
import { UNNAMED_CASE } from "./opinions";

export type Verdict = "resolved" | "ambiguous" | "invalid" | "throttled" | "not_found";

export interface CaseMatch {
  caseName: string;
  citation: string;
  url: string;
}

export interface CitationCheck {
  citation: string;
  normalized: string[];
  verdict: Verdict;
  matches: CaseMatch[];
}

// One entry of the lookup's answer: the same fields, for the citation as
// the lookup read it.
export type LookupResult = CitationCheck;

// The lookup takes at most this many citations in one request.
export const LOOKUP_BATCH = 250;

export function verdictOf(status: number): Verdict {
  switch (status) {
    case 200:
      return "resolved";
    case 300:
      return "ambiguous";
    case 400:
      return "invalid";
    case 429:
      return "throttled";
    default:
      return "not_found";
  }
}

export function lookupBatches(citations: readonly string[]): string[][] {
  const batches: string[][] = [];
  for (let start = 0; start < citations.length; start += LOOKUP_BATCH) {
    batches.push(citations.slice(start, start + LOOKUP_BATCH));
  }
  return batches;
}

export function lookupBody(batch: readonly string[]): string {
  return new URLSearchParams({ text: batch.join("\n") }).toString();
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

// One lookup answer; an unreadable one gives nothing.
export function parseLookup(body: string, origin: string): LookupResult[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map((value) => {
    const item = record(value);
    const status = typeof item.status === "number" ? item.status : 404;
    const clusters = Array.isArray(item.clusters) ? item.clusters : [];
    return {
      citation: typeof item.citation === "string" ? item.citation : "",
      normalized: texts(item.normalized_citations),
      verdict: verdictOf(status),
      matches: clusters.map((cluster) => {
        const fields = record(cluster);
        const name = [fields.case_name, fields.caseName]
          .map((candidate) => (typeof candidate === "string" ? cleanText(candidate).trim() : ""))
          .find(Boolean);
        return {
          caseName: name ?? UNNAMED_CASE,
          citation: cleanText(firstText(fields.citations)).trim(),
          url: caseAddress(fields.absolute_url, origin),
        };
      }),
    };
  });
}

// Each citation found, in order, with the first lookup result that names it
// (as written or among its normalised forms); none means not found.
export function checksFor(citations: readonly string[], results: readonly LookupResult[]): CitationCheck[] {
  return citations.map((citation) => {
    const result = results.find((r) => r.citation === citation || r.normalized.includes(citation));
    return result
      ? { citation, normalized: result.normalized, verdict: result.verdict, matches: result.matches }
      : { citation, normalized: [], verdict: "not_found", matches: [] };
  });
}

// Finds the text's citations and checks them, a batch at a time; rejects as
// the guarded request does (NeedsConnection, or the words to show).
export async function checkCitations(text: string): Promise<CitationCheck[]> {
  const citations = findCitations(text);
  if (!citations.length) return [];
  const base = await courtListenerOrigin();
  const results: LookupResult[] = [];
  for (const batch of lookupBatches(citations)) {
    const response = await guardedRequest("courtlistener_post", { url: lookupAddress(base), body: lookupBody(batch) });
    results.push(...parseLookup(response.body, base));
  }
  return checksFor(citations, results);
}
