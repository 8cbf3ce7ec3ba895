// @vitest-environment jsdom
// What a result that comes back late may still reach: the real page wired by
// boot, the real page bridge over a host side that holds the slow commands
// (the own-key relay's channel, the two-step check, the matters file) until
// the test answers them, and the account service's client stood in for.
import { ownExample } from "../src/playbooks/core/examples";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

interface FakeSession {
  user: { id: string; email: string };
  access_token: string;
}
type FactorAnswer = {
  data: { totp: { id: string }[]; all: { id: string; status: string }[] } | null;
  error: Error | null;
};

const service = vi.hoisted(() => ({
  session: null as FakeSession | null,
  // Reading the session waits for this while a test holds it.
  sessionRead: null as Promise<void> | null,
  functions: [] as string[],
  // The outcome of every run report, in order.
  outcomes: [] as unknown[],
  factors: async (): Promise<FactorAnswer> => ({ data: { totp: [], all: [] }, error: null }),
}));

vi.mock("../src/account/service", () => ({
  accountService: () => ({
    auth: {
      getUser: async () => ({ data: { user: service.session?.user ?? null }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => undefined } } }),
      mfa: {
        listFactors: () => service.factors(),
        getAuthenticatorAssuranceLevel: async () => ({
          data: { currentLevel: "aal1", nextLevel: "aal1" },
          error: null,
        }),
      },
      signOut: async () => {
        service.session = null;
        return { error: null };
      },
    },
  }),
  currentSession: async () => (service.sessionRead ? service.sessionRead.then(() => service.session) : service.session),
  signedInUser: async () => service.session?.user ?? null,
  endSession: async () => {
    service.session = null;
  },
  hasSession: async () => service.session !== null,
  accessToken: async () => service.session?.access_token ?? null,
  callFunction: async (name: string, body?: { outcome?: unknown }) => {
    service.functions.push(name);
    if (name === "report-run") service.outcomes.push(body?.outcome);
    return {};
  },
  latestConsentRecord: async () => null,
}));

import { ACKNOWLEDGMENTS_VERSION } from "../src/account/consent";
import { openThreadChanges, openThreadRedline, STILL_ANSWERING } from "../src/ask/ask_flow";
import { renderCurrentThread } from "../src/ask/answer_view";
import { observations, recordRedline } from "../src/playbooks/core/observations";
import { boot } from "../src/boot";
import type { Attachment } from "../src/document/attachment";
import { dropAttachment, setAttachment, showHome } from "../src/home/home";
import { openMatter } from "../src/home/recent";
import { bindHistoryTo, loadMattersHistory, openMatters, sealMatters } from "../src/matters/history";
import { threads, type ProposedChange, type Thread } from "../src/matters/threads";
import { NO_POSITIONS_LEARNED, unsavedText } from "../src/playbooks/core/learning";
import { playbooks } from "../src/playbooks/core/playbook_store";
import { openPlaybooks } from "../src/playbooks/screen/playbooks_screen";
import { CUT_AT_LIMIT } from "../src/models/stream_reader";
import { forgetMatters, signOut } from "../src/settings/sign_out";
import { bytesToBase64 } from "../src/shell/base64";
import { currentScreen, showScreen, type ScreenId } from "../src/shell/screens";
import { closeSheet } from "../src/shell/sheet";
import { stored } from "../src/shell/stored_data";
import { setCurrentAccount } from "../src/shell/work_ticket";
import { stateHabits } from "../src/style/core/state_habit";
import { workflowCounts } from "../src/style/core/workflow";
import { historyKept } from "../src/matters/retention";
import { installFakeHost, type FakeHost, type PostedCommand } from "./fake_host";
import { loadPage } from "./page";
import { threadOf, turnOf } from "./threads";

// The names of the documents the learning set lists.
const sourceNames = () =>
  [...document.querySelectorAll("#pb-sources .t")].map((name) => name.textContent ?? "").join(" ");

const ANN: FakeSession = { user: { id: "user-ann", email: "ann@example.com" }, access_token: "token-ann" };
const BEN: FakeSession = { user: { id: "user-ben", email: "ben@example.com" }, access_token: "token-ben" };
const MATTERS_KEY = bytesToBase64(new Uint8Array(32).fill(7));
const RUN_HISTORY = "kt.testRuns.v1";
// The words every late answer carries, so a page or a record that shows them
// has taken the answer in.
const LATE = "Late word from the counsel";

const ANSWERS: Record<string, [boolean, unknown]> = {
  get_own_key_status: [true, { provider: "digitalocean", has_key: true }],
  get_courtlistener_status: [true, { has_token: false }],
  secure_get: [true, MATTERS_KEY],
  matters_load: [true, null],
  build_redline_in_place: [true, "SU5QTEFDRQ=="],
  write_export: [true, "file:///exports/Mutual%20NDA.docx"],
};

let host: FakeHost;
const answered = new Set<number>();

const el = (id: string) => document.getElementById(id) as HTMLElement;
const text = (id: string) => el(id).textContent ?? "";
const commands = (from = 0) => host.posted.slice(from).map((call) => call.cmd);
const waiting = (cmd: string) => host.posted.filter((call) => call.cmd === cmd && !answered.has(call.id));

async function settle(): Promise<void> {
  for (let round = 0; round < 3; round += 1) {
    for (let turn = 0; turn < 10; turn += 1) await new Promise((done) => setTimeout(done, 0));
    await new Promise((done) => requestAnimationFrame(() => done(null)));
  }
}

async function held(cmd: string): Promise<PostedCommand> {
  await vi.waitFor(() => expect(waiting(cmd)).not.toHaveLength(0));
  return waiting(cmd)[0] as PostedCommand;
}

function answer(call: PostedCommand, ok: boolean, value: unknown): void {
  answered.add(call.id);
  host.reply(call, ok, value);
}

const sse = (piece: unknown) => `data: ${JSON.stringify(piece)}\n\n`;
const USAGE = { prompt_tokens: 40, completion_tokens: 20 };

// How a provider's stream carries a reply, and how the relay's command ends
// (null: it succeeds; else the relay's error).
interface StreamShape {
  stream(reply: string): string;
  broken: string | null;
}

const WHOLE: StreamShape = {
  stream: (reply) =>
    `${sse({ choices: [{ delta: { content: reply } }] })}${sse({
      choices: [{ delta: {}, finish_reason: "stop" }],
      usage: USAGE,
    })}data: [DONE]\n\n`,
  broken: null,
};

// The shape the next replies take; whole unless a test says otherwise.
let shape: StreamShape = WHOLE;

// The relay's side of every own-key request still open: its status, the
// reply as a server-sent stream, the end, then the command's own answer.
// A finish reason other than the shape's stands for a reply that ended so.
function modelReplies(reply: string, finishReason?: string): void {
  const streamed: StreamShape =
    finishReason === undefined
      ? shape
      : {
          stream: (text) =>
            `${sse({ choices: [{ delta: { content: text } }] })}${sse({
              choices: [{ delta: {}, finish_reason: finishReason }],
              usage: USAGE,
            })}data: [DONE]

`,
          broken: null,
        };
  for (const call of waiting("own_key_complete")) {
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", { t: "data", d: streamed.stream(reply) });
    if (streamed.broken !== null) {
      answer(call, false, streamed.broken);
      continue;
    }
    host.send(call, "onEvent", { t: "end" });
    answer(call, true, null);
  }
}

const nda: Attachment = {
  name: "Mutual NDA.docx",
  kind: "docx",
  paragraphs: [
    { id: "p1", text: "The term is one year." },
    { id: "p2", text: "Fees are due in 30 days." },
  ],
  pages: null,
  chars: 45,
  bytesB64: "T1JJR0lOQUw=",
  changed: [],
  comments: [],
  authors: [],
};

const lease: Attachment = {
  ...nda,
  name: "Retail lease.docx",
  paragraphs: [{ id: "p1", text: "LEASE. Rent starts on 1 March 2026." }],
};

function change(id: string, newText: string): ProposedChange {
  return { id, text: newText, reason: "Because.", keep: true, proposed: newText };
}

// A matter whose last answer proposed changes, open on the answer screen.
function redlineMatter(): Thread {
  const thread = threadOf({
    title: "Mutual NDA",
    attachment: nda,
    lastOpened: Date.now(),
    turns: [
      turnOf({
        kind: "redline",
        answer: "I've prepared **2 proposed changes**.",
        changes: [change("p1", "The term is two years."), change("p2", "Fees are due in 45 days.")],
      }),
    ],
  });
  threads.list = [thread];
  threads.current = thread;
  return thread;
}

function press(root: Element, label: string): void {
  const button = [...root.querySelectorAll("button")].find((candidate) => candidate.textContent?.trim() === label);
  if (!button) throw new Error(`no button ${label}`);
  button.click();
}

const firstCard = () => el("rl-list").querySelector("article.change") as HTMLElement;

function askFromHome(question: string): void {
  (el("ask") as HTMLTextAreaElement).value = question;
  el("go-btn").click();
}

// One kind of background work: how it starts on its screen and waits, how
// its late answer arrives, and where that answer would show if it landed.
interface Work {
  start(): Promise<void>;
  answer(): void;
  // The answer reached the matter or the work's own state.
  written(): boolean;
  // The answer is on the page.
  shown(): boolean;
  relayed: boolean;
}

function askedWork(
  begin: () => void,
  reply: string,
  written: (thread: Thread) => boolean,
  shown: () => boolean,
): () => Work {
  return () => {
    let thread: Thread | null = null;
    return {
      async start() {
        begin();
        await held("own_key_complete");
        thread = threads.current;
      },
      answer: () => modelReplies(reply),
      written: () => thread !== null && written(thread),
      shown,
      relayed: true,
    };
  };
}

const lastTurn = (thread: Thread) => thread.turns.at(-1);

const WORKS: Record<string, () => Work> = {
  "an answer": askedWork(
    () => askFromHome("What does a mutual NDA protect?"),
    LATE,
    (thread) => thread.turns.some((turn) => turn.answer.includes(LATE)),
    () => text("thread").includes(LATE),
  ),
  // Asked twice, a kind of request is offered as a routine; the state it
  // names is counted towards a default.
  "a request of a kind worth a routine": askedWork(
    () => askFromHome("Draft a cease and desist letter to Beta Corp under Ohio law"),
    LATE,
    (thread) => thread.turns.some((turn) => turn.answer.includes(LATE)),
    () => text("thread").includes(LATE),
  ),
  "a review": askedWork(
    () => {
      setAttachment(nda);
      el("act-review").click();
    },
    `## Must fix\n- **Term** — ${LATE} [p1]`,
    (thread) => Boolean(lastTurn(thread)?.review?.issues.length),
    () => text("thread").includes(LATE),
  ),
  "a redline proposal": askedWork(
    () => {
      setAttachment(nda);
      el("act-redline").click();
    },
    JSON.stringify({ changes: [{ id: "p1", text: LATE, reason: "Longer." }], left_alone: [] }),
    (thread) => Boolean(lastTurn(thread)?.changes?.length),
    () => text("rl-list").includes(LATE) || text("thread").includes("1 proposed change"),
  ),
  "key dates": askedWork(
    () => {
      setAttachment(lease);
      el("act-more").click();
      document.querySelector<HTMLElement>('#sheet-body [data-task="keydates"]')?.click();
    },
    `${LATE}\n\`\`\`json\n{"dates":[{"date":"2026-03-01","title":"Rent starts"}]}\n\`\`\``,
    (thread) => Boolean(lastTurn(thread)?.dates?.length),
    () => !el("dates-btn").hidden || text("thread").includes(LATE),
  ),
  "a rewording": () => {
    let thread: Thread | null = null;
    return {
      async start() {
        thread = redlineMatter();
        openThreadRedline(thread, thread.turns[0]!);
        press(firstCard(), "Edit");
        press(firstCard(), "Make softer");
        await held("own_key_complete");
      },
      answer: () => modelReplies(JSON.stringify({ text: LATE, reason: "Softer." })),
      written: () => thread?.turns[0]?.changes?.[0]?.text === LATE,
      shown: () => text("rl-list").includes(LATE),
      relayed: true,
    };
  },
  "an assessment of their changes": () => ({
    async start() {
      const thread = threadOf({
        title: "Their NDA",
        attachment: {
          ...nda,
          changed: [{ id: "p2", before: "Fees are due in 30 days.", after: "Fees are due in 90 days." }],
        },
      });
      threads.list = [thread];
      threads.current = thread;
      openThreadChanges(thread);
      await held("own_key_complete");
    },
    answer: () =>
      modelReplies(JSON.stringify({ changes: [{ id: "p2", effect: "hurts", why: LATE, suggest: "reject" }] })),
    written: () => false,
    shown: () => text("ch-list").includes(LATE),
    relayed: true,
  }),
  "a cover note": () => ({
    async start() {
      const thread = redlineMatter();
      openThreadRedline(thread, thread.turns[0]!);
      el("rl-create").click();
      await vi.waitFor(() => expect(commands()).toContain("open_export"));
      el("rl-cover").click();
      await held("own_key_complete");
    },
    answer: () => modelReplies(LATE),
    written: () => false,
    shown: () => !el("sheet").hidden && text("sheet-body").includes(LATE),
    relayed: true,
  }),
  "the two-step check": () => {
    let resolve: (answer: FactorAnswer) => void = () => {};
    return {
      async start() {
        service.factors = () => new Promise((done) => (resolve = done));
        el("account-btn").click();
        await vi.waitFor(() => expect(text("acct-mfa")).toBe("Checking…"));
      },
      answer: () => resolve({ data: { totp: [{ id: "f1" }], all: [{ id: "f1", status: "verified" }] }, error: null }),
      written: () => false,
      shown: () => text("acct-mfa").startsWith("On"),
      relayed: false,
    };
  },
  "the own-key check": () => {
    let check: PostedCommand | null = null;
    return {
      async start() {
        host.answers.get_own_key_status = [true, { provider: null, has_key: false }];
        host.held.add("check_own_key");
        el("account-btn").click();
        await vi.waitFor(() => expect(currentScreen()).toBe("account"));
        el("acct-ownkey-row").click();
        await vi.waitFor(() => expect(el("ok-sheet").hidden).toBe(false));
        el("ok-pick-digitalocean").click();
        (el("ok-key") as HTMLInputElement).value = "sk-do-abcdefghijklmnopqrstuvwxyz0123";
        el("ok-connect").click();
        check = await held("check_own_key");
      },
      answer: () => answer(check as PostedCommand, true, { ok: true, message: LATE }),
      written: () => false,
      shown: () => text("acct-status").includes(LATE),
      relayed: false,
    };
  },
  "a playbook learning run": () => ({
    async start() {
      localStorage.removeItem(stored.playbooks.name);
      openPlaybooks({ documents: [ownExample(nda.name, nda.paragraphs.map((p) => p.text).join("\n"))] });
      el("pb-learn").click();
      await held("own_key_complete");
    },
    answer: () => modelReplies(`## Term\n- **Usual position:** ${LATE}`),
    written: () => playbooks().some((playbook) => playbook.positions.includes(LATE)),
    shown: () => text("pb-preview").includes(LATE) || text("pb-list").includes("Learned from"),
    relayed: true,
  }),
  "a matters load": () => {
    let load: PostedCommand | null = null;
    return {
      async start() {
        host.held.add("matters_load");
        // The account's one load, started afresh.
        bindHistoryTo("user-ann");
        void loadMattersHistory();
        load = await held("matters_load");
      },
      answer: () => answer(load as PostedCommand, true, storedMatter),
      written: () => threads.list.some((thread) => thread.title === LATE),
      shown: () => false,
      relayed: false,
    };
  },
};

let storedMatter = "";

// What the end of an account's time does, as sign-out does it.
async function signedOut(): Promise<void> {
  setCurrentAccount(null);
  await signOut();
}

// Each ending and the screen it leaves the window on.
const ACCOUNT_ENDS: Record<string, [() => Promise<void>, ScreenId]> = {
  "the account signed out": [signedOut, "signin"],
  "another account signed in after it": [
    async () => {
      await signedOut();
      service.session = BEN;
      setCurrentAccount("user-ben");
      bindHistoryTo("user-ben");
      await showHome();
    },
    "home",
  ],
};

const LINES = [
  "home-status",
  "home-error",
  "answer-error",
  "rl-error",
  "ch-error",
  "ok-error",
  "account-error",
  "acct-status",
  "signin-error",
  "pb-error",
];

interface Scene {
  posted: number;
  functions: number;
  screen: ScreenId;
  sheetOpen: boolean;
  lines: string[];
  counts: string;
}

// What the counts of kinds of request and of states named hold.
function counts(): string {
  const kept = historyKept();
  return JSON.stringify([workflowCounts.read(kept), stateHabits.read(kept).counts]);
}

function scene(): Scene {
  return {
    posted: host.posted.length,
    functions: service.functions.length,
    screen: currentScreen(),
    sheetOpen: !el("sheet").hidden,
    lines: LINES.map(text),
    counts: counts(),
  };
}

// Everything a late answer did after the scene was taken.
function landings(work: Work, since: Scene): string[] {
  const found: string[] = [];
  if (work.written()) found.push("written");
  if (work.shown()) found.push("shown");
  if (commands(since.posted).includes("matters_save")) found.push("saved");
  if (service.functions.slice(since.functions).includes("report-run")) found.push("reported");
  if (localStorage.getItem(RUN_HISTORY)) found.push("run history");
  if (currentScreen() !== since.screen) found.push(`moved to ${currentScreen()}`);
  if (!el("sheet").hidden !== since.sheetOpen) found.push("sheet");
  if (LINES.some((id, i) => text(id) !== since.lines[i])) found.push("told");
  if (counts() !== since.counts) found.push("counted");
  return found;
}

beforeAll(async () => {
  window.scrollTo = vi.fn();
  Element.prototype.scrollIntoView = vi.fn();
  host = installFakeHost();
  host.answers = { ...ANSWERS };
  loadPage();
  localStorage.setItem(
    stored.consent.name,
    JSON.stringify({ version: ACKNOWLEDGMENTS_VERSION, email: ANN.user.email }),
  );
  service.session = ANN;
  await boot();
  storedMatter = await sealMatters(
    [{ lastOpened: Date.now(), item: threadOf({ title: LATE, lastOpened: Date.now() }) }],
    MATTERS_KEY,
    "user-ann",
  );
});

beforeEach(async () => {
  shape = WHOLE;
  await settle();
  host.posted.length = 0;
  // The relay answers when the test says so.
  host.held = new Set(["own_key_complete"]);
  host.answers = { ...ANSWERS };
  answered.clear();
  service.functions.length = 0;
  service.outcomes.length = 0;
  service.factors = async () => ({ data: { totp: [], all: [] }, error: null });
  service.session = ANN;
  // Ann's time here, with her history read (there is none), as after sign-in.
  setCurrentAccount("user-ann");
  bindHistoryTo("user-ann");
  await loadMattersHistory();
  host.posted.length = 0;
  localStorage.removeItem(RUN_HISTORY);
  threads.list = [];
  threads.current = null;
  closeSheet();
  el("ok-sheet").hidden = true;
  for (const id of LINES) el(id).textContent = "";
  dropAttachment();
  await showHome();
});

describe("a late result", () => {
  it("of showing home, while the session is read, leaves the user on the screen they went on to", async () => {
    let read = () => {};
    service.sessionRead = new Promise((done) => (read = done));
    try {
      const shown = showHome();
      showScreen("answer-screen");
      read();
      await shown;
    } finally {
      service.sessionRead = null;
    }
    expect(currentScreen()).toBe("answer-screen");
  });

  it.each(Object.keys(WORKS))("%s lands while nothing has changed", async (name) => {
    const work = WORKS[name]!();
    await work.start();
    work.answer();
    await vi.waitFor(() => expect(work.shown() || work.written()).toBe(true));
  });

  const afterAccountEnds = Object.keys(WORKS).flatMap((work) =>
    Object.keys(ACCOUNT_ENDS).map((end) => [work, end] as const),
  );
  it.each(afterAccountEnds)("%s, finishing after %s, lands nowhere", async (name, end) => {
    const work = WORKS[name]!();
    await work.start();
    const open = waiting("own_key_complete").map((call) => call.args.requestId);
    const [ending, screen] = ACCOUNT_ENDS[end]!;
    // The ending runs as far as it can: clearing the matters file waits for
    // a load still reading it.
    const ended = ending();
    await settle();
    const scenery = { ...scene(), screen };
    // Work on the relay stops with the account: each request is cancelled.
    const cancelled = host.posted.filter((call) => call.cmd === "own_key_cancel").map((call) => call.args.requestId);
    expect(cancelled).toEqual(work.relayed ? open : []);
    work.answer();
    await ended;
    await settle();
    expect(landings(work, scenery)).toEqual([]);
    expect(threads.busy).toBe(false);
  });

  // A run's matter outlives a walk to another screen: its answer is kept
  // (and shown wherever that matter is open), but the user is not taken
  // anywhere and no other matter is painted over.
  const walks: [string, string, string[], () => Promise<void>][] = [
    [
      "an answer",
      "the user went home",
      ["written", "shown", "saved", "reported", "run history"],
      async () => el("home-btn").click(),
    ],
    [
      "a redline proposal",
      "the user went home",
      ["written", "shown", "saved", "reported", "run history"],
      async () => el("home-btn").click(),
    ],
    [
      "an answer",
      "the user opened another matter",
      ["written", "saved", "reported", "run history"],
      async () => {
        el("home-btn").click();
        threads.list.push(
          threadOf({
            id: 99,
            title: "Other matter",
            lastOpened: Date.now(),
            turns: [turnOf({ answer: "Earlier answer." })],
          }),
        );
        await showHome();
        el("recent-list").querySelectorAll<HTMLElement>("[data-thread]")[1]?.click();
        expect(text("top-title")).toBe("Other matter");
      },
    ],
    [
      "a redline proposal",
      "every recent matter was deleted",
      [],
      async () => {
        el("home-btn").click();
        await vi.waitFor(() => expect(currentScreen()).toBe("home"));
        el("account-btn").click();
        await vi.waitFor(() => expect(currentScreen()).toBe("account"));
        el("acct-matters-delete").click();
        await vi.waitFor(() => expect(text("acct-matters")).toBe("Deleted. Nothing is kept from before now."));
      },
    ],
    ["a cover note", "the user went back", ["reported"], async () => el("rl-back").click()],
    // A paid run's playbook is the account's, wherever the user went.
    ["a playbook learning run", "the user went home", ["written", "reported"], async () => el("pb-back").click()],
    ["the two-step check", "the user went home", [], async () => el("account-back").click()],
    [
      "the own-key check",
      "the sheet was closed",
      [],
      async () => el("ok-steps").querySelector<HTMLElement>("[data-ok-close]")?.click(),
    ],
  ];
  it.each(walks)("%s, cut off after %s, tells no one", async (name, _walk, _expected, walk) => {
    const work = WORKS[name]!();
    await work.start();
    await walk();
    await settle();
    const walked = scene();
    shape = BROKEN["was cut off at the token limit"]!;
    work.answer();
    await settle();
    expect(landings(work, walked).filter((landing) => landing !== "reported" && landing !== "run history")).toEqual([]);
  });

  it.each(walks)("%s, finishing after %s, leaves %j", async (name, _walk, expected, walk) => {
    const work = WORKS[name]!();
    await work.start();
    await walk();
    await settle();
    const walked = scene();
    work.answer();
    await settle();
    expect(landings(work, walked)).toEqual(expected);
  });

  // Stopped before the route is known: the request must not go out later on
  // a signal nobody holds any more (the next account's, or none).
  const early: [string, string, () => void, () => Promise<void>][] = [
    [
      "an answer",
      "the user pressed Stop",
      () => askFromHome("What does a mutual NDA protect?"),
      async () => el("thread").querySelector<HTMLElement>("[data-stop-run]")?.click(),
    ],
    [
      "a rewording",
      "another account signed in",
      () => {
        const thread = redlineMatter();
        openThreadRedline(thread, thread.turns[0]!);
        press(firstCard(), "Edit");
        press(firstCard(), "Make softer");
      },
      ACCOUNT_ENDS["another account signed in after it"]![0],
    ],
  ];
  it.each(early)("%s whose route is still being read when %s sends nothing", async (_work, _end, start, end) => {
    host.held.add("get_own_key_status");
    start();
    const route = await held("get_own_key_status");
    await end();
    answer(route, true, ANSWERS.get_own_key_status![1]);
    await settle();
    expect(commands()).not.toContain("own_key_complete");
    expect(service.functions).not.toContain("report-run");
    expect(threads.busy).toBe(false);
    expect(threads.list).toEqual([]);
  });

  it("a file dropped on home while an answer is written stays there when the answer comes", async () => {
    await WORKS["an answer"]!().start();
    el("home-btn").click();
    await settle();
    setAttachment(lease);
    modelReplies(LATE);
    await vi.waitFor(() => expect(threads.busy).toBe(false));
    await settle();
    expect(text("att-name")).toBe("Retail lease.docx");
    expect(currentScreen()).toBe("home");
  });
});

// Each way a real provider's stream ends before the answer is whole, as
// its documentation describes it.
const BROKEN: Record<string, StreamShape> = {
  // OpenAI: "length" if the maximum number of tokens specified in the
  // request was reached.
  "was cut off at the token limit": {
    stream: (reply) =>
      `${sse({ choices: [{ delta: { content: reply } }] })}${sse({
        choices: [{ delta: {}, finish_reason: "length" }],
        usage: USAGE,
      })}data: [DONE]\n\n`,
    broken: null,
  },
  // vLLM: an error object as a data line, then the end marker.
  "carried an error object": {
    stream: (reply) =>
      `${sse({ choices: [{ delta: { content: reply } }] })}${sse({
        error: { object: "error", message: "The engine is overloaded.", type: "InternalServerError", code: 500 },
      })}data: [DONE]\n\n`,
    broken: null,
  },
  // Anthropic-style gateways: an error event.
  "carried an event: error line": {
    stream: (reply) =>
      `${sse({ choices: [{ delta: { content: reply } }] })}event: error\ndata: ${JSON.stringify({
        type: "error",
        error: { type: "overloaded_error", message: "Overloaded" },
      })}\n\n`,
    broken: null,
  },
  "ended without a finish": {
    stream: (reply) => sse({ choices: [{ delta: { content: reply } }] }),
    broken: null,
  },
  // Whole and counted, then the connection broke before the end marker.
  "broke off after its usage arrived": {
    stream: (reply) => `${sse({ choices: [{ delta: { content: reply } }] })}${sse({ choices: [], usage: USAGE })}`,
    broken: "connection reset",
  },
};

// The work started, its answer streamed in `streamed`'s shape: what the user
// is told (a line on the screen, or the sheet the work was asked from) is
// all that changes, beside the run's own report and history.
async function failsVisibly(name: string, streamed: StreamShape): Promise<void> {
  const work = WORKS[name]!();
  await work.start();
  const before = scene();
  shape = streamed;
  work.answer();
  await vi.waitFor(() => expect(threads.busy).toBe(false));
  await settle();
  const landed = landings(work, before).filter((landing) => landing !== "reported" && landing !== "run history");
  expect(landed.filter((landing) => landing !== "told" && landing !== "sheet")).toEqual([]);
  expect(landed.length).toBeGreaterThan(0);
}

describe("a broken answer", () => {
  const relayed = Object.keys(WORKS).filter((name) => WORKS[name]!().relayed);
  const cases = relayed.flatMap((work) => Object.keys(BROKEN).map((broken) => [work, broken] as const));
  it.each(cases)("%s whose stream %s is told, and lands nowhere", (name, broken) =>
    failsVisibly(name, BROKEN[broken]!),
  );
});

// A stream that ended well with nothing in it (a reasoning model that spent
// its answer thinking, a refusal with no words) is no answer either. A
// playbook's own check on what it learned is the learning's.
// Failing after the account's time here ended, it tells no one: the next
// account's screens are not where it was asked.
describe("a broken answer after the account ended", () => {
  const relayed = Object.keys(WORKS).filter((name) => WORKS[name]!().relayed);
  const cases = relayed.flatMap((work) => Object.keys(ACCOUNT_ENDS).map((end) => [work, end] as const));
  it.each(cases)("%s, cut off after %s, lands nowhere", async (name, end) => {
    const work = WORKS[name]!();
    await work.start();
    const [ending, screen] = ACCOUNT_ENDS[end]!;
    const ended = ending();
    await settle();
    const scenery = { ...scene(), screen };
    shape = BROKEN["was cut off at the token limit"]!;
    work.answer();
    await ended;
    await settle();
    expect(landings(work, scenery)).toEqual([]);
  });
});

describe("an empty answer", () => {
  const asked = Object.keys(WORKS).filter((name) => WORKS[name]!().relayed && name !== "a playbook learning run");
  it.each(asked)("%s is told, and lands nowhere", (name) =>
    failsVisibly(name, { stream: () => WHOLE.stream(" \n"), broken: null }),
  );

  it("of a question says so where the answer would have been", async () => {
    await WORKS["an answer"]!().start();
    modelReplies("");
    await vi.waitFor(() => expect(threads.busy).toBe(false));
    await settle();
    expect(text("answer-error")).toBe("Kestrium's answer was empty. Please try again.");
  });
});

// Lists nested three thousand deep are past the Markdown reader's stack:
// the answer must still be shown (as its text), not leave the thread on
// "Thinking…".
describe("an answer nested past what Markdown can read", () => {
  it("is shown as its text and kept", async () => {
    const work = WORKS["an answer"]!();
    await work.start();
    const before = scene();
    modelReplies(`${"- ".repeat(3000)}${LATE}`);
    await vi.waitFor(() => expect(threads.busy).toBe(false));
    await settle();
    expect(text("thread")).toContain(LATE);
    expect(text("thread")).not.toContain("Thinking…");
    expect(landings(work, before)).toEqual(["written", "shown", "saved", "reported", "run history"]);
  });
});

describe("every change to a matter is kept", () => {
  async function lastSaved(): Promise<Thread> {
    await vi.waitFor(() => expect(commands()).toContain("matters_save"));
    const save = host.posted.filter((call) => call.cmd === "matters_save").at(-1) as PostedCommand;
    const [entry] = await openMatters(save.args.data as string, MATTERS_KEY, "user-ann");
    return entry!.item;
  }

  function reviewMatter(): Thread {
    const thread = threadOf({
      title: "Mutual NDA",
      attachment: nda,
      lastOpened: Date.now(),
      turns: [
        turnOf({
          kind: "review",
          answer: "## Must fix",
          review: {
            intro: "",
            issues: [{ severity: "must", title: "Term", detail: "Too short [p1].", paras: ["p1"], checked: false }],
            playbook: [],
            questions: [],
            rest: "",
          },
        }),
      ],
    });
    threads.list = [thread];
    threads.current = thread;
    return thread;
  }

  const changesOf = (saved: Thread) => saved.turns[0]?.changes?.map((c) => [c.keep, c.text]);

  it.each([
    [
      "ticking a review's issue",
      async () => {
        reviewMatter();
        await showHome();
        el("recent-list").querySelector<HTMLElement>("[data-thread]")?.click();
        await settle();
        host.posted.length = 0;
        el("thread").querySelector<HTMLElement>("[data-tick]")?.click();
      },
      (saved: Thread) => saved.turns[0]?.review?.issues.map((issue) => issue.checked),
      [true],
    ],
    [
      "turning a change off",
      async () => {
        const thread = redlineMatter();
        openThreadRedline(thread, thread.turns[0]!);
        firstCard().querySelector<HTMLElement>('[role="switch"]')?.click();
      },
      changesOf,
      [
        [false, "The term is two years."],
        [true, "Fees are due in 45 days."],
      ],
    ],
    [
      "skipping them all",
      async () => {
        const thread = redlineMatter();
        openThreadRedline(thread, thread.turns[0]!);
        el("rl-all").click();
      },
      changesOf,
      [
        [false, "The term is two years."],
        [false, "Fees are due in 45 days."],
      ],
    ],
    [
      "rewording a change by hand",
      async () => {
        const thread = redlineMatter();
        openThreadRedline(thread, thread.turns[0]!);
        press(firstCard(), "Edit");
        (el("rl-edit-0") as HTMLTextAreaElement).value = "The term is three years.";
        press(firstCard(), "Save");
      },
      changesOf,
      [
        [true, "The term is three years."],
        [true, "Fees are due in 45 days."],
      ],
    ],
    [
      "undoing a change's wording",
      async () => {
        const thread = redlineMatter();
        thread.turns[0]!.changes![0]!.text = "The term is three years.";
        openThreadRedline(thread, thread.turns[0]!);
        press(firstCard(), "Undo");
      },
      changesOf,
      [
        [true, "The term is two years."],
        [true, "Fees are due in 45 days."],
      ],
    ],
    [
      "the counsel rewording a change",
      async () => {
        await WORKS["a rewording"]!().start();
        modelReplies(JSON.stringify({ text: "The term is eighteen months.", reason: "Softer." }));
      },
      changesOf,
      [
        [true, "The term is eighteen months."],
        [true, "Fees are due in 45 days."],
      ],
    ],
  ])("%s saves the matter as changed", async (_name, act, read, expected) => {
    await act();
    expect(read(await lastSaved())).toEqual(expected);
  });
});

describe("the two-step row", () => {
  const broken = new Error("The service is unavailable.");
  it.each([
    [
      "the factors were listed with none verified",
      "Off — add an authenticator app for extra protection",
      "intro",
      async () => ({ data: { totp: [], all: [] }, error: null }),
    ],
    [
      "one factor is verified",
      "On — your authenticator app is needed to sign in",
      "on",
      async () => ({ data: { totp: [{ id: "f1" }], all: [{ id: "f1", status: "verified" }] }, error: null }),
    ],
    [
      "the service answered with an error",
      "Couldn't check right now — open it again later",
      null,
      async () => ({ data: null, error: broken }),
    ],
    [
      "the service could not be reached",
      "Couldn't check right now — open it again later",
      null,
      async () => {
        throw broken;
      },
    ],
  ] as [string, string, string | null, () => Promise<FactorAnswer>][])(
    "when %s reads %j and offers the %s stage",
    async (_case, row, stage, factors) => {
      service.factors = factors;
      el("account-btn").click();
      await vi.waitFor(() => expect(text("acct-mfa")).toBe(row));
      el("acct-mfa-row").click();
      await vi.waitFor(() => expect(currentScreen()).toBe("mfa-setup"));
      const shown = ["intro", "scan", "codes", "on"].filter((name) => !el(`mfa-stage-${name}`).hidden);
      expect(shown).toEqual(stage ? [stage] : []);
      expect(text("mfa-setup-error")).toBe(
        stage ? "" : "Two-step sign-in couldn't be checked right now. Go back and try again in a moment.",
      );
    },
  );
});

// One request runs at a time. On thread B, while thread A's answer is being
// written, "Redline the N I checked" starts nothing: it says so, and counts
// the unticked topics for no redline (however often it is pressed).
describe("a redline asked on another thread while a request runs", () => {
  it("is told to wait and counts nothing", async () => {
    await WORKS["an answer"]!().start();
    const issue = (title: string, checked: boolean) => ({
      severity: "must" as const,
      title,
      detail: "",
      paras: [],
      checked,
    });
    const other = threadOf({
      id: 77,
      title: "Beta NDA",
      docTypeId: "nda",
      lastOpened: Date.now(),
      turns: [
        turnOf({
          kind: "review",
          answer: "Review.",
          review: {
            intro: "",
            issues: [issue("Indemnification", true), issue("Governing law", false)],
            playbook: [],
            questions: [],
            rest: "",
          },
        }),
      ],
    });
    threads.list.push(other);
    threads.current = other;
    renderCurrentThread();
    showScreen("answer-screen");
    for (let press = 0; press < 3; press++) el("redline-btn").click();
    await settle();
    expect(text("answer-error")).toBe(STILL_ANSWERING);
    expect(observations(historyKept()).byKind.nda?.uncheckedReviews ?? {}).toEqual({});
    modelReplies(LATE);
    await settle();
  });
});

// A learning run is paid for (a strong model reading up to 150,000
// characters): however the user walks about the screens meanwhile, its
// playbook is saved for the account that asked, and the run is reported
// as it ended. What a run finishing off the screen saved, or why it saved
// nothing, is told at the next opening of the playbooks screen.
describe("a late learning result", () => {
  const NDA_TEXT = "The Recipient shall keep the Confidential Information secret for three years.";
  // Cites the one paragraph each example here has.
  const PLAYBOOK = `## Term\n- **Usual position:** ${LATE} (Ex. 1, ¶1)`;
  const startLearning = async (name = "") => {
    localStorage.removeItem(stored.playbooks.name);
    openPlaybooks({ documents: [ownExample("Mutual NDA.docx", NDA_TEXT)] });
    (el("pb-new-name") as HTMLInputElement).value = name;
    el("pb-learn").click();
    await held("own_key_complete");
  };
  const learned = () => playbooks().filter((playbook) => playbook.positions.includes(LATE));
  const field = (id: string) => el(id) as HTMLInputElement;

  interface LateCase {
    walk: () => Promise<void>;
    reply: string;
    // How the stream ended: "length" is an answer cut at the token limit.
    finish?: string;
    // After the run ended (and, for the screen, at its next opening).
    saved: number;
    outcome: "finished" | "failed" | "none";
    check: () => Promise<void>;
  }
  const cases: Record<string, LateCase> = {
    "the user went home; the next opening opens it": {
      walk: async () => el("pb-back").click(),
      reply: PLAYBOOK,
      saved: 1,
      outcome: "finished",
      check: async () => {
        expect(currentScreen()).toBe("home");
        openPlaybooks();
        expect(el("pb-editor").hidden).toBe(false);
        expect(text("pb-preview")).toContain(LATE);
        expect(text("pb-error")).toBe("Kestrium finished learning “NDA terms” while you were away. It is saved.");
        // Told once.
        openPlaybooks();
        expect(text("pb-error")).toBe("");
      },
    },
    "the user reopened the screen and chose other documents": {
      walk: async () => {
        el("pb-back").click();
        openPlaybooks({ documents: [ownExample("Lease.docx", "The Tenant pays rent monthly.")] });
        expect(text("pb-learn")).toBe("Reading your documents…");
        expect((el("pb-learn") as HTMLButtonElement).disabled).toBe(true);
      },
      reply: PLAYBOOK,
      saved: 1,
      outcome: "finished",
      check: async () => {
        // The newer set stays for its own run; the playbook opens.
        expect(sourceNames()).toBe("Lease.docx");
        expect(text("pb-learn")).toBe("Learn my positions");
        expect(text("pb-preview")).toContain(LATE);
      },
    },
    "the user is editing another playbook, unsaved": {
      walk: async () => {
        const own = {
          id: "own",
          name: "My MSA positions",
          positions: "## Fees\n- **Usual position:** Net 30.",
          learnedFrom: 0,
          updated: "",
          docType: "msa",
        };
        localStorage.setItem(stored.playbooks.name, JSON.stringify([own]));
        openPlaybooks({ edit: "own" });
        field("pb-text").value = "Fees\nUsual position: Net 45, typed and not saved.";
      },
      reply: PLAYBOOK,
      saved: 1,
      outcome: "finished",
      check: async () => {
        expect(field("pb-text").value).toBe("Fees\nUsual position: Net 45, typed and not saved.");
        expect(field("pb-name").value).toBe("My MSA positions");
        expect(text("pb-error")).toBe("“NDA terms” is learned and saved in your list.");
        expect(text("pb-list")).toContain("NDA terms");
      },
    },
    "the user went home and the answer was not a playbook": {
      walk: async () => el("pb-back").click(),
      reply: "I'm sorry, I can't help with that.",
      saved: 0,
      outcome: "failed",
      check: async () => {
        openPlaybooks();
        expect(text("pb-error")).toBe(NO_POSITIONS_LEARNED);
        // The documents are back to try again.
        expect(sourceNames()).toBe("Mutual NDA.docx");
        expect(field("pb-new-name").value).toBe("NDA terms");
      },
    },
    "the user stayed and the answer was empty": {
      walk: async () => undefined,
      reply: "   ",
      saved: 0,
      outcome: "failed",
      check: async () => {
        expect(text("pb-error")).toBe(NO_POSITIONS_LEARNED);
        expect(sourceNames()).toBe("Mutual NDA.docx");
        expect((el("pb-learn") as HTMLButtonElement).disabled).toBe(false);
      },
    },
    "the answer was cut off at the token limit": {
      walk: async () => undefined,
      // Whole-looking topics, but the list stopped at the longest answer.
      reply: PLAYBOOK,
      finish: "length",
      saved: 0,
      outcome: "failed",
      check: async () => {
        expect(text("pb-error")).toBe(CUT_AT_LIMIT);
        expect(sourceNames()).toBe("Mutual NDA.docx");
      },
    },
    "the user went home and the answer was cut off": {
      walk: async () => el("pb-back").click(),
      reply: PLAYBOOK,
      finish: "length",
      saved: 0,
      outcome: "failed",
      check: async () => {
        openPlaybooks();
        expect(text("pb-error")).toBe(CUT_AT_LIMIT);
        expect(sourceNames()).toBe("Mutual NDA.docx");
      },
    },
    "the recent matters were deleted, then the run failed": {
      walk: async () => {
        el("pb-back").click();
        await settle();
        await forgetMatters();
      },
      reply: "I'm sorry, I can't help with that.",
      saved: 0,
      outcome: "failed",
      check: async () => {
        openPlaybooks();
        // The documents came from the deleted matters: they don't come back.
        expect(text("pb-sources")).toBe("No documents yet");
        expect(field("pb-new-name").value).toBe("");
        expect(text("pb-error")).toBe(NO_POSITIONS_LEARNED);
      },
    },
    "the recent matters were deleted on the screen, then the run failed": {
      walk: async () => {
        await forgetMatters();
      },
      reply: "I'm sorry, I can't help with that.",
      saved: 0,
      outcome: "failed",
      check: async () => {
        expect(text("pb-sources")).toBe("No documents yet");
        expect(text("pb-error")).toBe(NO_POSITIONS_LEARNED);
      },
    },
    "the history was switched off while it ran": {
      walk: async () => {
        // Two dropped governing-law changes make it a topic a new NDA
        // playbook starts out leaving alone, counted where counts live.
        const dropped = { topic: "Governing law", text: "Delaware.", proposed: "Delaware." };
        recordRedline("nda", [], [dropped], true);
        recordRedline("nda", [], [dropped], true);
        localStorage.setItem(stored.retention.name, "0");
      },
      reply: PLAYBOOK,
      saved: 1,
      outcome: "finished",
      check: async () => {
        expect(learned()[0]?.skipped).toBeUndefined();
        expect(localStorage.getItem(stored.playbooks.name)).not.toContain("governing law");
        localStorage.removeItem(stored.retention.name);
        localStorage.removeItem(stored.observations.name);
      },
    },
    "storage refused the learned playbook": {
      walk: async () => {
        const write = Storage.prototype.setItem;
        vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key, value) {
          if (key === stored.playbooks.name) throw new Error("The storage is full.");
          write.call(this, key, value);
        });
      },
      reply: PLAYBOOK,
      saved: 0,
      outcome: "finished",
      check: async () => {
        expect(text("pb-error")).toBe(unsavedText("NDA terms", "The storage is full."));
        expect(sourceNames()).toBe("Mutual NDA.docx");
        vi.restoreAllMocks();
        // Saved again from what came, with no second paid run.
        const asked = host.posted.filter((call) => call.cmd === "own_key_complete").length;
        el("pb-learn").click();
        await settle();
        expect(host.posted.filter((call) => call.cmd === "own_key_complete")).toHaveLength(asked);
        expect(learned()).toHaveLength(1);
        expect(el("pb-editor").hidden).toBe(false);
      },
    },
    "another account signed in before it finished": {
      walk: async () => {
        await signedOut();
        service.session = BEN;
        setCurrentAccount("user-ben");
        bindHistoryTo("user-ben");
      },
      reply: PLAYBOOK,
      saved: 0,
      outcome: "none",
      check: async () => {
        openPlaybooks();
        expect(text("pb-error")).toBe("");
        expect(text("pb-list")).not.toContain("NDA terms");
        expect(text("pb-sources")).toBe("No documents yet");
        service.session = ANN;
        setCurrentAccount("user-ann");
        bindHistoryTo("user-ann");
      },
    },
    "the account signed out": {
      walk: async () => {
        await signedOut();
      },
      reply: PLAYBOOK,
      saved: 0,
      outcome: "none",
      check: async () => {
        service.session = ANN;
        setCurrentAccount("user-ann");
        openPlaybooks();
        expect(text("pb-error")).toBe("");
        expect(text("pb-sources")).toBe("No documents yet");
      },
    },
  };

  it.each(Object.keys(cases))("when %s", async (name) => {
    const late = cases[name]!;
    await startLearning("NDA terms");
    await late.walk();
    await settle();
    modelReplies(late.reply, late.finish);
    await settle();
    expect(learned()).toHaveLength(late.saved);
    expect(service.outcomes).toEqual(late.outcome === "none" ? [] : [late.outcome]);
    await late.check();
  });
});

// A redline file made again from a reopened screen is the same decision:
// what it kept and dropped is counted once.
describe("a redline made again from a reopened screen", () => {
  it("counts its kept and dropped topics once", async () => {
    localStorage.removeItem(stored.observations.name);
    const thread = redlineMatter();
    thread.docTypeId = "nda";
    const turn = thread.turns[0]!;
    turn.changes = [
      { ...change("p1", "The term is two years."), topic: "Term" },
      { ...change("p2", "Fees are due in 45 days."), topic: "Payment terms", keep: false },
    ];
    for (let opening = 0; opening < 2; opening += 1) {
      openThreadRedline(thread, turn);
      el("rl-create").click();
      await settle();
      el("rl-back").click();
    }
    const nda = observations(historyKept()).byKind.nda;
    expect(nda?.deals).toBe(1);
    expect(nda?.keptTopics).toEqual({ term: 1 });
    expect(nda?.skippedTopics).toEqual({ "payment terms": 1 });
    expect(turn.redlineMade).toBe(true);
  });
});

// The rest of a stream the test has been feeding: its finish, its end, and
// the relay's answer.
function finishStream(call: PostedCommand): void {
  host.send(call, "onEvent", {
    t: "data",
    d: `${sse({ choices: [{ delta: {}, finish_reason: "stop" }], usage: USAGE })}data: [DONE]\n\n`,
  });
  host.send(call, "onEvent", { t: "end" });
  answer(call, true, null);
}

// A review's findings show while it is written; a walk away and back in the
// middle of it, and a stream that breaks after findings were shown.
describe("a review shown as it arrives", () => {
  const delta = (content: string) => sse({ choices: [{ delta: { content } }] });
  const titles = () => [...el("thread").querySelectorAll(".issue-title")].map((title) => title.textContent);
  const working = () => el("thread").querySelector(".working") !== null;

  async function startReview(): Promise<PostedCommand> {
    setAttachment(nda);
    el("act-review").click();
    const call = await held("own_key_complete");
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", { t: "data", d: delta("## Must fix\n- **Term** is one year [p1]\n- **Fe") });
    await settle();
    return call;
  }

  it("shows what had arrived when the user comes back to it, before any more arrives", async () => {
    const call = await startReview();
    expect([titles(), working()]).toEqual([["Term"], true]);
    const thread = threads.current as Thread;
    el("home-btn").click();
    await settle();
    openMatter(thread);
    await settle();
    expect([titles(), working()]).toEqual([["Term"], true]);
    host.send(call, "onEvent", { t: "data", d: delta("es** are due in 30 days [p2]\n") });
    await settle();
    expect(titles()).toEqual(["Term", "Fees"]);
    finishStream(call);
    await settle();
    expect([titles(), working(), lastTurn(thread)?.review?.issues.map((issue) => issue.checked)]).toEqual([
      ["Term", "Fees"],
      false,
      [true, true],
    ]);
  });

  it("says the review failed, and withdraws its findings, to a user who walked away and came back", async () => {
    const call = await startReview();
    const thread = threads.current as Thread;
    el("home-btn").click();
    await settle();
    openMatter(thread);
    await settle();
    expect(titles()).toEqual(["Term"]);
    answer(call, false, "The connection to the AI service was lost.");
    await settle();
    expect([titles(), working(), currentScreen()]).toEqual([[], false, "answer-screen"]);
    expect(text("answer-error")).toMatch(
      / The finding shown while it ran is withdrawn: a review that stops part-way can't say what the rest of the document holds\.$/,
    );
  });

  // The screen is painted once a frame: a finding that came in just before
  // the break was never on it, and is not counted as shown.
  it("counts only the findings that were on the screen when the stream broke", async () => {
    const call = await startReview();
    expect(titles()).toEqual(["Term"]);
    host.send(call, "onEvent", { t: "data", d: delta("es** are due in 30 days [p2]\n") });
    answer(call, false, "The connection to the AI service was lost.");
    await settle();
    expect(text("answer-error")).toMatch(
      / The finding shown while it ran is withdrawn: a review that stops part-way can't say what the rest of the document holds\.$/,
    );
  });

  it("withdraws the findings it showed when the stream breaks, and says so", async () => {
    const call = await startReview();
    expect(titles()).toEqual(["Term"]);
    answer(call, false, "The connection to the AI service was lost.");
    await settle();
    expect(titles()).toEqual([]);
    expect(text("answer-error")).toMatch(
      / The finding shown while it ran is withdrawn: a review that stops part-way can't say what the rest of the document holds\.$/,
    );
  });
});

// Any request, not only a review: a walk away and back while it is written
// draws what it has so far, with its Stop, not an empty sheet.
describe("a request shown as it arrives", () => {
  const delta = (content: string) => sse({ choices: [{ delta: { content } }] });
  const working = () => el("thread").querySelector(".working") !== null;
  const stop = () => el("thread").querySelector("[data-stop-run]") !== null;
  const lastAnswer = () => [...el("thread").querySelectorAll(".answer")].at(-1)?.textContent ?? "";

  async function walkAwayAndBack(): Promise<void> {
    const thread = threads.current as Thread;
    el("home-btn").click();
    await settle();
    openMatter(thread);
    await settle();
  }

  it("an answer shows its words so far and its Stop after a walk away and back", async () => {
    askFromHome("What does a mutual NDA protect?");
    const call = await held("own_key_complete");
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", { t: "data", d: delta("It protects the information ") });
    await settle();
    expect([lastAnswer(), stop()]).toEqual([expect.stringContaining("It protects the information"), true]);
    await walkAwayAndBack();
    expect([lastAnswer(), working(), stop()]).toEqual([
      expect.stringContaining("It protects the information"),
      true,
      true,
    ]);
    host.send(call, "onEvent", { t: "data", d: delta("each side shares.") });
    finishStream(call);
    await settle();
    expect([lastAnswer(), working()]).toEqual([expect.stringContaining("each side shares."), false]);
  });

  // A keyboard user on Stop keeps it while the words keep coming: each
  // frame draws the answer and its working row again.
  it.each([
    ["an answer", () => askFromHome("What does a mutual NDA protect?")],
    [
      "a review",
      () => {
        setAttachment(nda);
        el("act-review").click();
      },
    ],
  ])("%s keeps the keyboard on its Stop while it streams", async (_name, begin) => {
    begin();
    const call = await held("own_key_complete");
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", { t: "data", d: delta("## Must fix\n- **Term** is one year [p1]\n") });
    await settle();
    el("thread").querySelector<HTMLElement>("[data-stop-run]")?.focus();
    host.send(call, "onEvent", { t: "data", d: delta("- **Fees** are due in 30 days [p2]\n") });
    await settle();
    expect([lastAnswer().includes("Fees"), document.activeElement?.hasAttribute("data-stop-run")]).toEqual([
      true,
      true,
    ]);
    el("thread").querySelector<HTMLElement>("[data-stop-run]")?.click();
    await settle();
    expect(threads.busy).toBe(false);
  });

  it("an answer not yet begun shows its working row after a walk away and back", async () => {
    askFromHome("What does a mutual NDA protect?");
    const call = await held("own_key_complete");
    await walkAwayAndBack();
    expect([working(), stop()]).toEqual([true, true]);
    modelReplies(LATE);
    await settle();
    expect([lastAnswer(), working()]).toEqual([expect.stringContaining(LATE), false]);
    expect(call.cmd).toBe("own_key_complete");
  });

  it("a redline being proposed keeps its working row and Stop after a walk away and back", async () => {
    setAttachment(nda);
    el("act-redline").click();
    await held("own_key_complete");
    expect([working(), stop()]).toEqual([true, true]);
    await walkAwayAndBack();
    expect([working(), stop()]).toEqual([true, true]);
    // Its Stop is the run's own.
    el("thread").querySelector<HTMLElement>("[data-stop-run]")?.click();
    await settle();
    // Back on the thread, the user sees the run end as if they had never
    // left: the thread was only this request, so it goes with it.
    expect([threads.busy, currentScreen(), text("home-status")]).toEqual([false, "home", "Stopped."]);
  });
});

// A review in parts fails whole when one part fails; a part still in flight
// then may come back in the same moment, after the review is over.
describe("a part of a review landing after the review failed", () => {
  const long: Attachment = {
    ...nda,
    name: "Master Services Agreement.docx",
    paragraphs: [1, 2, 3].map((n) => ({
      id: `p${n}`,
      text: `Clause ${n}. ${"The supplier shall perform. ".repeat(1500)}`,
    })),
    chars: 3 * 40000,
  };

  // How far apart the two land, in turns of the page's work: from together
  // to after the review's end was handled.
  it.each([0, 3, 10])("paints nothing of it on the screen the failure left, %i turns apart", async (ticks) => {
    setAttachment(long);
    el("act-review").click();
    await vi.waitFor(() => expect(waiting("own_key_complete")).toHaveLength(3));
    const [first, second] = waiting("own_key_complete") as [PostedCommand, PostedCommand];
    const before = el("thread").innerHTML;
    // The first part's failure, and in the same moment the second part's
    // whole answer.
    host.send(second, "onEvent", { t: "status", status: 200, body: "" });
    host.send(second, "onEvent", {
      t: "data",
      d: sse({ choices: [{ delta: { content: `## Must fix\n- **Cap** ${LATE} [p2]\n` } }] }),
    });
    await settle();
    answer(first, false, "The connection to the AI service was lost.");
    for (let i = 0; i < ticks; i++) await Promise.resolve();
    host.send(second, "onEvent", {
      t: "data",
      d: `${sse({ choices: [{ delta: {}, finish_reason: "stop" }], usage: USAGE })}data: [DONE]\n\n`,
    });
    host.send(second, "onEvent", { t: "end" });
    answer(second, true, null);
    await settle();
    expect(text("answer-error")).toMatch(/^The connection to the AI service was lost\./);
    expect([el("thread").querySelector(".live-review, .working") === null, text("thread").includes(LATE)]).toEqual([
      true,
      false,
    ]);
    expect(before).not.toBe(el("thread").innerHTML);
  });
});
