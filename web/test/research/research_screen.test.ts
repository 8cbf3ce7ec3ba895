// @vitest-environment jsdom
// The case-law screen on the real page markup, over the real page bridge and
// a host that holds CourtListener's answers until the test gives them: only
// the newest search of the screen's opening may show, and what it shows is
// what "Ask Kestrium about these cases" hands on.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { KEY_REFUSED } from "../../src/research/core/courtlistener";
import { openResearchScreen, wireResearchScreen } from "../../src/research/screen/research_screen";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { installFakeHost, type FakeHost, type PostedCommand } from "../fake_host";
import { loadPage } from "../page";

const ORIGIN = "http://127.0.0.1:9";

let host: FakeHost;
let account = 0;
const asked: { name: string; text: string }[] = [];

const el = (id: string) => document.getElementById(id) as HTMLElement;

function searchAnswer(caseName: string): { status: number; body: string } {
  return {
    status: 200,
    body: JSON.stringify({ results: [{ caseName, citation: ["5 U.S. 137"], absolute_url: "/opinion/1/" }] }),
  };
}

function searchFor(words: string): void {
  (el("cl-q") as HTMLInputElement).value = words;
  el("cl-form").dispatchEvent(new Event("submit", { cancelable: true }));
}

async function heldSearches(count: number): Promise<PostedCommand[]> {
  const searches = () => host.posted.filter((call) => call.cmd === "courtlistener_get");
  await vi.waitFor(() => expect(searches()).toHaveLength(count));
  return searches();
}

const settle = async () => {
  for (let turn = 0; turn < 10; turn += 1) await new Promise((done) => setTimeout(done, 0));
};

beforeAll(() => {
  loadPage();
  host = installFakeHost();
  wireResearchScreen({ back: () => undefined, askAbout: (name, text) => asked.push({ name, text }) });
});

beforeEach(async () => {
  account += 1;
  setCurrentAccount(`user-${account}`);
  host.posted.length = 0;
  host.held.clear();
  host.answers = {
    get_courtlistener_status: [true, { has_token: true }],
    get_courtlistener_origin: [true, ORIGIN],
  };
  asked.length = 0;
  await openResearchScreen("home");
  host.held.add("courtlistener_get");
});

describe("searching case law", () => {
  // The first search's words were changed and searched again (or Search was
  // pressed twice); its answer comes back after the newer one's.
  it.each([
    ["other words", "consideration", "promissory estoppel"],
    ["the same words twice", "consideration", "consideration"],
  ])("shows only the newest search when an older one answers last (%s)", async (_name, first, second) => {
    searchFor(first);
    searchFor(second);
    const [older, newer] = await heldSearches(2);
    host.reply(newer!, true, searchAnswer("Newer v. Search"));
    await settle();
    expect((el("cl-search") as HTMLButtonElement).disabled).toBe(false);
    host.reply(older!, true, searchAnswer("Older v. Search"));
    await settle();
    expect(el("cl-results").textContent).toContain("Newer v. Search");
    expect(el("cl-results").textContent).not.toContain("Older v. Search");
    el("cl-ask").click();
    expect(asked).toEqual([{ name: `Case law: ${second}`, text: expect.stringContaining("Newer v. Search") }]);
  });

  it("keeps Search disabled while a newer search is still out", async () => {
    searchFor("consideration");
    searchFor("promissory estoppel");
    const [older] = await heldSearches(2);
    host.reply(older!, true, searchAnswer("Older v. Search"));
    await settle();
    expect((el("cl-search") as HTMLButtonElement).disabled).toBe(true);
    expect(el("cl-results").textContent).toContain("Searching CourtListener…");
  });

  it("leaves a reopened screen ready to search when the earlier opening's search answers late", async () => {
    searchFor("consideration");
    const [older] = await heldSearches(1);
    await openResearchScreen("home");
    expect((el("cl-search") as HTMLButtonElement).disabled).toBe(false);
    expect(el("cl-results").textContent).toBe("");
    host.reply(older!, true, searchAnswer("Older v. Search"));
    await settle();
    expect(el("cl-results").textContent).toBe("");
    expect(el("cl-below").hidden).toBe(true);
  });

  // A revoked or rotated key (CourtListener's token authentication answers
  // 401 {"detail": "Invalid token."}): the search leads to the connect sheet,
  // and so does the next one, rather than to Google Scholar as for an
  // account that never connected.
  it("leads to the connect sheet when CourtListener refuses the key, and again on the next search", async () => {
    host.answers.clear_courtlistener_token = [true, null];
    searchFor("consideration");
    const [refused] = await heldSearches(1);
    host.reply(refused!, true, { status: 401, body: '{"detail":"Invalid token."}' });
    await settle();
    expect(el("cl-sheet").hidden).toBe(false);
    expect(el("cl-setup").hidden).toBe(false);
    expect(el("cl-error").textContent).toBe(KEY_REFUSED);
    expect(el("cl-search-error").textContent).toBe("");
    expect(host.posted.filter((call) => call.cmd === "clear_courtlistener_token")).toHaveLength(1);
    el("cl-later").click();
    expect(el("cl-sheet").hidden).toBe(true);

    host.posted.length = 0;
    searchFor("consideration");
    await settle();
    expect(el("cl-sheet").hidden).toBe(false);
    expect(el("cl-error").textContent).toBe(KEY_REFUSED);
    expect(host.posted.map((call) => call.cmd)).not.toContain("courtlistener_get");
    expect(host.posted.map((call) => call.cmd)).not.toContain("plugin:opener|open_url");
    el("cl-later").click();
  });

  // The user pasted a new key while a search sent with the old one was out:
  // the old key's refusal is not the new key's. Removing the key then would
  // throw away the one the user just connected.
  it.each([
    ["after the new key was checked", false],
    ["while the new key is being checked", true],
  ])("keeps a key connected %s when the old key's refusal lands", async (_name, checking) => {
    host.answers.set_courtlistener_token = [true, null];
    host.answers.validate_courtlistener_token = [true, { ok: true, message: "" }];
    host.answers.clear_courtlistener_token = [true, null];
    if (checking) host.held.add("validate_courtlistener_token");
    searchFor("consideration");
    const [old] = await heldSearches(1);
    const { openConnectSheet } = await import("../../src/research/screen/connect_sheet");
    openConnectSheet(false);
    (el("cl-key") as HTMLInputElement).value = "n".repeat(40);
    el("cl-connect").click();
    const validation = () => host.posted.find((call) => call.cmd === "validate_courtlistener_token");
    await vi.waitFor(() => expect(validation()).toBeDefined());
    if (!checking) await settle();
    host.reply(old!, true, { status: 401, body: '{"detail":"Invalid token."}' });
    await settle();
    if (checking) {
      host.reply(validation()!, true, { ok: true, message: "" });
      await settle();
    }
    expect(host.posted.map((call) => call.cmd)).not.toContain("clear_courtlistener_token");
    // The search goes again, with the key now stored.
    const [, again] = await heldSearches(2);
    host.reply(again!, true, searchAnswer("Newer v. Key"));
    await settle();
    expect(el("cl-results").textContent).toContain("Newer v. Key");
    expect(el("cl-sheet").hidden).toBe(true);
    expect(el("cl-error").textContent).toBe("");
  });
});
