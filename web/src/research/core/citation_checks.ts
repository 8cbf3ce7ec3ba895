// Checking an answer's citations against CourtListener's citation lookup:
// the requests, the lookup's answer, and the verdict for each citation.
import { findCitations } from "./citations";
import { caseAddress, citationText, cleanText, record } from "./clean_text";
import {
  courtListenerOrigin,
  guardedRequest,
  lookupAddress,
  NeedsConnection,
  RATE_LIMITED,
  RateLimited,
  type RelayResponse,
} from "./courtlistener";
import { UNNAMED_CASE } from "./opinions";
import { holdsAccountData } from "../../shell/held_data";
import { takeTicket } from "../../shell/work_ticket";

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

// The lookup takes at most this many citations in one request ("The API
// will look up at most 250 citations in any single request").
export const LOOKUP_BATCH = 250;
// "it is throttled to 60 valid citations per minute. If you are below this
// throttle, you will be able to send a request to the API. If a request
// pushes you beyond this throttle, further requests will be denied."
export const CITATIONS_PER_MINUTE = 60;
export const LOOKUP_WINDOW_MS = 60_000;
// A refusal asking for a longer wait than this ends the check (the hourly
// or daily allowance is spent); a shorter one is waited out.
export const LONGEST_WAIT_MS = 5 * 60_000;
// How often one batch may be refused before the check gives up on it.
const TRIES_PER_BATCH = 4;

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

// A cluster's citation that names the one looked up (it may have parallel
// ones in other reporters), or else its first.
function matchCitation(value: unknown, wanted: readonly string[]): string {
  const all = (Array.isArray(value) ? value : [value]).map((item) => cleanText(citationText(item)).trim());
  return all.find((text) => text && wanted.includes(text)) ?? all.find(Boolean) ?? "";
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
    const citation = typeof item.citation === "string" ? item.citation : "";
    const normalized = texts(item.normalized_citations);
    return {
      citation,
      normalized,
      verdict: verdictOf(status),
      matches: clusters.map((cluster) => {
        const fields = record(cluster);
        const name = [fields.case_name, fields.caseName]
          .map((candidate) => (typeof candidate === "string" ? cleanText(candidate).trim() : ""))
          .find(Boolean);
        return {
          caseName: name ?? UNNAMED_CASE,
          citation: matchCitation(fields.citations, [citation, ...normalized]),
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

// Lookups this page sent in the last minute, shared by every check so two
// answers checked at once still keep to the limit together, and when the
// service last said asking again is allowed: a check on another thread
// waits for that too rather than being refused in its turn.
const sent: { count: number; at: number }[] = [];
let refusedUntil = 0;
let lane: Promise<unknown> = Promise.resolve();

// Both count the account's own CourtListener key; the next account's key
// has its own.
holdsAccountData({
  name: "citation lookups sent in the last minute",
  owner: "research/core/citation_checks.ts",
  heldFor: "account",
  forget: () => {
    sent.length = 0;
    refusedUntil = 0;
  },
});

// When a lookup may go out: at once while the last minute holds fewer than
// the limit, else when enough of it has left the window.
export function nextSendTime(history: readonly { count: number; at: number }[], now: number): number {
  const recent = history.filter((entry) => entry.at > now - LOOKUP_WINDOW_MS).sort((a, b) => a.at - b.at);
  let total = recent.reduce((sum, entry) => sum + entry.count, 0);
  for (const entry of recent) {
    if (total < CITATIONS_PER_MINUTE) break;
    total -= entry.count;
    if (total < CITATIONS_PER_MINUTE) return entry.at + LOOKUP_WINDOW_MS;
  }
  return now;
}

// Ends early when the account's time does, so a wait of the last account's
// never holds up the next one's lookups.
function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((done) => {
    if (signal.aborted) return done();
    const finish = () => {
      clearTimeout(timer);
      signal.removeEventListener("abort", finish);
      done();
    };
    const timer = setTimeout(finish, Math.max(0, ms));
    signal.addEventListener("abort", finish);
  });
}

// When asking again is allowed after a refusal. A time that is not ahead of
// this computer's clock (the two clocks differ, or none was named) is no
// reason to ask again at once, which the service would refuse as well.
function askAgainAt(refusal: RateLimited, now: number): number {
  return refusal.until !== null && refusal.until > now ? refusal.until : now + LOOKUP_WINDOW_MS;
}

// One lookup at a time from this page, each when the limit allows; null
// when nobody wants it any more by then.
function pacedLookup(url: string, batch: readonly string[], wanted: () => boolean): Promise<RelayResponse | null> {
  const time = takeTicket();
  const run = lane.then(async () => {
    await pause(Math.max(nextSendTime(sent, Date.now()), refusedUntil) - Date.now(), time.signal);
    if (!wanted() || !time.isCurrent()) return null;
    const entry = { count: batch.length, at: Date.now() };
    sent.push(entry);
    while (sent.length && (sent[0]?.at ?? 0) <= Date.now() - LOOKUP_WINDOW_MS) sent.shift();
    try {
      return await guardedRequest("courtlistener_post", { url, body: lookupBody(batch) });
    } catch (error) {
      // A refused lookup counted nothing. A short wait holds every check's
      // next lookup; a long one is each check's own to report.
      if (error instanceof RateLimited && time.isCurrent()) {
        const at = sent.indexOf(entry);
        if (at >= 0) sent.splice(at, 1);
        const until = askAgainAt(error, Date.now());
        if (until - Date.now() <= LONGEST_WAIT_MS) refusedUntil = Math.max(refusedUntil, until);
      }
      throw error;
    }
  });
  lane = run.catch(() => undefined);
  return run;
}

export interface CheckProgress {
  done: number;
  total: number;
  // The citations with a verdict so far, in the text's order.
  checks: CitationCheck[];
}

export interface CheckOptions {
  // Verdicts this thread already has: those citations are not asked again.
  known?: ReadonlyMap<string, CitationCheck>;
  onProgress?: (progress: CheckProgress) => void;
  // False once nobody waits for the result (the account's time ended).
  stillWanted?: () => boolean;
}

export interface CheckOutcome {
  checks: CitationCheck[];
  // Why the check ended before every citation had a verdict, or null.
  stoppedBy: string | null;
}

// Finds the text's citations and checks those without a verdict, a batch at
// a time, paced to the lookup's limit; a refusal with a short wait is waited
// out. Rejects with NeedsConnection (a key refused halfway included) whenever
// it comes, the verdicts so far already given to `onProgress`; with the
// words to show only when nothing was checked. Otherwise the check ends with
// what it has, the rest "throttled" after a refusal.
export async function checkCitations(text: string, options: CheckOptions = {}): Promise<CheckOutcome> {
  const citations = findCitations(text);
  const wanted = options.stillWanted ?? (() => true);
  const verdicts = new Map<string, CitationCheck>();
  for (const citation of citations) {
    const known = options.known?.get(citation);
    if (known && known.verdict !== "throttled") verdicts.set(citation, { ...known, citation });
  }
  const inOrder = () => citations.flatMap((citation) => verdicts.get(citation) ?? []);
  const outcome = (stoppedBy: string | null): CheckOutcome => ({ checks: inOrder(), stoppedBy });
  let queue = citations.filter((citation) => !verdicts.has(citation));
  if (!queue.length) return outcome(null);
  const base = await courtListenerOrigin();
  const progress = () => options.onProgress?.({ done: verdicts.size, total: citations.length, checks: inOrder() });
  // After a refusal the check ends, the citations not asked about yet
  // marked so, for the button to ask about later.
  const leftUnchecked = (rest: readonly string[]) => {
    for (const citation of rest)
      verdicts.set(citation, { citation, normalized: [], verdict: "throttled", matches: [] });
  };
  let refusals = 0;
  while (queue.length) {
    if (!wanted()) return outcome(null);
    const batch = queue.slice(0, LOOKUP_BATCH);
    let results: LookupResult[];
    try {
      const response = await pacedLookup(lookupAddress(base), batch, wanted);
      if (!response) return outcome(null);
      results = parseLookup(response.body, base);
    } catch (error) {
      if (!wanted()) return outcome(null);
      // The next lookup waits for the time the refusal named (the pacing
      // holds it), so one too long to wait for here ends the check.
      if (
        error instanceof RateLimited &&
        askAgainAt(error, Date.now()) - Date.now() <= LONGEST_WAIT_MS &&
        refusals < TRIES_PER_BATCH - 1
      ) {
        refusals += 1;
        continue;
      }
      if (!verdicts.size || error instanceof NeedsConnection) throw error;
      const message = error instanceof Error ? error.message : String(error);
      if (error instanceof RateLimited) leftUnchecked(queue);
      return outcome(message);
    }
    const checked = checksFor(batch, results);
    // Entries past the lookup's own per-request limit come back 429: they
    // were read but not looked up, so they go again in the next batch.
    const again = checked.filter((check) => check.verdict === "throttled").map((check) => check.citation);
    for (const check of checked) if (check.verdict !== "throttled") verdicts.set(check.citation, check);
    // A batch that brought no verdict counts as a refusal: a service that
    // never looks anything up must not be asked forever.
    if (again.length < batch.length) refusals = 0;
    else {
      refusals += 1;
      if (refusals >= TRIES_PER_BATCH) {
        for (const check of checked) verdicts.set(check.citation, check);
        leftUnchecked(queue.slice(batch.length));
        return outcome(RATE_LIMITED);
      }
    }
    queue = [...again, ...queue.slice(batch.length)];
    progress();
  }
  return outcome(null);
}
