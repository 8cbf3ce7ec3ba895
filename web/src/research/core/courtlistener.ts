// Every request to CourtListener, through the host's relay, which adds the
// user's access key (the page never holds it): the addresses, whether this
// account is connected, and the one guard that turns statuses into words.
import { call, type RelayedResponse } from "../../platform/commands";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";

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

export function searchAddress(base: string, words: string, court = ""): string {
  const query = new URLSearchParams({ q: words.trim(), type: "o", order_by: "score desc" });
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

export function rateLimitText(body: string, now: number): string {
  let until = Number.NaN;
  try {
    const waitUntil = (JSON.parse(body) as { wait_until?: unknown } | null)?.wait_until;
    if (typeof waitUntil === "string") until = Date.parse(waitUntil);
  } catch {
    // No time to name.
  }
  const seconds = Math.ceil((until - now) / 1000);
  if (!(seconds > 0)) return "CourtListener's rate limit was reached. Please wait a moment and try again.";
  return `CourtListener's rate limit was reached. Try again in about ${seconds} ${seconds === 1 ? "second" : "seconds"}.`;
}

// The message for a status, or null when it is a success.
export function statusText(response: RelayResponse, now: number): string | null {
  const { status, body } = response;
  if (status === 429) return rateLimitText(body, now);
  if (status === 401 || status === 403) return KEY_REFUSED;
  if (status < 200 || status > 299) return `CourtListener answered with status ${status}. Try again in a moment.`;
  return null;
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
  const failure = statusText(response, Date.now());
  if (failure !== null) throw new Error(failure);
  return response;
}
