// @vitest-environment jsdom
// The citation check under an answer on the real page markup, over the real
// page bridge and a host that holds CourtListener's answer until the test
// gives it: the result lands on the turn it was started for and nowhere
// else, and what the user sees follows the connection and the statuses.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { threads, type Thread } from "../../src/matters/threads";
import { KEY_REFUSED, isConnected } from "../../src/research/core/courtlistener";
import {
  CHECK_KEY_REFUSED,
  checkAnswerCitations,
  renderCitationArea,
} from "../../src/research/screen/answer_citations";
import { showScreen } from "../../src/shell/screens";
import { closeSheet, wireSheet } from "../../src/shell/sheet";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { installFakeHost, type FakeHost, type PostedCommand } from "../fake_host";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

const ORIGIN = "http://127.0.0.1:9";
// The page's clock stands still at this time during the rate-limit case.
const NOW = Date.parse("2026-03-02T10:00:00.000Z");
const ANSWER = "See 5 U.S. 137 and 1 Ohio St. 2d 1.";

let host: FakeHost;
let account = 0;

function lookupAnswer(): string {
  return JSON.stringify([
    {
      citation: "5 U.S. 137",
      normalized_citations: ["5 U.S. 137"],
      status: 200,
      clusters: [{ case_name: "Marbury v. Madison", citations: ["5 U.S. 137"], absolute_url: "/opinion/84759/" }],
    },
    { citation: "1 Ohio St. 2d 1", normalized_citations: [], status: 400, clusters: [] },
  ]);
}

async function heldLookup(): Promise<PostedCommand> {
  await vi.waitFor(() => expect(host.posted.some((call) => call.cmd === "courtlistener_post")).toBe(true));
  return host.posted.find((call) => call.cmd === "courtlistener_post") as PostedCommand;
}

function open(thread: Thread): void {
  threads.list = [thread, ...threads.list.filter((t) => t !== thread)];
  threads.current = thread;
  renderCitationArea(thread.turns.at(-1) ?? null);
}

const rerender = () => renderCitationArea(threads.current?.turns.at(-1) ?? null);
const text = (id: string) => document.getElementById(id)?.textContent ?? "";

beforeAll(() => {
  loadPage();
  wireSheet();
  host = installFakeHost();
});

beforeEach(() => {
  // A fresh account each time: its connection is asked afresh.
  account += 1;
  setCurrentAccount(`user-${account}`);
  host.posted.length = 0;
  host.held.clear();
  host.answers = {
    get_courtlistener_status: [true, { has_token: true }],
    get_courtlistener_origin: [true, ORIGIN],
  };
  threads.list = [];
  threads.current = null;
  closeSheet();
  document.getElementById("answer-error")!.textContent = "";
  showScreen("answer-screen");
});

afterEach(() => {
  vi.useRealTimers();
});

describe("checking an answer's citations", () => {
  it("asks the lookup once, in one form body, and shows the marks", async () => {
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    expect(document.getElementById("cite-btn")?.hidden).toBe(false);
    host.answers.courtlistener_post = [true, { status: 200, body: lookupAnswer() }];
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
    const post = host.posted.find((call) => call.cmd === "courtlistener_post");
    expect(post?.args).toEqual({
      url: `${ORIGIN}/api/rest/v4/citation-lookup/`,
      body: "text=5+U.S.+137%0A1+Ohio+St.+2d+1",
    });
    expect(thread.turns[0]?.checks?.map((check) => check.verdict)).toEqual(["resolved", "invalid"]);
    expect(document.getElementById("cite-btn")?.hidden).toBe(true);
    expect(document.getElementById("authorities")?.hidden).toBe(false);
    expect(text("authorities")).toContain("1 of 2 needs a closer look.");
  });

  it("keeps a late result on its own turn while another matter is open", async () => {
    const first = threadOf({ id: 1, turns: [turnOf({ answer: ANSWER })] });
    const second = threadOf({ id: 2, turns: [turnOf({ answer: "Nothing cited here." })] });
    open(first);
    host.held.add("courtlistener_post");
    const checking = checkAnswerCitations(first, first.turns[0]!, { automatic: true, rerender });
    const call = await heldLookup();
    expect(text("cite-btn")).toBe("Checking citations…");
    open(second);
    host.reply(call, true, { status: 200, body: lookupAnswer() });
    await checking;
    expect(second.turns[0]?.checks).toBeUndefined();
    expect(first.turns[0]?.checks).toHaveLength(2);
    expect(document.getElementById("authorities")?.hidden).toBe(true);
    expect(document.getElementById("cite-btn")?.hidden).toBe(true);
  });

  it("asks the lookup once when the button is pressed while the check after the answer asks about the connection", async () => {
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    host.held.add("get_courtlistener_status");
    host.answers.courtlistener_post = [true, { status: 200, body: lookupAnswer() }];
    const automatic = checkAnswerCitations(thread, thread.turns[0]!, { automatic: true, rerender });
    await vi.waitFor(() => expect(host.posted.some((call) => call.cmd === "get_courtlistener_status")).toBe(true));
    const pressed = checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
    host.held.delete("get_courtlistener_status");
    for (const call of host.posted.filter((posted) => posted.cmd === "get_courtlistener_status"))
      host.reply(call, true, { has_token: true });
    await Promise.all([automatic, pressed]);
    expect(host.posted.filter((call) => call.cmd === "courtlistener_post")).toHaveLength(1);
    expect(thread.turns[0]?.checks).toHaveLength(2);
    expect((document.getElementById("cite-btn") as HTMLButtonElement).hidden).toBe(true);
  });

  it("drops a result that comes back after the account's time ended", async () => {
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    host.held.add("courtlistener_post");
    const checking = checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
    const call = await heldLookup();
    setCurrentAccount(null);
    host.reply(call, true, { status: 200, body: lookupAnswer() });
    await checking;
    expect(thread.turns[0]?.checks).toBeUndefined();
  });

  // Sign-out clears the account's access key on the host, so whoever signs
  // in next (the same account included) is asked afresh.
  it.each<[string, (first: string) => void]>([
    ["the same account signs in again", (first) => setCurrentAccount(first)],
    [
      "it returns after another account",
      (first) => {
        setCurrentAccount("someone-else");
        setCurrentAccount(first);
      },
    ],
  ])("checks nothing by itself when %s after signing out", async (_name, signInAgain) => {
    const first = `user-${account}`;
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    host.answers.courtlistener_post = [true, { status: 200, body: lookupAnswer() }];
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: true, rerender });
    expect(thread.turns[0]?.checks).toHaveLength(2);
    setCurrentAccount(null);
    host.answers.get_courtlistener_status = [true, { has_token: false }];
    host.answers.courtlistener_post = [false, "No CourtListener token is stored."];
    host.posted.length = 0;
    signInAgain(first);
    const again = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(again);
    await checkAnswerCitations(again, again.turns[0]!, { automatic: true, rerender });
    expect(host.posted.map((call) => call.cmd)).not.toContain("courtlistener_post");
    expect(text("answer-error")).toBe("");
  });

  it("offers Google Scholar for each citation without a connection, and checks nothing by itself", async () => {
    host.answers.get_courtlistener_status = [true, { has_token: false }];
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: true, rerender });
    expect(document.getElementById("sheet")?.hidden).toBe(true);
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
    expect(host.posted.some((call) => call.cmd === "courtlistener_post")).toBe(false);
    expect(text("sheet-title")).toBe("Verify cited cases");
    const links = [...document.querySelectorAll<HTMLAnchorElement>("#sheet-body a[data-open]")];
    expect(links.map((link) => new URL(link.href).searchParams.get("q"))).toEqual(["5 U.S. 137", "1 Ohio St. 2d 1"]);
    expect(thread.turns[0]?.checks).toBeUndefined();
    expect(document.getElementById("cite-btn")?.hidden).toBe(false);
  });

  // A short wait is waited out (below); the daily allowance is not.
  it.each([
    [
      {
        status: 429,
        body: JSON.stringify({
          detail: "Request was throttled. Rate limit exceeded: 125/day. Expected available in 32400 seconds.",
        }),
        retry_after: "32400",
      },
      true,
      "You've used your CourtListener account's daily allowance (125 requests a day). Try again in about 9 hours.",
    ],
    ["Could not reach CourtListener.", false, "Couldn't reach CourtListener. Check your connection and try again."],
  ])("shows a failure under the answer and leaves the turn unchecked (%#)", async (value, ok, shown) => {
    vi.useFakeTimers({ toFake: ["Date"], now: NOW });
    host.answers.courtlistener_post = [ok, value];
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
    expect(text("answer-error")).toBe(shown);
    expect(thread.turns[0]?.checks).toBeUndefined();
    expect(document.getElementById("cite-btn")?.hidden).toBe(false);
    expect((document.getElementById("cite-btn") as HTMLButtonElement).disabled).toBe(false);
  });

  // A revoked or rotated key: CourtListener answers as Django REST
  // framework's token authentication does (401 {"detail": "Invalid
  // token."}; 403 when the key may not use the endpoint). The connection
  // ends (the key is removed, so the next start is not "connected" either)
  // and every way on leads to the connect sheet.
  it.each([
    [401, '{"detail":"Invalid token."}'],
    [403, '{"detail":"You do not have permission to perform this action."}'],
  ])("a %i ends the connection and leads to the connect sheet", async (status, body) => {
    host.answers.courtlistener_post = [true, { status, body }];
    const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
    open(thread);
    // The check after an answer, by itself: the reason and the way on.
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: true, rerender });
    expect(text("answer-error")).toBe(CHECK_KEY_REFUSED);
    expect(host.posted.filter((call) => call.cmd === "clear_courtlistener_token")).toHaveLength(1);
    expect(await isConnected()).toBe(false);
    expect(document.getElementById("cl-sheet")?.hidden).toBe(true);
    // Nothing more is tried by itself.
    host.posted.length = 0;
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: true, rerender });
    expect(host.posted.map((call) => call.cmd)).toEqual([]);

    // The button the message names opens the connect sheet, saying why.
    await checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
    expect(document.getElementById("cl-sheet")?.hidden).toBe(false);
    expect(document.getElementById("cl-setup")?.hidden).toBe(false);
    expect(text("cl-error")).toBe(KEY_REFUSED);
    expect(document.getElementById("sheet")?.hidden).toBe(true);
    expect(thread.turns[0]?.checks).toBeUndefined();
    document.getElementById("cl-sheet")!.hidden = true;
  });

  it("waits out a refusal that names a short wait, then shows the verdicts", async () => {
    vi.useFakeTimers({ now: NOW });
    let asked = 0;
    host.respond = (cmd) => {
      if (cmd === "get_courtlistener_status") return { has_token: true };
      if (cmd === "get_courtlistener_origin") return ORIGIN;
      if (cmd !== "courtlistener_post") return null;
      asked += 1;
      // The citation count's refusal: "a JSON object [with] a wait_until key"
      return asked === 1
        ? {
            status: 429,
            body: JSON.stringify({
              error_message: "Too many requests (allowed rate: 60/min).",
              wait_until: new Date(NOW + 30_000).toISOString().replace("Z", "000+00:00"),
            }),
          }
        : { status: 200, body: lookupAnswer() };
    };
    try {
      const thread = threadOf({ turns: [turnOf({ answer: ANSWER })] });
      open(thread);
      const checking = checkAnswerCitations(thread, thread.turns[0]!, { automatic: false, rerender });
      await vi.advanceTimersByTimeAsync(29_000);
      expect(asked).toBe(1);
      expect(text("cite-btn")).toBe("Checking citations…");
      await vi.advanceTimersByTimeAsync(2_000);
      await checking;
      expect(asked).toBe(2);
      expect(thread.turns[0]?.checks?.map((check) => check.verdict)).toEqual(["resolved", "invalid"]);
      expect(text("answer-error")).toBe("");
    } finally {
      delete host.respond;
    }
  });

  it("checks an answer by itself once, and never asks again about citations the thread has verdicts for", async () => {
    host.answers.courtlistener_post = [true, { status: 200, body: lookupAnswer() }];
    const first = turnOf({ answer: ANSWER });
    const thread = threadOf({ turns: [first] });
    open(thread);
    await checkAnswerCitations(thread, first, { automatic: true, rerender });
    await checkAnswerCitations(thread, first, { automatic: true, rerender });
    expect(host.posted.filter((call) => call.cmd === "courtlistener_post")).toHaveLength(1);
    const second = turnOf({ answer: "Again 5 U.S. 137, and now 1 Ohio St. 2d 1." });
    thread.turns.push(second);
    open(thread);
    await checkAnswerCitations(thread, second, { automatic: true, rerender });
    expect(host.posted.filter((call) => call.cmd === "courtlistener_post")).toHaveLength(1);
    expect(second.checks?.map((check) => [check.citation, check.verdict])).toEqual([
      ["5 U.S. 137", "resolved"],
      ["1 Ohio St. 2d 1", "invalid"],
    ]);
    expect(document.getElementById("cite-btn")?.hidden).toBe(true);
  });
});
