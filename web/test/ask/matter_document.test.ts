// @vitest-environment jsdom
// The document stays with its matter: the real page wired by boot, the real
// page bridge over a host side that holds the own-key relay until the test
// answers it, and the account service's client stood in for.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

interface FakeSession {
  user: { id: string; email: string };
  access_token: string;
}

const service = vi.hoisted(() => ({ session: null as FakeSession | null }));

vi.mock("../../src/account/service", () => ({
  accountService: () => ({
    auth: {
      getUser: async () => ({ data: { user: service.session?.user ?? null }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => undefined } } }),
      mfa: {
        listFactors: async () => ({ data: { totp: [], all: [] }, error: null }),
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
  currentSession: async () => service.session,
  signedInUser: async () => service.session?.user ?? null,
  endSession: async () => {
    service.session = null;
  },
  hasSession: async () => service.session !== null,
  accessToken: async () => service.session?.access_token ?? null,
  callFunction: async () => ({}),
  latestConsentRecord: async () => null,
}));

import { ACKNOWLEDGMENTS_VERSION } from "../../src/account/consent";
import { boot } from "../../src/boot";
import type { Attachment } from "../../src/document/attachment";
import { dropAttachment, setAttachment, showHome } from "../../src/home/home";
import { openMatter } from "../../src/home/recent";
import { bindHistoryTo, loadMattersHistory, sealMatters } from "../../src/matters/history";
import { observations, sideKey } from "../../src/playbooks/core/observations";
import { threads, type Thread } from "../../src/matters/threads";
import { signOut } from "../../src/settings/sign_out";
import { bytesToBase64 } from "../../src/shell/base64";
import { currentScreen } from "../../src/shell/screens";
import { closeSheet } from "../../src/shell/sheet";
import { stored } from "../../src/shell/stored_data";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { openThreadChanges, openThreadRedline, STILL_ANSWERING } from "../../src/ask/ask_flow";
import { installFakeHost, type FakeHost, type PostedCommand } from "../fake_host";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

const ANN: FakeSession = { user: { id: "user-ann", email: "ann@example.com" }, access_token: "token-ann" };
const BEN: FakeSession = { user: { id: "user-ben", email: "ben@example.com" }, access_token: "token-ben" };
const MATTERS_KEY = bytesToBase64(new Uint8Array(32).fill(7));

// Where the save dialog put the file: another name and folder than asked.
const SAVED_AS = "file:///home/ann/Clients/Acme/NDA%20%E2%80%94%20our%20redline.docx";

let host: FakeHost;
const answered = new Set<number>();
let storedHistory: string | null = null;
// The history's file can't be written (a full disk, a locked folder).
let saveFails = false;

const el = (id: string) => document.getElementById(id) as HTMLElement;
const text = (id: string) => el(id).textContent ?? "";
const waiting = (cmd: string) => host.posted.filter((call) => call.cmd === cmd && !answered.has(call.id));
const sent = (cmd: string) => host.posted.filter((call) => call.cmd === cmd);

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

const sse = (piece: unknown) => `data: ${JSON.stringify(piece)}\n\n`;

// The relay's side of every own-key request still open.
function modelReplies(reply: string): void {
  for (const call of waiting("own_key_complete")) {
    answered.add(call.id);
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", {
      t: "data",
      d: `${sse({ choices: [{ delta: { content: reply } }] })}${sse({
        choices: [{ delta: {}, finish_reason: "stop" }],
        usage: { prompt_tokens: 40, completion_tokens: 20 },
      })}data: [DONE]\n\n`,
    });
    host.send(call, "onEvent", { t: "end" });
    host.reply(call, true, null);
  }
}

// The request the relay was last asked to send: its last user message.
function lastRequest(): string {
  const call = sent("own_key_complete").at(-1) as PostedCommand;
  const body = JSON.parse(String((call.args as { body?: unknown }).body ?? "{}")) as {
    messages?: { role: string; content: string }[];
  };
  return body.messages?.at(-1)?.content ?? "";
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

// The file as the history keeps it.
function withoutBytes(): Attachment {
  const kept = { ...nda };
  delete kept.bytesB64;
  return kept;
}

const REVIEW = "## Must fix\n- **Term** — One year is short. [p1]";

function askFromHome(question: string): void {
  (el("ask") as HTMLTextAreaElement).value = question;
  el("go-btn").click();
}

async function answeredQuestion(question: string, reply: string): Promise<Thread> {
  setAttachment(nda);
  askFromHome(question);
  await held("own_key_complete");
  modelReplies(reply);
  await settle();
  return threads.current as Thread;
}

beforeAll(async () => {
  window.scrollTo = vi.fn();
  Element.prototype.scrollIntoView = vi.fn();
  host = installFakeHost();
  host.respond = (cmd, args) => {
    if (cmd === "get_own_key_status") return { provider: "digitalocean", has_key: true };
    if (cmd === "get_courtlistener_status") return { has_token: false };
    if (cmd === "secure_get") return MATTERS_KEY;
    if (cmd === "matters_load") return storedHistory;
    if (cmd === "matters_save") {
      if (saveFails) throw "Could not save the matters.";
      storedHistory = String(args.data);
    }
    if (cmd === "build_redline_in_place") return "SU5QTEFDRQ==";
    if (cmd === "write_export") return SAVED_AS;
    return null;
  };
  loadPage();
  localStorage.setItem(
    stored.consent.name,
    JSON.stringify({ version: ACKNOWLEDGMENTS_VERSION, email: ANN.user.email }),
  );
  service.session = ANN;
  await boot();
});

beforeEach(async () => {
  await settle();
  host.held = new Set(["own_key_complete"]);
  storedHistory = null;
  saveFails = false;
  service.session = ANN;
  setCurrentAccount("user-ann");
  bindHistoryTo("user-ann");
  await loadMattersHistory();
  host.posted.length = 0;
  answered.clear();
  threads.list = [];
  threads.current = null;
  closeSheet();
  el("answer-error").textContent = "";
  dropAttachment();
  await showHome();
});

describe("a second action on a matter", () => {
  it("is offered under the answer and runs on the same thread, without the file dropped again", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    expect(currentScreen()).toBe("answer-screen");
    // Home let go of the file when the answer came.
    expect(el("attachment").hidden).toBe(true);
    expect(el("doc-more").hidden).toBe(false);
    expect(["fu-review", "fu-summary", "fu-dates"].map((id) => el(id).hidden)).toEqual([false, false, false]);
    expect(el("fu-counsel").hidden).toBe(true);

    el("fu-review").click();
    await held("own_key_complete");
    modelReplies(REVIEW);
    await settle();
    expect(threads.list).toEqual([thread]);
    expect(thread.turns.map((turn) => turn.kind)).toEqual(["ask", "review"]);
    expect(thread.turns[1]?.review?.issues[0]?.title).toBe("Term");
    // The review was of the matter's document, as home's would have been.
    expect(lastRequest()).toContain("The term is one year.");
    // A review done: it is not offered again; key dates still are.
    expect(el("fu-review").hidden).toBe(true);
    expect(el("fu-dates").hidden).toBe(false);

    el("fu-dates").click();
    await held("own_key_complete");
    expect(lastRequest()).toContain("List every date, deadline and time period");
    modelReplies('None fixed.\n```json\n[{"date":"2027-03-01","title":"Term ends"}]\n```');
    await settle();
    expect(thread.turns.map((turn) => turn.question)).toEqual([
      "Who can disclose what?",
      "Review this document and tell me what I should worry about.",
      "Key dates and deadlines",
    ]);
    expect(el("dates-btn").hidden).toBe(false);
    expect(el("fu-dates").hidden).toBe(true);
  });

  it("leaves the keyboard in the follow-up box while it runs, not on the page behind the hidden actions", async () => {
    await answeredQuestion("Who can disclose what?", "Either party [p1].");
    el("fu-summary").focus();
    el("fu-summary").click();
    await held("own_key_complete");
    expect(el("after").hidden).toBe(true);
    expect(document.activeElement?.id).toBe("follow");
    modelReplies("In short.");
    await settle();
    expect(document.activeElement?.id).toBe("follow");
  });

  it("pressed while another matter's answer still streams is told to wait and adds nothing", async () => {
    const other = threadOf({
      id: 90,
      title: "Other",
      attachment: nda,
      lastOpened: Date.now(),
      turns: [turnOf({ answer: "A." })],
    });
    setAttachment({ ...nda, name: "Lease.docx" });
    askFromHome("What is the rent?");
    await held("own_key_complete");
    threads.list.push(other);
    openMatter(other);
    el("fu-summary").click();
    await settle();
    expect(text("answer-error")).toBe(STILL_ANSWERING);
    expect(other.turns).toHaveLength(1);
    modelReplies("The rent.");
    await settle();
  });

  it("keeps the run and the typed follow-up when Escape is pressed while it streams", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    el("fu-summary").click();
    await held("own_key_complete");
    const box = el("follow") as HTMLTextAreaElement;
    box.value = "And the fees?";
    box.focus();
    box.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await settle();
    expect(box.value).toBe("And the fees?");
    modelReplies("In short: one year.");
    await settle();
    expect(thread.turns.at(-1)?.answer).toBe("In short: one year.");
  });
});

describe("one matter per document", () => {
  it("a request from home on the same file continues its matter, and home lists it once", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    await showHome();
    // The same file dropped again, as a fresh read of it.
    setAttachment({ ...nda, paragraphs: nda.paragraphs.map((p) => ({ ...p })) });
    el("act-review").click();
    await held("own_key_complete");
    modelReplies(REVIEW);
    await settle();
    expect(threads.list).toEqual([thread]);
    expect(thread.turns.map((turn) => turn.kind)).toEqual(["ask", "review"]);
    await showHome();
    expect(el("recent-list").querySelectorAll("[data-thread]")).toHaveLength(1);
  });

  it("the same file dropped again while its matter's request still runs is told to wait and adds nothing", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    el("fu-summary").click();
    await held("own_key_complete");
    await showHome();
    setAttachment({ ...nda, paragraphs: nda.paragraphs.map((p) => ({ ...p })) });
    el("act-review").click();
    await settle();
    expect(text("home-error")).toBe(STILL_ANSWERING);
    expect(thread.turns).toHaveLength(2);
    modelReplies("In short.");
    await settle();
    expect(thread.turns.map((turn) => turn.answer)).toEqual(["Either party [p1].", "In short."]);
    // Pressed again once it is done, it runs, and the wait is no longer asked.
    await showHome();
    setAttachment(nda);
    el("act-review").click();
    await held("own_key_complete");
    modelReplies(REVIEW);
    await settle();
    expect(thread.turns).toHaveLength(3);
    expect(text("home-error")).toBe("");
  });

  it("continues the matter in memory when its history can't be written, and says nothing of it", async () => {
    saveFails = true;
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    await showHome();
    setAttachment(nda);
    el("act-summary").click();
    await held("own_key_complete");
    modelReplies("In short.");
    await settle();
    expect(sent("matters_save").length).toBeGreaterThan(0);
    expect(storedHistory).toBeNull();
    expect(threads.list).toEqual([thread]);
    expect(thread.turns).toHaveLength(2);
    expect([text("answer-error"), text("home-error")]).toEqual(["", ""]);
  });

  it("takes the side as home has it now, no side (read neutrally) included", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    thread.client = { name: "Acme", role: "Discloser" };
    await showHome();
    setAttachment(nda);
    el("act-summary").click();
    await held("own_key_complete");
    modelReplies("In short.");
    await settle();
    expect(threads.list).toEqual([thread]);
    expect(thread.client).toBeNull();
  });

  it("a new version of the file (other words) is a matter of its own", async () => {
    await answeredQuestion("Who can disclose what?", "Either party [p1].");
    await showHome();
    setAttachment({ ...nda, paragraphs: [{ id: "p1", text: "The term is two years." }] });
    askFromHome("And now?");
    await held("own_key_complete");
    modelReplies("Two years.");
    await settle();
    expect(threads.list).toHaveLength(2);
  });

  it("a check before sending joins the matter, but not while a request on it runs", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    await showHome();
    setAttachment(nda);
    el("act-more").click();
    document.querySelector<HTMLElement>('#sheet-body [data-task="proofread"]')?.click();
    await settle();
    expect(threads.list).toEqual([thread]);
    expect(thread.turns).toHaveLength(2);

    // A summary of the matter runs; the same file's check meanwhile is kept
    // apart, so the stream still paints and lands in the summary's own turn.
    el("fu-summary").click();
    await held("own_key_complete");
    await showHome();
    setAttachment(nda);
    el("act-more").click();
    document.querySelector<HTMLElement>('#sheet-body [data-task="proofread"]')?.click();
    await settle();
    modelReplies("Summary words.");
    await settle();
    expect(thread.turns.map((turn) => turn.answer.slice(0, 14))).toEqual([
      "Either party [",
      expect.any(String),
      "Summary words.",
    ]);
    expect(threads.list).toHaveLength(2);
  });

  it("a history from before holds two matters for one file: they open as one, every turn kept", async () => {
    const older = threadOf({
      title: "Mutual NDA",
      attachment: withoutBytes(),
      lastOpened: Date.now() - 2000,
      turns: [turnOf({ question: "First?", answer: "First." })],
    });
    const newer = threadOf({
      title: "Mutual NDA",
      attachment: withoutBytes(),
      lastOpened: Date.now() - 1000,
      turns: [turnOf({ question: "Second?", answer: "Second." })],
    });
    const question = threadOf({
      title: "A question",
      lastOpened: Date.now() - 500,
      turns: [turnOf({ question: "Plain?", answer: "Plain." })],
    });
    storedHistory = await sealMatters(
      [older, newer, question].map((item) => ({ lastOpened: item.lastOpened, item })),
      MATTERS_KEY,
      "user-ann",
    );
    bindHistoryTo("user-ann");
    await loadMattersHistory();
    expect(threads.list.map((thread) => thread.title)).toEqual(["A question", "Mutual NDA"]);
    const matter = threads.list[1] as Thread;
    expect(matter.turns.map((turn) => turn.question)).toEqual(["First?", "Second?"]);
    openMatter(matter);
    expect(text("thread")).toContain("First.");
    expect(text("thread")).toContain("Second.");
    // Reopened, it is written back as one.
    await settle();
    expect(sent("matters_save").length).toBeGreaterThan(0);
  });

  it("another account signing in on this computer finds none of the first one's matters to join", async () => {
    await answeredQuestion("Who can disclose what?", "Either party [p1].");
    setCurrentAccount(null);
    await signOut();
    service.session = BEN;
    setCurrentAccount("user-ben");
    bindHistoryTo("user-ben");
    await loadMattersHistory();
    await showHome();
    setAttachment(nda);
    askFromHome("Mine?");
    await held("own_key_complete");
    modelReplies("Yours.");
    await settle();
    expect(threads.list).toHaveLength(1);
    expect(threads.list[0]?.turns.map((turn) => turn.question)).toEqual(["Mine?"]);
  });
});

describe("another account signing in while a continued matter's review streams", () => {
  it("gets none of the review, and its own request on the file starts a matter of its own", async () => {
    const anns = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    await showHome();
    setAttachment(nda);
    el("act-review").click();
    const call = await held("own_key_complete");
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", { t: "data", d: sse({ choices: [{ delta: { content: "## Must fix\n" } }] }) });
    await settle();
    setCurrentAccount(null);
    await signOut();
    service.session = BEN;
    setCurrentAccount("user-ben");
    bindHistoryTo("user-ben");
    await loadMattersHistory();
    modelReplies(REVIEW);
    await settle();
    expect(threads.list).toEqual([]);
    await showHome();
    setAttachment(nda);
    askFromHome("Mine?");
    await held("own_key_complete");
    modelReplies("Yours.");
    await settle();
    expect(threads.list.map((thread) => thread.turns.map((turn) => turn.question))).toEqual([["Mine?"]]);
    expect(threads.list[0]).not.toBe(anns);
  });
});

describe("a paragraph marked from a citation", () => {
  const cited = (pane: string) => [...el(pane).querySelectorAll(".doc-p.cited")].map((p) => p.id);
  const cite = (id: string) => {
    const button = el("thread").querySelector<HTMLElement>(`[data-cite="${id}"]`);
    if (!button) expect.fail(`no citation ${id}`);
    button.click();
  };

  beforeAll(() => {
    // The pane laid out, as in a window of 900 pixels and more.
    Object.defineProperty(HTMLElement.prototype, "offsetParent", {
      configurable: true,
      get() {
        return document.body;
      },
    });
    window.matchMedia = ((query: string) => ({ matches: true, media: query })) as unknown as typeof window.matchMedia;
  });

  it("is not carried into the next request's document pane", async () => {
    await answeredQuestion("Who can disclose what?", "Either party [p1].");
    cite("p1");
    expect(cited("doc-pane")).toEqual(["doc-pane-p-p1"]);
    el("fu-review").click();
    await held("own_key_complete");
    expect(cited("doc-pane")).toEqual([]);
    modelReplies(REVIEW);
    await settle();
    expect(cited("doc-pane")).toEqual([]);
  });

  it("is not carried into the same matter opened again, nor into another screen", async () => {
    const thread = await answeredQuestion("Who can disclose what?", "Either party [p1].");
    cite("p1");
    await showHome();
    openMatter(thread);
    expect(cited("doc-pane")).toEqual([]);
    cite("p1");
    el("home-btn").click();
    await settle();
    setAttachment(nda);
    el("act-review").click();
    await held("own_key_complete");
    modelReplies(REVIEW);
    await settle();
    expect(currentScreen()).toBe("answer-screen");
    expect(cited("doc-pane")).toEqual([]);
  });
});

describe("the done panel", () => {
  const change = (id: string, after: string) => ({ id, text: after, reason: "Because.", keep: true, proposed: after });

  it("of a redline names the file as saved", async () => {
    const thread = threadOf({
      title: "Mutual NDA",
      attachment: nda,
      lastOpened: Date.now(),
      turns: [turnOf({ kind: "redline", answer: "Changes.", changes: [change("p1", "The term is two years.")] })],
    });
    threads.list = [thread];
    threads.current = thread;
    openThreadRedline(thread, thread.turns[0]!);
    el("rl-create").click();
    await vi.waitFor(() => expect(el("rl-done").hidden).toBe(false));
    expect(text("rl-done-file")).toBe("Saved as “NDA — our redline.docx” in Acme.");
  });

  it("of a response to their changes names the file as saved", async () => {
    const theirs: Attachment = {
      ...nda,
      changed: [{ id: "p2", before: "Fees are due in 30 days.", after: "Fees are due in 90 days." }],
    };
    const thread = threadOf({ title: "Their NDA", attachment: theirs, lastOpened: Date.now() });
    threads.list = [thread];
    threads.current = thread;
    openThreadChanges(thread);
    await held("own_key_complete");
    modelReplies(JSON.stringify({ changes: [{ id: "p2", effect: "hurts", why: "Slower.", suggest: "reject" }] }));
    await settle();
    el("ch-create").click();
    await vi.waitFor(() => expect(document.getElementById("ch-pack")).not.toBeNull());
    expect(text("ch-pack-file")).toBe("Saved as “NDA — our redline.docx” in Acme.");
  });
});

describe("a matter continued for another side", () => {
  const ACME = { name: "Acme", role: "Discloser" };
  const HALCYON = { name: "Halcyon", role: "Recipient" };
  const change = (id: string, after: string, keep: boolean) => ({
    id,
    text: after,
    reason: "Because.",
    keep,
    proposed: after,
    topic: "Term",
  });

  // A redline read for Acme, then the matter taken up from home for Halcyon.
  function redlineForAcme(): Thread {
    const thread = threadOf({
      title: "Mutual NDA",
      attachment: nda,
      docTypeId: "nda",
      client: HALCYON,
      lastOpened: Date.now(),
      turns: [
        turnOf({
          kind: "redline",
          answer: "Changes.",
          side: ACME,
          changes: [change("p1", "The term is two years.", true)],
        }),
        turnOf({ answer: "Either party [p1]." }),
      ],
    });
    threads.list = [thread];
    threads.current = thread;
    return thread;
  }

  it("drafts the cover note of the earlier redline for the side that redline was read for", async () => {
    const thread = redlineForAcme();
    openMatter(thread);
    expect(el("fu-counsel").hidden).toBe(false);
    el("fu-counsel").click();
    await held("own_key_complete");
    expect(lastRequest()).toContain("counsel for Acme (the Discloser)");
    expect(lastRequest()).not.toContain("Halcyon");
    modelReplies("Subject: Our redline");
    await settle();
  });

  it("learns what the earlier redline kept and dropped as the side it was read for", async () => {
    const thread = redlineForAcme();
    const turn = thread.turns[0]!;
    turn.changes = [change("p1", "The term is two years.", true), change("p2", "Fees are due in 60 days.", false)];
    openThreadRedline(thread, turn);
    el("rl-create").click();
    await vi.waitFor(() => expect(el("rl-done").hidden).toBe(false));
    const sides = [true, false].flatMap((kept) => Object.keys(observations(kept).byKind["nda"]?.bySide ?? {}));
    expect(sides).toEqual([sideKey("Discloser")]);
  });
});

describe("a document action under the answer", () => {
  const TEXAS: Attachment = {
    ...nda,
    paragraphs: [
      ...nda.paragraphs,
      { id: "p3", text: "This Agreement is governed by the laws of the State of Texas." },
    ],
  };
  const allSent = () => {
    const call = sent("own_key_complete").at(-1) as PostedCommand;
    const body = JSON.parse(String((call.args as { body?: unknown }).body ?? "{}")) as {
      messages?: { content: string }[];
    };
    return (body.messages ?? []).map((message) => message.content).join("\n");
  };
  const times = (haystack: string, needle: string) => haystack.split(needle).length - 1;

  it.each([
    ["fu-summary", "In short."],
    ["fu-review", REVIEW],
  ])("%s is sent with the matter's side and the document's law, once", async (button, reply) => {
    const thread = threadOf({
      title: "Mutual NDA",
      attachment: TEXAS,
      client: { name: "Acme", role: "Discloser" },
      lastOpened: Date.now(),
      turns: [turnOf({ answer: "Either party [p1]." })],
    });
    threads.list = [thread];
    openMatter(thread);
    el(button).click();
    await held("own_key_complete");
    const request = allSent();
    modelReplies(reply);
    await settle();
    expect(times(request, "I represent Acme")).toBe(1);
    expect(times(request, "The document chooses Texas law")).toBe(1);
  });
});

describe("a review asked under the answer", () => {
  const NUMBERED: Attachment = {
    ...nda,
    paragraphs: [
      { id: "p1", text: "The term is one year.", number: "4.3" },
      { id: "p2", text: "Fees are due in 30 days.", number: "5.1" },
    ],
  };

  it("draws its findings as they arrive, named by their clause numbers", async () => {
    const thread = threadOf({
      title: "Mutual NDA",
      attachment: NUMBERED,
      lastOpened: Date.now(),
      turns: [turnOf({ answer: "Either party [p1]." })],
    });
    threads.list = [thread];
    openMatter(thread);
    el("fu-review").click();
    const call = await held("own_key_complete");
    host.send(call, "onEvent", { t: "status", status: 200, body: "" });
    host.send(call, "onEvent", {
      t: "data",
      d: sse({ choices: [{ delta: { content: "## Must fix\n- **Term** — One year is short. [p1]\n" } }] }),
    });
    await settle();
    const shown = el("thread").querySelectorAll(".sheet");
    const last = shown[shown.length - 1]?.textContent ?? "";
    expect(last).toContain("Term");
    expect(last).toContain("4.3");
    expect(last).not.toContain("¶1");
    answered.add(call.id);
    host.send(call, "onEvent", {
      t: "data",
      d: `${sse({ choices: [{ delta: {}, finish_reason: "stop" }], usage: { prompt_tokens: 40, completion_tokens: 20 } })}data: [DONE]\n\n`,
    });
    host.send(call, "onEvent", { t: "end" });
    host.reply(call, true, null);
    await settle();
    expect(thread.turns.at(-1)?.review?.issues[0]?.title).toBe("Term");
    expect(el("thread").textContent).toContain("4.3");
  });
});
