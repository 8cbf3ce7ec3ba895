// @vitest-environment jsdom
// CourtListener as it really answers, through the page's research core: one
// row per shape its documentation and its published server source give
// (each quoting what it follows), and a long answer's citation check under
// the lookup's own throttle, played by a host that counts citations as the
// service does while the page's clock is faked.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { threads, type Thread } from "../../src/matters/threads";
import { checkCitations, nextSendTime, parseLookup } from "../../src/research/core/citation_checks";
import { guardedRequest, searchAddress } from "../../src/research/core/courtlistener";
import { opinionsMarkup, parseOpinions } from "../../src/research/core/opinions";
import {
  CHECK_KEY_REFUSED,
  checkAnswerCitations,
  renderCitationArea,
} from "../../src/research/screen/answer_citations";
import { forgetHeld } from "../../src/shell/held_data";
import { showScreen } from "../../src/shell/screens";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

const ORIGIN = "http://127.0.0.1:9";
const NOW = Date.parse("2026-03-02T10:00:00.000Z");
const MINUTE = 60_000;

let host: FakeHost;
let account = 0;

beforeAll(() => {
  loadPage();
  host = installFakeHost();
});

beforeEach(() => {
  account += 1;
  setCurrentAccount(`user-${account}`);
  host.posted.length = 0;
  host.held.clear();
  delete host.respond;
  host.answers = {
    get_courtlistener_status: [true, { has_token: true }],
    get_courtlistener_origin: [true, ORIGIN],
  };
  threads.list = [];
  threads.current = null;
  document.getElementById("answer-error")!.textContent = "";
  showScreen("answer-screen");
});

afterEach(() => {
  vi.useRealTimers();
});

const relayed = (status: number, body: unknown, retryAfter?: string) => ({
  status,
  body: typeof body === "string" ? body : JSON.stringify(body),
  ...(retryAfter === undefined ? {} : { retry_after: retryAfter }),
});

async function guardedWords(reply: ReturnType<typeof relayed>): Promise<string> {
  host.answers.courtlistener_get = [true, reply];
  return guardedRequest("courtlistener_get", { url: searchAddress(ORIGIN, "x") }).then(
    () => "",
    (error: unknown) => (error as Error).message,
  );
}

describe("CourtListener's refusals, as the page words them", () => {
  it.each([
    {
      shape: "the per-user throttle, with Retry-After",
      documented:
        'Django REST framework\'s Throttled: "Request was throttled. Rate limit exceeded: 5/min. Expected available in 42 seconds." and Retry-After: 42',
      reply: relayed(
        429,
        { detail: "Request was throttled. Rate limit exceeded: 5/min. Expected available in 42 seconds." },
        "42",
      ),
      shown: "CourtListener's rate limit was reached. Try again in about 42 seconds.",
    },
    {
      shape: "the per-user throttle, its wait only in the detail",
      documented: 'extra_detail_plural = "Expected available in {wait} seconds."',
      reply: relayed(429, { detail: "Request was throttled. Expected available in 150 seconds." }),
      shown: "CourtListener's rate limit was reached. Try again in about 3 minutes.",
    },
    {
      shape: "the hourly allowance spent",
      documented: 'cl/settings/third_party/rest_framework.py: "user": ["5/min", "50/hour", "125/day"]',
      reply: relayed(
        429,
        { detail: "Request was throttled. Rate limit exceeded: 50/hour. Expected available in 1500 seconds." },
        "1500",
      ),
      shown:
        "You've used your CourtListener account's hourly allowance (50 requests an hour). Try again in about 25 minutes.",
    },
    {
      shape: "the daily allowance spent",
      documented: 'cl/settings/third_party/rest_framework.py: "user": ["5/min", "50/hour", "125/day"]',
      reply: relayed(
        429,
        { detail: "Request was throttled. Rate limit exceeded: 125/day. Expected available in 32400 seconds." },
        "32400",
      ),
      shown:
        "You've used your CourtListener account's daily allowance (125 requests a day). Try again in about 9 hours.",
    },
    {
      shape: "the citation count's throttle",
      documented:
        '"The JSON object will contain a wait_until key that uses an ISO-8601 datetime" (written by Python\'s isoformat)',
      reply: relayed(429, {
        error_message: "Too many requests (allowed rate: 60/min).",
        wait_until: "2026-03-02T10:04:10.123456+00:00",
      }),
      shown: "CourtListener's rate limit was reached. Try again in about 5 minutes.",
    },
    {
      shape: "Retry-After as an HTTP date",
      documented: 'RFC 9110: Retry-After = HTTP-date / delay-seconds, e.g. "Fri, 31 Dec 1999 23:59:59 GMT"',
      reply: relayed(429, { detail: "Request was throttled." }, "Mon, 02 Mar 2026 10:02:00 GMT"),
      shown: "CourtListener's rate limit was reached. Try again in about 2 minutes.",
    },
    {
      shape: "a wait_until that is no time, with Retry-After beside it",
      documented: "any answer",
      reply: relayed(429, { wait_until: "soon" }, "20"),
      shown: "CourtListener's rate limit was reached. Try again in about 20 seconds.",
    },
    {
      shape: "a Retry-After too long to be a number",
      documented: "any answer",
      reply: relayed(429, { detail: "Request was throttled." }, "9".repeat(400)),
      shown: "CourtListener's rate limit was reached. Please wait a moment and try again.",
    },
    {
      shape: "a detail's wait too long to be a number",
      documented: "any answer",
      reply: relayed(429, { detail: `Request was throttled. Expected available in ${"9".repeat(400)} seconds.` }),
      shown: "CourtListener's rate limit was reached. Please wait a moment and try again.",
    },
    {
      shape: "a wait_until already past",
      documented: "clocks differ",
      reply: relayed(429, { wait_until: "2026-03-02T09:59:00.000000+00:00" }),
      shown: "CourtListener's rate limit was reached. Please wait a moment and try again.",
    },
    {
      shape: "a throttle that names no time",
      documented: 'Throttled without a wait: "Request was throttled."',
      reply: relayed(429, { detail: "Request was throttled." }),
      shown: "CourtListener's rate limit was reached. Please wait a moment and try again.",
    },
    {
      shape: "a query the search cannot read",
      documented: 'cl/search/exception.py: UnbalancedQuotesQuery, "The query contains unbalanced quotes."',
      reply: relayed(400, { detail: "The query contains unbalanced quotes." }),
      shown:
        "CourtListener couldn't read that search: “The query contains unbalanced quotes.” Change the words and try again.",
    },
    {
      shape: "a 400 without a readable detail",
      documented: "any other 400",
      reply: relayed(400, "<html>Bad Request</html>"),
      shown: "CourtListener couldn't read that search. Change the words and try again.",
    },
    {
      shape: "a detail that is hostile text",
      documented: "any detail: markup, control and direction characters, any length",
      reply: relayed(400, { detail: `Bad\u0000 query\u202e <b>here</b> ${"x".repeat(10_000)}` }),
      shown: `CourtListener couldn't read that search: “${`Bad query here ${"x".repeat(10_000)}`.slice(0, 197)}…” Change the words and try again.`,
    },
    {
      shape: "a long detail cut beside a character outside the basic plane",
      documented: "any detail",
      reply: relayed(400, { detail: `${"a".repeat(196)}${"😀".repeat(5)}` }),
      shown: `CourtListener couldn't read that search: “${"a".repeat(196)}😀…” Change the words and try again.`,
    },
  ])("$shape", async ({ reply, shown }) => {
    vi.useFakeTimers({ toFake: ["Date"], now: NOW });
    expect(await guardedWords(reply)).toBe(shown);
  });
});

describe("CourtListener's answers, as the page reads them", () => {
  it("asks the search for highlighted snippets", () => {
    // "results are not highlighted by default. To enable highlighting,
    // include highlight=on in your request."
    expect(new URL(searchAddress(ORIGIN, "perfect hand")).searchParams.get("highlight")).toBe("on");
  });

  it("shows the passage the search matched, its marked words marked", () => {
    // Search v4, type=o: the text is in `opinions[].snippet`, which "uses the
    // HTML5 <mark> element to identify up to five matches".
    const body = JSON.stringify({
      results: [
        {
          caseName: "Hawkins v. McGee",
          citation: ["84 N.H. 114", "146 A. 641"],
          absolute_url: "/opinion/3566541/hawkins-v-mcgee/",
          opinions: [{ snippet: "…warranty of a <mark>perfect hand</mark> is the difference…", type: "lead-opinion" }],
        },
      ],
    });
    const [opinion] = parseOpinions(body, ORIGIN);
    expect(opinion?.snippet).toBe("…warranty of a perfect hand is the difference…");
    const list = document.createElement("ul");
    list.innerHTML = opinionsMarkup(opinion ? [opinion] : []).html;
    expect(list.querySelector(".op-snip")?.textContent).toBe("“…warranty of a perfect hand is the difference…”");
    expect([...list.querySelectorAll(".op-snip mark")].map((mark) => mark.textContent)).toEqual(["perfect hand"]);
  });

  it("marks only words, never markup a hostile snippet carries", () => {
    const body = JSON.stringify({
      results: [{ opinions: [{ snippet: "a <mark><img src=x onerror=alert(1)>held</mark> b" }] }],
    });
    const list = document.createElement("ul");
    list.innerHTML = opinionsMarkup(parseOpinions(body, ORIGIN)).html;
    expect(list.querySelector("img")).toBeNull();
    expect(list.querySelector(".op-snip mark")?.textContent).toBe("held");
  });

  it("shows markup written as entities inside a mark as text, marked", () => {
    const body = JSON.stringify({
      results: [{ opinions: [{ snippet: "a <mark>&lt;img src=x onerror=alert(1)&gt;</mark> b" }] }],
    });
    const list = document.createElement("ul");
    list.innerHTML = opinionsMarkup(parseOpinions(body, ORIGIN)).html;
    expect(list.querySelector("img")).toBeNull();
    expect(list.querySelector(".op-snip mark")?.textContent).toBe("<img src=x onerror=alert(1)>");
  });

  it("marks the words the service marked, not the same letters inside other words", () => {
    // cl/search/constants.py: SEARCH_HL_TAG = "mark"; Elasticsearch marks the
    // terms the query matched, whole words, wherever they stand in the passage.
    const body = JSON.stringify({
      results: [
        { opinions: [{ snippet: "the <mark>act</mark> of the contract, and each Act after the <mark>act</mark>" }] },
      ],
    });
    const list = document.createElement("ul");
    list.innerHTML = opinionsMarkup(parseOpinions(body, ORIGIN)).html;
    expect(list.querySelector(".op-snip")?.textContent).toBe("“…the act of the contract, and each Act after the act…”");
    expect([...list.querySelectorAll(".op-snip mark")].map((mark) => mark.textContent)).toEqual(["act", "act"]);
  });

  it.each([
    {
      shape: "match citations as objects, written as the service writes them",
      documented:
        'Ambiguous Citation example: "citations": [{"volume": 1, "reporter": "Handy", "page": "150", "type": 2}]',
      entry: {
        citation: "410 U.S. 113",
        normalized_citations: ["410 U.S. 113"],
        status: 200,
        clusters: [
          {
            case_name: "Roe v. Wade",
            citations: [
              { volume: 93, reporter: "S. Ct.", page: "705", type: 1 },
              { volume: 410, reporter: "U.S.", page: "113", type: 1 },
            ],
            absolute_url: "/opinion/108713/roe-v-wade/",
          },
        ],
      },
      verdict: "resolved",
      matches: [["Roe v. Wade", "410 U.S. 113"]],
    },
    {
      shape: "two decisions on one page",
      documented: '300 (Multiple Choices) — "it matched more than one item in CourtListener"',
      entry: {
        citation: "1 H. 150",
        normalized_citations: ["1 Handy 150", "1 Haw. 150", "1 Hill 150"],
        status: 300,
        clusters: [
          {
            case_name: "Louis v. Steamboat Buckeye",
            citations: [{ volume: 1, reporter: "Handy", page: "150", type: 2 }],
          },
          { case_name: "Fell v. Parke", citations: [{ volume: 1, reporter: "Haw.", page: "150", type: 2 }] },
        ],
      },
      verdict: "ambiguous",
      matches: [
        ["Louis v. Steamboat Buckeye", "1 Handy 150"],
        ["Fell v. Parke", "1 Haw. 150"],
      ],
    },
    {
      shape: "a cluster with no citations, and one whose citation lacks its page",
      documented: "the lookup's clusters as the search serialises them; any field may be empty",
      entry: {
        citation: "5 U.S. 137",
        normalized_citations: ["5 U.S. 137"],
        status: 300,
        clusters: [
          { case_name: "Marbury v. Madison", citations: [] },
          {
            case_name: "Another",
            citations: [
              { volume: 5, reporter: "U.S." },
              { volume: null, page: "9" },
            ],
          },
          { citations: {} },
        ],
      },
      verdict: "ambiguous",
      matches: [
        ["Marbury v. Madison", ""],
        ["Another", ""],
        ["(unnamed case)", ""],
      ],
    },
    {
      shape: "an entry without a status",
      documented: "any answer",
      entry: { citation: "5 U.S. 137", clusters: [] },
      verdict: "not_found",
      matches: [],
    },
    {
      shape: "a reporter the service does not know",
      documented: '400 (Bad Request) — "the reporter in the citation wasn\'t in our system"',
      entry: {
        citation: "33 Umbrella 422",
        normalized_citations: [],
        status: 400,
        error_message: "Unable to find reporter with abbreviation of 'Umbrella'",
        clusters: [],
      },
      verdict: "invalid",
      matches: [],
    },
    {
      shape: "a citation not in the service",
      documented: 'Failed Lookup: "status": 404, "error_message": "Citation not found: \'1 U.S. 200\'"',
      entry: {
        citation: "1 U.S. 200",
        normalized_citations: ["1 U.S. 200"],
        status: 404,
        error_message: "Citation not found: '1 U.S. 200'",
        clusters: [],
      },
      verdict: "not_found",
      matches: [],
    },
    {
      shape: "a citation past the request's 250",
      documented: 'Throttled Citations: "status": 429, "error_message": "Too many citations requested."',
      entry: {
        citation: "576 U.S. 644",
        normalized_citations: ["576 U.S. 644"],
        status: 429,
        error_message: "Too many citations requested.",
        clusters: [],
      },
      verdict: "throttled",
      matches: [],
    },
  ])("$shape", ({ entry, verdict, matches }) => {
    const [result] = parseLookup(JSON.stringify([entry]), ORIGIN);
    expect(result?.verdict).toBe(verdict);
    expect(result?.matches.map((match) => [match.caseName, match.citation])).toEqual(matches);
  });

  it("sends a citation past the request's 250 again in the next lookup", async () => {
    vi.useFakeTimers({ now: NOW });
    const answers: unknown[][] = [
      [
        { citation: "5 U.S. 137", status: 200, clusters: [{ case_name: "Marbury v. Madison" }] },
        { citation: "576 U.S. 644", status: 429, error_message: "Too many citations requested.", clusters: [] },
      ],
      [{ citation: "576 U.S. 644", status: 200, clusters: [{ case_name: "Obergefell v. Hodges" }] }],
    ];
    host.respond = (cmd) => {
      if (cmd === "get_courtlistener_status") return { has_token: true };
      if (cmd === "get_courtlistener_origin") return ORIGIN;
      return { status: 200, body: JSON.stringify(answers.shift()) };
    };
    const checking = checkCitations("See 5 U.S. 137 and 576 U.S. 644.");
    await vi.advanceTimersByTimeAsync(MINUTE);
    const outcome = await checking;
    expect(outcome.checks.map((check) => [check.citation, check.verdict])).toEqual([
      ["5 U.S. 137", "resolved"],
      ["576 U.S. 644", "resolved"],
    ]);
    const bodies = host.posted
      .filter((call) => call.cmd === "courtlistener_post")
      .map((call) => new URLSearchParams(call.args.body as string).get("text"));
    expect(bodies).toEqual(["5 U.S. 137\n576 U.S. 644", "576 U.S. 644"]);
  });
});

describe("pacing the lookups", () => {
  it.each([
    ["nothing sent yet", [], 0],
    ["59 citations in the last minute", [{ count: 59, at: NOW - 10_000 }], 0],
    ["60 citations in the last minute", [{ count: 60, at: NOW - 10_000 }], NOW + 50_000],
    ["one oversized lookup", [{ count: 250, at: NOW - 1_000 }], NOW + 59_000],
    [
      "two lookups, the older one enough to leave",
      [
        { count: 40, at: NOW - 30_000 },
        { count: 30, at: NOW - 20_000 },
      ],
      NOW + 30_000,
    ],
    ["a lookup older than a minute", [{ count: 250, at: NOW - MINUTE }], 0],
  ])("%s", (_case, history, after) => {
    expect(nextSendTime(history, NOW)).toBe(after === 0 ? NOW : after);
  });
});

// The citation lookup as the service runs it (cl/api/utils.py,
// CitationCountRateThrottle): "throttled to 60 valid citations per minute.
// If you are below this throttle, you will be able to send a request to the
// API. If a request pushes you beyond this throttle, further requests will be
// denied"; "at most 250 citations in any single request"; and the per-user
// rate of the other APIs as well, counted per request.
function serviceWithThrottles({ perDay = Infinity, earlier = [] as { count: number; at: number }[] } = {}) {
  const lookups = [...earlier];
  const requests: number[] = [];
  const refused: string[] = [];
  host.respond = (cmd, args) => {
    if (cmd === "get_courtlistener_status") return { has_token: true };
    if (cmd === "get_courtlistener_origin") return ORIGIN;
    if (cmd !== "courtlistener_post") return null;
    const now = Date.now();
    const lines = (new URLSearchParams(args.body as string).get("text") ?? "").split("\n").filter(Boolean);
    const recent = lookups.filter((entry) => entry.at > now - MINUTE);
    if (recent.reduce((sum, entry) => sum + entry.count, 0) >= 60) {
      // The entry whose leaving brings the window under the limit; an
      // oversized one holds it for count/60 minutes.
      const newestFirst = [...recent].sort((a, b) => b.at - a.at);
      let soonest = now;
      for (let idx = newestFirst.length - 1; idx >= 0; idx -= 1) {
        const remaining = newestFirst.slice(0, idx).reduce((sum, entry) => sum + entry.count, 0);
        const entry = newestFirst[idx]!;
        if (remaining < 60 || idx === 0) {
          soonest = entry.at + Math.max(entry.count / 60, 1) * MINUTE;
          break;
        }
      }
      refused.push("citations");
      const waitUntil = new Date(soonest).toISOString().replace("Z", "000+00:00");
      return {
        status: 429,
        body: JSON.stringify({ error_message: "Too many requests (allowed rate: 60/min).", wait_until: waitUntil }),
      };
    }
    if (requests.length >= perDay) {
      refused.push("day");
      return relayed(
        429,
        { detail: "Request was throttled. Rate limit exceeded: 125/day. Expected available in 32400 seconds." },
        "32400",
      );
    }
    requests.push(now);
    lookups.push({ count: lines.length, at: now });
    return relayed(
      200,
      lines.map((citation, index) => {
        const [volume, , page] = citation.split(" ");
        return index >= 250
          ? {
              citation,
              normalized_citations: [citation],
              status: 429,
              error_message: "Too many citations requested.",
              clusters: [],
            }
          : {
              citation,
              normalized_citations: [citation],
              status: 200,
              error_message: "",
              clusters: [
                {
                  case_name: `Case ${volume}`,
                  citations: [{ volume: Number(volume), reporter: "U.S.", page, type: 1 }],
                  absolute_url: `/opinion/${volume}/case/`,
                },
              ],
            };
      }),
    );
  };
  return { refused, requests };
}

const manyCitations = (count: number) => Array.from({ length: count }, (_, i) => `${i + 1} U.S. ${i + 1}`).join("; ");

function open(thread: Thread): void {
  threads.list = [thread];
  threads.current = thread;
  renderCitationArea(thread.turns.at(-1) ?? null);
}
const rerender = () => renderCitationArea(threads.current?.turns.at(-1) ?? null);
const text = (id: string) => document.getElementById(id)?.textContent ?? "";

// The page's own record of lookups lives for the page, so each case starts
// an hour after the last.
describe("a 300-citation answer under the 60-a-minute throttle", () => {
  it("reaches a verdict for every citation, showing how far it is and keeping each batch", async () => {
    vi.useFakeTimers({ now: NOW });
    const service = serviceWithThrottles();
    const turn = turnOf({ answer: `As held in ${manyCitations(300)}.` });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: true, rerender });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(text("cite-btn")).toBe("Checking citations… 250 of 300");
    expect(turn.checks).toHaveLength(250);
    expect(document.querySelectorAll("#authorities li.auth")).toHaveLength(250);
    expect(document.querySelector("#authorities .auth-summary")?.textContent).toBe("Checked 250 of 300 so far.");
    await vi.advanceTimersByTimeAsync(MINUTE);
    await checking;
    expect(turn.checks).toHaveLength(300);
    expect(new Set(turn.checks?.map((check) => check.verdict))).toEqual(new Set(["resolved"]));
    expect(turn.checks?.[299]?.matches[0]?.citation).toBe("300 U.S. 300");
    expect(service.refused).toEqual([]);
    expect(service.requests).toHaveLength(2);
    expect(document.getElementById("cite-btn")?.hidden).toBe(true);
    expect(text("authorities")).toContain("All 300 cited cases were found.");
  });

  it("waits out the lookup's refusal when the last minute was already spent elsewhere", async () => {
    const start = NOW + 60 * MINUTE;
    vi.useFakeTimers({ now: start });
    // Another computer on the same account looked up 250 citations a second ago.
    const service = serviceWithThrottles({ earlier: [{ count: 250, at: start - 1_000 }] });
    const turn = turnOf({ answer: `See ${manyCitations(300)}.` });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(10 * MINUTE);
    await checking;
    expect(service.refused).toEqual(["citations"]);
    expect(turn.checks?.filter((check) => check.verdict === "resolved")).toHaveLength(300);
    expect(text("answer-error")).toBe("");
  });

  it("keeps what was checked when the daily allowance runs out, the rest left to check later", async () => {
    vi.useFakeTimers({ now: NOW + 120 * MINUTE });
    serviceWithThrottles({ perDay: 1 });
    const turn = turnOf({ answer: `See ${manyCitations(300)}.` });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(2 * MINUTE);
    await checking;
    expect(turn.checks?.filter((check) => check.verdict === "resolved")).toHaveLength(250);
    expect(turn.checks?.filter((check) => check.verdict === "throttled")).toHaveLength(50);
    expect(text("answer-error")).toBe(
      "You've used your CourtListener account's daily allowance (125 requests a day). Try again in about 9 hours.",
    );
    expect(document.getElementById("cite-btn")?.hidden).toBe(false);
    expect(text("cite-btn")).toBe("Check the cited cases");
    expect(text("authorities")).toContain("50 of 300 need a closer look.");

    // Pressed again the next day, the check asks only about the 50 left.
    serviceWithThrottles();
    host.posted.length = 0;
    const again = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(2 * MINUTE);
    await again;
    const sent = host.posted.filter((call) => call.cmd === "courtlistener_post");
    expect(sent.map((call) => new URLSearchParams(call.args.body as string).get("text")?.split("\n").length)).toEqual([
      50,
    ]);
    expect(turn.checks?.filter((check) => check.verdict === "resolved")).toHaveLength(300);
    expect(document.getElementById("cite-btn")?.hidden).toBe(true);
  });

  it("sends nothing more once the account's time ends during a wait", async () => {
    vi.useFakeTimers({ now: NOW + 180 * MINUTE });
    serviceWithThrottles();
    const turn = turnOf({ answer: `See ${manyCitations(300)}.` });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(turn.checks).toHaveLength(250);
    setCurrentAccount(null);
    await vi.advanceTimersByTimeAsync(2 * MINUTE);
    await checking;
    expect(host.posted.filter((call) => call.cmd === "courtlistener_post")).toHaveLength(1);
    expect(turn.checks).toHaveLength(250);
  });

  it("keeps two answers checked at once within the limit together", async () => {
    vi.useFakeTimers({ now: NOW + 240 * MINUTE });
    const service = serviceWithThrottles();
    const first = threadOf({ id: 1, turns: [turnOf({ answer: `See ${manyCitations(200)}.` })] });
    const second = threadOf({
      id: 2,
      turns: [turnOf({ answer: `See ${Array.from({ length: 200 }, (_, i) => `${i + 1} F.3d ${i + 1}`).join("; ")}.` })],
    });
    threads.list = [first, second];
    threads.current = first;
    const checks = [first, second].map((thread) =>
      checkAnswerCitations(thread, thread.turns[0]!, { automatic: true, rerender }),
    );
    await vi.advanceTimersByTimeAsync(3 * MINUTE);
    await Promise.all(checks);
    expect(service.refused).toEqual([]);
    expect(first.turns[0]?.checks).toHaveLength(200);
    expect(second.turns[0]?.checks).toHaveLength(200);
  });

  it.each([
    [
      "refuses every lookup with a time already past",
      () => ({
        status: 429,
        body: JSON.stringify({
          error_message: "Too many requests (allowed rate: 60/min).",
          wait_until: "2000-01-01T00:00:00+00:00",
        }),
      }),
    ],
    [
      "answers every citation as past the request's limit",
      (text: string) => ({
        status: 200,
        body: JSON.stringify(
          text
            .split("\n")
            .map((citation) => ({ citation, status: 429, error_message: "Too many citations requested." })),
        ),
      }),
    ],
  ])("ends, rather than asking forever, when CourtListener %s", async (_case, answer) => {
    vi.useFakeTimers({ now: NOW + 300 * MINUTE });
    let asked = 0;
    host.respond = (cmd, args) => {
      if (cmd === "get_courtlistener_status") return { has_token: true };
      if (cmd === "get_courtlistener_origin") return ORIGIN;
      asked += 1;
      return answer(new URLSearchParams(args.body as string).get("text") ?? "");
    };
    const turn = turnOf({ answer: "See 5 U.S. 137." });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(30 * MINUTE);
    await checking;
    expect(asked).toBeLessThanOrEqual(4);
    expect(text("answer-error")).toBe("CourtListener's rate limit was reached. Please wait a moment and try again.");
    expect(document.getElementById("cite-btn")?.hidden).toBe(false);
    expect((document.getElementById("cite-btn") as HTMLButtonElement).disabled).toBe(false);
  });
});

// The states between the cases above: a refusal another check is waiting
// out, a key refused halfway, another account, a clock that differs from
// the service's.
describe("a paced check between its cases", () => {
  it("sends no lookup from another thread while a refusal is being waited out", async () => {
    const start = NOW + 360 * MINUTE;
    vi.useFakeTimers({ now: start });
    // Another computer on the same account looked up 250 citations a second ago.
    const service = serviceWithThrottles({ earlier: [{ count: 250, at: start - 1_000 }] });
    const first = threadOf({ id: 1, turns: [turnOf({ answer: `See ${manyCitations(30)}.` })] });
    const second = threadOf({
      id: 2,
      turns: [turnOf({ answer: `See ${Array.from({ length: 20 }, (_, i) => `${i + 1} F.3d ${i + 1}`).join("; ")}.` })],
    });
    threads.list = [first, second];
    threads.current = first;
    const checking = checkAnswerCitations(first, first.turns[0]!, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(service.refused).toEqual(["citations"]);
    threads.current = second;
    const other = checkAnswerCitations(second, second.turns[0]!, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(10 * MINUTE);
    await Promise.all([checking, other]);
    expect(service.refused).toEqual(["citations"]);
    expect(first.turns[0]?.checks?.filter((check) => check.verdict === "resolved")).toHaveLength(30);
    expect(second.turns[0]?.checks?.filter((check) => check.verdict === "resolved")).toHaveLength(20);
  });

  it.each([
    [401, '{"detail":"Invalid token."}'],
    [403, '{"detail":"You do not have permission to perform this action."}'],
  ])("keeps the verdicts it has and leads to the connect sheet when a %i comes halfway", async (status, body) => {
    vi.useFakeTimers({ now: NOW + 420 * MINUTE });
    const service = serviceWithThrottles();
    const answer = host.respond!;
    let lookups = 0;
    host.respond = (cmd, args) => {
      if (cmd === "courtlistener_post" && ++lookups === 2) return { status, body };
      return answer(cmd, args);
    };
    const turn = turnOf({ answer: `See ${manyCitations(300)}.` });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: true, rerender });
    await vi.advanceTimersByTimeAsync(2 * MINUTE);
    await checking;
    expect(service.requests).toHaveLength(1);
    expect(turn.checks?.filter((check) => check.verdict === "resolved")).toHaveLength(250);
    expect(text("answer-error")).toBe(CHECK_KEY_REFUSED);
    expect(host.posted.filter((call) => call.cmd === "clear_courtlistener_token")).toHaveLength(1);
    expect(document.getElementById("cite-btn")?.hidden).toBe(false);
  });

  it("lets the next account's check go at once, not after the last account's minute", async () => {
    vi.useFakeTimers({ now: NOW + 480 * MINUTE });
    serviceWithThrottles();
    const turn = turnOf({ answer: `See ${manyCitations(300)}.` });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(turn.checks).toHaveLength(250);
    // Signed out; another account, with its own CourtListener key, signs in.
    setCurrentAccount(null);
    forgetHeld("account");
    setCurrentAccount("next-account");
    threads.list = [];
    await vi.advanceTimersByTimeAsync(0);
    const nextService = serviceWithThrottles();
    host.posted.length = 0;
    const next = threadOf({ id: 9, turns: [turnOf({ answer: "See 5 U.S. 137." })] });
    open(next);
    const nextCheck = checkAnswerCitations(next, next.turns[0]!, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(host.posted.filter((call) => call.cmd === "courtlistener_post")).toHaveLength(1);
    await Promise.all([checking, nextCheck]);
    expect(next.turns[0]?.checks?.map((check) => check.verdict)).toEqual(["resolved"]);
    expect(nextService.refused).toEqual([]);
    expect(turn.checks).toHaveLength(250);
  });

  it("waits a minute, rather than asking again at once, when the time to wait for is already past here", async () => {
    // This computer's clock is two minutes ahead of the service's: the
    // service's wait_until, 30 seconds ahead for it, is past here.
    const start = NOW + 540 * MINUTE;
    vi.useFakeTimers({ now: start });
    const skew = 2 * MINUTE;
    const openAt = start + 30_000;
    let asked = 0;
    const answered = serviceWithThrottles();
    const answer = host.respond!;
    host.respond = (cmd, args) => {
      if (cmd !== "courtlistener_post") return answer(cmd, args);
      asked += 1;
      if (Date.now() >= openAt) return answer(cmd, args);
      const until = new Date(openAt - skew).toISOString().replace("Z", "000+00:00");
      return relayed(429, { error_message: "Too many requests (allowed rate: 60/min).", wait_until: until });
    };
    const turn = turnOf({ answer: "See 5 U.S. 137." });
    const thread = threadOf({ turns: [turn] });
    open(thread);
    const checking = checkAnswerCitations(thread, turn, { automatic: false, rerender });
    await vi.advanceTimersByTimeAsync(5 * MINUTE);
    await checking;
    expect(asked).toBe(2);
    expect(answered.requests).toHaveLength(1);
    expect(turn.checks?.map((check) => check.verdict)).toEqual(["resolved"]);
    expect(text("answer-error")).toBe("");
  });
});
