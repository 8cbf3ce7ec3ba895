// Every request to CourtListener, through the host's relay, which adds the
// user's access key (the page never holds it): the addresses, whether this
// account is connected, and the one guard that turns statuses into words.
import { call, type RelayedResponse } from "../../platform/commands";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { cleanText, record, shortened } from "./clean_text";

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

// Where the relay is pointed when the host cannot say (outside the app).
const DEFAULT_ORIGIN = "https://www.courtlistener.com";

let origin: Promise<string> | null = null;

// The relay admits only its own origin, which tests point at a stand-in, so
// the page asks the host once which one that is.
export function courtListenerOrigin(): Promise<string> {
  origin ??= call("get_courtlistener_origin").then(
    (answer) => (typeof answer === "string" && /^https?:\/\/[^/]+$/.test(answer) ? answer : DEFAULT_ORIGIN),
    () => DEFAULT_ORIGIN,
  );
  return origin;
}

// Snippets are the opinion's opening unless highlighting is asked for; with
// it they are the passage the words matched.
export function searchAddress(base: string, words: string, court = ""): string {
  const query = new URLSearchParams({ q: words.trim(), type: "o", order_by: "score desc", highlight: "on" });
  if (court.trim()) query.set("court", court.trim());
  return `${base}/api/rest/v4/search/?${query.toString()}`;
}

export const lookupAddress = (base: string) => `${base}/api/rest/v4/citation-lookup/`;
export const signUpPage = (base: string) => `${base}/register/`;
export const keyPage = (base: string) => `${base}/profile/api-token/`;

// Whether a key is stored, asked once in the account's time here and kept
// until connecting or disconnecting changes it. The key belongs to the
// account: sign-out clears it, so every new time here (even the same
// account's, after signing out) asks afresh.
let known: { time: WorkTicket; connected: boolean } | null = null;

export async function isConnected(): Promise<boolean> {
  if (known?.time.isCurrent()) return known.connected;
  const time = takeTicket();
  const status = await call("get_courtlistener_status").catch(() => null);
  const connected = status?.has_token === true;
  if (time.isCurrent()) known = { time, connected };
  return connected;
}

// Moves on whenever the stored key may change (a key being connected, the
// connection set either way): a refusal is the stored key's only if nothing
// moved while the request was out.
let keyChanges = 0;

export function keyChanging(): void {
  keyChanges += 1;
}

export function setConnected(connected: boolean): void {
  keyChanging();
  known = { time: takeTicket(), connected };
  refused = null;
}

// Said in the connect sheet, which a refusal opens: the access key the
// account page would lead to sits in a part of that page nobody can open.
export const KEY_REFUSED =
  "CourtListener didn't accept your access key. Copy a new one from your key page and paste it here.";

// When CourtListener refused the stored key in this account's time here:
// until a key is connected again, every search and check leads to the
// connect sheet rather than quietly elsewhere.
let refused: WorkTicket | null = null;

export function keyRefused(): boolean {
  return refused?.isCurrent() === true;
}

// Raised instead of a message when there is no connection: the caller
// offers one (the connect sheet, the Scholar sheet).
export class NeedsConnection extends Error {
  constructor() {
    super("needs a CourtListener connection");
  }
}

// CourtListener refused the key (revoked, rotated, mistyped): the
// connection has ended, and the caller offers the connect sheet.
export class KeyRefused extends NeedsConnection {
  constructor() {
    super();
    this.message = KEY_REFUSED;
  }
}

export type RelayResponse = RelayedResponse;

// The host's own failures, in the page's words.
export function relayFailureText(text: string): string {
  if (/no courtlistener token/i.test(text)) return "Connect CourtListener first.";
  if (/reach courtlistener/i.test(text)) return "Couldn't reach CourtListener. Check your connection and try again.";
  return text;
}

// CourtListener's throttles answer in two shapes: the citation count's
// names the time (`wait_until`, ISO 8601); the per-user rate's says it in
// its `detail` ("… Expected available in 42 seconds.") and in Retry-After.
// The time asking again is allowed, in ms since the epoch, or null.
export function retryTime(response: RelayResponse, now: number): number | null {
  const body = record(parseJson(response.body));
  if (typeof body.wait_until === "string") {
    // Python writes microseconds; a date parser need not read more than ms.
    const until = Date.parse(body.wait_until.replace(/(\.\d{3})\d+/, "$1"));
    if (Number.isFinite(until)) return until;
  }
  const header = response.retry_after?.trim() ?? "";
  if (/^\d+$/.test(header)) return secondsFrom(now, header);
  if (header) {
    const date = Date.parse(header);
    if (Number.isFinite(date)) return date;
  }
  const detail = typeof body.detail === "string" ? body.detail : "";
  const expected = detail.match(/Expected available in (\d+) seconds?/);
  return expected ? secondsFrom(now, expected[1] ?? "") : null;
}

// A number of seconds too large to be one names no time at all.
function secondsFrom(now: number, seconds: string): number | null {
  const until = now + Number(seconds) * 1000;
  return Number.isFinite(until) ? until : null;
}

// A wait in the unit a person would use: seconds up to a minute and a half,
// then minutes up to an hour and a half, then hours up to two days, then
// days (an answer may name any time at all).
export function waitWords(ms: number): string {
  const seconds = Math.ceil(ms / 1000);
  if (seconds <= 90) return `${seconds} ${seconds === 1 ? "second" : "seconds"}`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes <= 90) return `${minutes} minutes`;
  const hours = Math.ceil(minutes / 60);
  if (hours <= 48) return `${hours} hours`;
  return `${Math.ceil(hours / 24)} days`;
}

const PERIOD_WORDS: Record<string, [string, string]> = {
  day: ["daily", "a day"],
  hour: ["hourly", "an hour"],
};

// A refusal that names no time to wait for.
export const RATE_LIMITED = "CourtListener's rate limit was reached. Please wait a moment and try again.";

export function rateLimitText(response: RelayResponse, now: number): string {
  const until = retryTime(response, now);
  const wait = until === null ? 0 : until - now;
  const detail = record(parseJson(response.body)).detail;
  // "Rate limit exceeded: 125/day." names the quota that ran out; the daily
  // and hourly ones last long enough that the user should know which.
  const quota = (typeof detail === "string" ? detail : "").match(/Rate limit exceeded: (\d+)\/(day|hour)/);
  const period = quota ? PERIOD_WORDS[quota[2] as string] : undefined;
  if (quota && period) {
    const used = `You've used your CourtListener account's ${period[0]} allowance (${quota[1]} requests ${period[1]}).`;
    return wait > 0 ? `${used} Try again in about ${waitWords(wait)}.` : `${used} Try again later.`;
  }
  if (!(wait > 0)) return RATE_LIMITED;
  return `CourtListener's rate limit was reached. Try again in about ${waitWords(wait)}.`;
}

// What the service said was wrong with a request (its `detail`), as plain
// words of reasonable length; empty when it said nothing readable.
function detailOf(body: string): string {
  const detail = record(parseJson(body)).detail;
  return shortened(typeof detail === "string" ? cleanText(detail).replace(/\s+/g, " ").trim() : "", 200);
}

// The message for a status, or null when it is a success.
export function statusText(response: RelayResponse, now: number): string | null {
  const { status, body } = response;
  if (status === 429) return rateLimitText(response, now);
  if (status === 401 || status === 403) return KEY_REFUSED;
  // A 400 is about the words (unbalanced quotes, an unknown operator):
  // asking again unchanged cannot help.
  if (status === 400) {
    const detail = detailOf(body);
    return detail
      ? `CourtListener couldn't read that search: “${detail}” Change the words and try again.`
      : "CourtListener couldn't read that search. Change the words and try again.";
  }
  if (status < 200 || status > 299) return `CourtListener answered with status ${status}. Try again in a moment.`;
  return null;
}

// A refusal for sending too much too soon, with the time asking again is
// allowed (null when CourtListener did not say).
export class RateLimited extends Error {
  constructor(
    message: string,
    readonly until: number | null,
  ) {
    super(message);
    this.name = "RateLimited";
  }
}

function asText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// One CourtListener request: refused with NeedsConnection when no key is
// stored, else rejected with the words to show, or resolved on success.
export async function guardedRequest(
  ...request: ["courtlistener_get", { url: string }] | ["courtlistener_post", { url: string; body: string }]
): Promise<RelayResponse> {
  if (!(await isConnected())) throw keyRefused() ? new KeyRefused() : new NeedsConnection();
  const time = takeTicket();
  const changes = keyChanges;
  let response: RelayResponse;
  try {
    response =
      request[0] === "courtlistener_get" ? await call(request[0], request[1]) : await call(request[0], request[1]);
  } catch (error) {
    throw new Error(relayFailureText(asText(error)));
  }
  // A refused key connects nothing: it is removed, so neither this page nor
  // the next start calls the account connected, and every later search or
  // check (automatic ones included) stops failing on it.
  if ((response.status === 401 || response.status === 403) && time.isCurrent()) {
    // Sent with a key the user has since replaced: the new one is asked.
    if (keyChanges !== changes) return guardedRequest(...request);
    await call("clear_courtlistener_token").catch(() => {});
    if (time.isCurrent()) {
      setConnected(false);
      refused = time;
    }
    throw new KeyRefused();
  }
  const now = Date.now();
  const failure = statusText(response, now);
  if (failure !== null) {
    throw response.status === 429 ? new RateLimited(failure, retryTime(response, now)) : new Error(failure);
  }
  return response;
}
