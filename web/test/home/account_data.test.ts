// @vitest-environment jsdom
// One computer, two accounts: what the first leaves behind for the second,
// for every way the first one's time can end. The real page markup, the real
// page bridge, the real account library (its session kept through the
// bridge) and real Web Crypto, over a host side that keeps a keyring and a
// data folder the way the native host does.
import { ownExample } from "../../src/playbooks/core/examples";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ACKNOWLEDGMENTS_VERSION } from "../../src/account/consent";
import type { Attachment } from "../../src/document/attachment";
import type { OfferThread } from "../../src/playbooks/core/offer";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

// The desktop build on Linux, inside the app's shell.
vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

const RESERVED = ["kt.ownkey.secret", "kt.ownkey.provider", "kt.ownkey.do", "kt.courtlistener.token"];

// The host's side: the credential store, the data folder, the relays' keys.
class Computer {
  keyring = new Map<string, string>();
  files = new Map<string, string>();
  // A command named here ("cmd", or "cmd key" for one entry) fails with its
  // message.
  failing = new Map<string, string>();

  respond = (cmd: string, args: Record<string, unknown>): unknown => {
    const key = String(args.key ?? "");
    const failure = this.failing.get(cmd) ?? this.failing.get(`${cmd} ${key}`);
    if (failure) throw failure;
    switch (cmd) {
      case "secure_get":
      case "secure_set":
      case "secure_delete":
        if (RESERVED.includes(key)) throw "secure storage unavailable";
        if (cmd === "secure_get") return this.keyring.get(key) ?? null;
        if (cmd === "secure_set") this.keyring.set(key, String(args.value));
        else this.keyring.delete(key);
        return null;
      case "matters_load":
        return this.files.get("matters.bin") ?? null;
      case "matters_save":
        this.files.set("matters.bin", String(args.data));
        return null;
      case "matters_clear":
        this.files.delete("project_folder.txt");
        this.files.delete("matters.bin");
        return null;
      case "set_own_key":
        this.keyring.set("kt.ownkey.secret", String(args.key));
        this.keyring.set("kt.ownkey.provider", String(args.provider));
        return null;
      case "clear_own_key":
        for (const name of ["kt.ownkey.secret", "kt.ownkey.provider", "kt.ownkey.do"]) this.keyring.delete(name);
        return null;
      case "get_own_key_status": {
        const has = this.keyring.has("kt.ownkey.secret");
        return { provider: has ? (this.keyring.get("kt.ownkey.provider") ?? "digitalocean") : null, has_key: has };
      }
      case "set_courtlistener_token":
        this.keyring.set("kt.courtlistener.token", String(args.token));
        return null;
      case "clear_courtlistener_token":
        this.keyring.delete("kt.courtlistener.token");
        return null;
      case "get_courtlistener_status":
        return { has_token: this.keyring.has("kt.courtlistener.token") };
      case "courtlistener_get":
        if (!this.keyring.has("kt.courtlistener.token")) throw "no courtlistener token";
        return {
          status: 200,
          body: JSON.stringify({
            results: [
              { caseName: "Acme Corp v. Beta Holdings", citation: ["5 U.S. 137"], absolute_url: "/opinion/1/" },
            ],
          }),
        };
      default:
        return null;
    }
  };
}

// The page as it starts: the modules afresh (a restart of the app), the
// markup, and the wiring the account's ends go through.
async function openPage() {
  vi.resetModules();
  loadPage();
  const page = {
    flow: await import("../../src/home/signed_in_flow"),
    signOut: await import("../../src/settings/sign_out"),
    history: await import("../../src/matters/history"),
    threads: (await import("../../src/matters/threads")).threads,
    home: await import("../../src/home/home"),
    twoStep: await import("../../src/account/two_step_code"),
    service: await import("../../src/account/service"),
    tickets: await import("../../src/shell/work_ticket"),
    observations: await import("../../src/playbooks/core/observations"),
    playbookOffer: await import("../../src/playbooks/core/offer"),
    playbookOfferCore: await import("../../src/playbooks/core/offer"),
  };
  let twoStepSignOut: Promise<void> = Promise.resolve();
  page.twoStep.wireTwoStepCodeScreen(() => (twoStepSignOut = page.signOut.signOut()));
  page.flow.wireSessionEnd();
  return { ...page, twoStepSignedOut: () => twoStepSignOut };
}

type Page = Awaited<ReturnType<typeof openPage>>;

const A = { id: "0b5c6a3e-aaaa-4c1e-9d0f-000000000001", email: "ann@firm.example" };
const B = { id: "0b5c6a3e-bbbb-4c1e-9d0f-000000000002", email: "bo@firm.example" };

const contract: Attachment = {
  name: "Acme supply.docx",
  kind: "docx",
  paragraphs: [{ id: "p1", text: "Acme shall indemnify Beta against all claims." }],
  pages: null,
  chars: 45,
};

const ACCOUNT_KEYS = [
  "kt.practiceState",
  "kt.testRuns.v1",
  "kt.playbooks.v1",
  "kt.playbookOffer.v1",
  "kt.routines.v1",
  "kt.writingStyle.v1",
  "kt.observations.v1",
  "kt.workflowOffers.v1",
  "kt.stateHabit.v1",
  "kt.projectSnapshot.v1",
];
const COMPUTER_SETTINGS = { "kt.matters.days": "90", "kt.alwaysStrongest": "on", "kt.mfa.offer": "dismissed" };

function signConsent(user: { email: string }): void {
  localStorage.setItem(
    "kt.consent.v1",
    JSON.stringify({
      version: ACKNOWLEDGMENTS_VERSION,
      email: user.email,
      acceptedAt: "2026-11-20T10:00:00Z",
      fullName: "Signer",
      clauseKeys: [],
    }),
  );
}

async function signIn(page: Page, user: { id: string; email: string }): Promise<void> {
  signConsent(user);
  await page.flow.continueSignedInAs(user);
}

const field = (id: string) => document.getElementById(id) as HTMLTextAreaElement;

// Account A's working day: a matter about a contract kept in the history,
// learned data, a practice state, run history, its own AI key and case-law
// token, and a half-typed request with the contract still attached.
async function workAsA(page: Page): Promise<void> {
  await signIn(page, A);
  page.threads.list = [
    threadOf({
      title: "Acme supply",
      attachment: contract,
      lastOpened: Date.now(),
      turns: [turnOf({ question: "Who indemnifies whom?", answer: "Acme indemnifies Beta under ¶1." })],
    }),
  ];
  await page.history.saveMattersHistory();
  for (const key of ACCOUNT_KEYS) localStorage.setItem(key, key === "kt.practiceState" ? "Ohio" : "[{}]");
  // What was learned while the history is off lives in memory only.
  const dropped = { topic: "Governing law", text: "Delaware.", proposed: "Delaware." };
  for (let redline = 0; redline < 2; redline++) page.observations.recordRedline("nda", [], [dropped], false);
  expect(page.observations.leaveAloneTopicsFor("nda", false)).toEqual(["governing law"]);
  for (const [key, value] of Object.entries(COMPUTER_SETTINGS)) localStorage.setItem(key, value);
  const bridge = await import("../../src/platform/bridge");
  await bridge.invoke("set_own_key", { provider: "digitalocean", key: "sk-do-" + "a".repeat(30) });
  await bridge.invoke("set_courtlistener_token", { token: "c".repeat(40) });
  page.home.setAttachment(contract);
  field("ask").value = "Draft a reply to Beta's counsel about";
  field("follow").value = "And the cap?";
}

async function tick(): Promise<void> {
  await new Promise((done) => setTimeout(done, 0));
}

interface Ending {
  way: string;
  end: (page: Page) => Promise<Page>;
  // Whether the account's stored data stays for the account itself: only a
  // session the user did not end.
  keptForItself: boolean;
  consentStays: boolean;
}

const endings: Ending[] = [
  {
    way: "the Sign out button",
    end: async (page) => (await page.signOut.signOut(), page),
    keptForItself: false,
    consentStays: true,
  },
  {
    way: "the two-step screen's Sign out",
    end: async (page) => {
      document.getElementById("mfa-signout")?.click();
      await page.twoStepSignedOut();
      return page;
    },
    keptForItself: false,
    consentStays: true,
  },
  {
    way: "a session revoked from another computer while Kestrium is open",
    // What the account library does when the service refuses to renew it.
    end: async (page) => {
      await page.service.accountService().auth.signOut({ scope: "local" });
      await tick();
      return page;
    },
    keptForItself: true,
    consentStays: true,
  },
  {
    way: "a session that lapsed while Kestrium was closed",
    end: () => openPage(),
    keptForItself: true,
    consentStays: true,
  },
  {
    way: "deleting the account",
    end: async (page) => (await page.signOut.endDeletedAccount(), page),
    keptForItself: false,
    consentStays: false,
  },
];

let host: FakeHost;
let computer: Computer;

beforeAll(() => {
  host = installFakeHost();
  window.scrollTo = vi.fn();
});

beforeEach(() => {
  localStorage.clear();
  computer = new Computer();
  host.respond = computer.respond;
  host.posted.length = 0;
});

// Each case starts the page afresh, some twice: the modules' first import is slow.
vi.setConfig({ testTimeout: 60_000 });

describe("when an account's time here ends", () => {
  it.each(endings.filter((ending) => ending.way !== "a session that lapsed while Kestrium was closed"))(
    "by $way, its work stops and the page keeps no thread, unsent text or attachment",
    async ({ end }) => {
      const page = await openPage();
      await workAsA(page);
      const ticket = page.tickets.takeTicket();
      const after = await end(page);
      expect(ticket.isCurrent()).toBe(false);
      expect(ticket.signal.aborted).toBe(true);
      expect(after.tickets.currentAccountId()).toBeNull();
      expect(after.threads.list).toEqual([]);
      expect(after.threads.current).toBeNull();
      expect(field("ask").value).toBe("");
      expect(field("follow").value).toBe("");
      expect(document.getElementById("attachment")?.hidden).toBe(true);
    },
  );

  it.each(endings)(
    "by $way, the next account on this computer finds nothing of the previous one",
    async ({ end, consentStays }) => {
      let page = await openPage();
      await workAsA(page);
      const sealedForA = computer.files.get("matters.bin");
      expect(sealedForA).toBeTruthy();
      page = await end(page);
      expect(localStorage.getItem("kt.consent.v1") !== null).toBe(consentStays);

      await signIn(page, B);
      expect(page.tickets.currentAccountId()).toBe(B.id);
      expect(page.threads.list).toEqual([]);
      expect(document.querySelectorAll("#recent-list .row")).toHaveLength(0);
      expect(ACCOUNT_KEYS.filter((key) => localStorage.getItem(key) !== null)).toEqual([]);
      expect(page.observations.leaveAloneTopicsFor("nda", false)).toEqual([]);
      expect([...computer.keyring.keys()].filter((key) => !key.startsWith("kt.auth.session"))).toEqual([]);
      expect(computer.files.has("matters.bin")).toBe(false);
      expect(localStorage.getItem("kt.owner.v1")).toBe(B.id);
      // The user's settings for this computer stay.
      for (const [key, value] of Object.entries(COMPUTER_SETTINGS)) expect(localStorage.getItem(key)).toBe(value);

      // B's own work is kept, bound to B.
      page.threads.list = [threadOf({ title: "Beta lease", lastOpened: Date.now() })];
      await page.history.saveMattersHistory();
      const sealed = computer.files.get("matters.bin") ?? "";
      const key = computer.keyring.get("kt.matters.key.v1") ?? "";
      expect((await page.history.openMatters(sealed, key, B.id)).map((entry) => entry.item.title)).toEqual([
        "Beta lease",
      ]);
      await expect(page.history.openMatters(sealed, key, A.id)).rejects.toThrow();
    },
  );

  it.each(endings)(
    "by $way, the same account signing in again finds its matters only if it did not sign out",
    async ({ end, keptForItself }) => {
      let page = await openPage();
      await workAsA(page);
      page = await end(page);
      await signIn(page, A);
      expect(page.threads.list.map((thread) => thread.title)).toEqual(keptForItself ? ["Acme supply"] : []);
      expect(page.threads.list[0]?.attachment?.paragraphs ?? []).toEqual(keptForItself ? contract.paragraphs : []);
      expect(computer.keyring.has("kt.ownkey.secret")).toBe(keptForItself);
      expect(localStorage.getItem("kt.practiceState")).toBe(keptForItself ? "Ohio" : null);
    },
  );

  it("before the sign-in finishes, another account's data that cannot all be removed keeps the new account out", async () => {
    let page = await openPage();
    await workAsA(page);
    page = await openPage();
    computer.failing.set("clear_own_key", "secure storage unavailable");
    host.posted.length = 0;
    await signIn(page, B);
    expect(document.getElementById("signin-error")?.textContent).toBe(page.flow.PREVIOUS_DATA_KEPT);
    expect(page.tickets.currentAccountId()).toBeNull();
    expect(page.threads.list).toEqual([]);
    expect(localStorage.getItem("kt.owner.v1")).toBe(A.id);
    expect(host.posted.filter((call) => call.cmd === "matters_load")).toEqual([]);

    computer.failing.clear();
    await signIn(page, B);
    expect(page.tickets.currentAccountId()).toBe(B.id);
    expect(computer.keyring.has("kt.ownkey.secret")).toBe(false);
    expect(localStorage.getItem("kt.owner.v1")).toBe(B.id);
  });

  it("data no account is known to own (an owner record lost) is cleared before the first account loads", async () => {
    let page = await openPage();
    await workAsA(page);
    localStorage.removeItem("kt.owner.v1");
    page = await openPage();
    await signIn(page, A);
    expect(page.threads.list).toEqual([]);
    expect(computer.keyring.has("kt.ownkey.secret")).toBe(false);
  });
});

describe("a history that could not be read", () => {
  it.each([
    ["the data folder cannot be read", () => computer.failing.set("matters_load", "storage unavailable")],
    [
      "the keyring does not answer",
      () => computer.failing.set("secure_get kt.matters.key.v1", "secure storage unavailable"),
    ],
    ["the key is damaged", () => computer.keyring.set("kt.matters.key.v1", btoa("short"))],
    [
      "the file is damaged",
      () => computer.files.set("matters.bin", (computer.files.get("matters.bin") ?? "").slice(0, -12) + "AAAAAAAAAAA="),
    ],
  ])("when %s is never saved over, and the user is told once", async (_, spoil) => {
    // A's history, kept from a session that lapsed.
    let page = await openPage();
    await workAsA(page);
    page = await openPage();
    const file = computer.files.get("matters.bin");
    const key = computer.keyring.get("kt.matters.key.v1");
    spoil();
    const spoiledFile = computer.files.get("matters.bin");
    const spoiledKey = computer.keyring.get("kt.matters.key.v1");
    await signIn(page, A);
    expect(document.getElementById("home-error")?.textContent).toBe(page.flow.HISTORY_UNREADABLE);
    computer.failing.clear();
    host.posted.length = 0;

    page.threads.list = [threadOf({ title: "New matter", lastOpened: Date.now() }), ...page.threads.list];
    await page.history.saveMattersHistory();
    expect(host.posted.filter((call) => call.cmd === "matters_save" || call.cmd === "matters_clear")).toEqual([]);
    expect(computer.files.get("matters.bin")).toBe(spoiledFile);
    expect(computer.keyring.get("kt.matters.key.v1")).toBe(spoiledKey);
    expect([file, key]).not.toContain(undefined);

    // Deleting the recent matters on purpose lets new ones be kept again.
    await page.signOut.forgetMatters();
    await page.history.saveMattersHistory();
    const kept = await page.history.openMatters(
      computer.files.get("matters.bin") ?? "",
      computer.keyring.get("kt.matters.key.v1") ?? "",
      A.id,
    );
    expect(kept.map((entry) => entry.item.title)).toEqual(["New matter"]);
  });

  it.each<[string, (page: Page) => Promise<void>, string[]]>([
    [
      "every recent matter was deleted",
      async (page) => {
        // What Delete under Account does.
        page.tickets.openView("matters");
        page.threads.list = [];
        await page.signOut.forgetMatters();
      },
      ["Kept after"],
    ],
    [
      "the account's time ended and began again",
      async (page) => {
        page.tickets.setCurrentAccount(null);
        page.history.bindHistoryTo(null);
        page.tickets.setCurrentAccount(A.id);
        page.history.bindHistoryTo(A.id);
        expect(await page.history.loadMattersHistory()).toBe("loaded");
      },
      ["Kept after", "Acme supply"],
    ],
  ])(
    "a load still reading when %s leaves the matters after it kept, with nothing read twice",
    async (_, meanwhile, kept) => {
      let page = await openPage();
      await workAsA(page);
      page = await openPage();
      page.tickets.setCurrentAccount(A.id);
      page.history.bindHistoryTo(A.id);
      const loading = page.history.loadMattersHistory();
      await meanwhile(page);
      expect(await loading).toBeNull();
      page.threads.list = [threadOf({ title: "Kept after", lastOpened: Date.now() }), ...page.threads.list];
      await page.history.saveMattersHistory();
      const saved = await page.history.openMatters(
        computer.files.get("matters.bin") ?? "",
        computer.keyring.get("kt.matters.key.v1") ?? "",
        A.id,
      );
      expect(saved.map((entry) => entry.item.title)).toEqual(kept);
    },
  );

  it("deleting every recent matter drops the playbook offer that would learn from their documents", async () => {
    const page = await openPage();
    await signIn(page, A);
    const nda = (id: number): OfferThread => ({
      id,
      docTypeId: "nda",
      playbookId: null,
      attachment: {
        name: `NDA ${id}.docx`,
        kind: "docx",
        paragraphs: [{ id: "p1", text: "Confidential. ".repeat(10) }],
      },
    });
    const list = [nda(2), nda(1)];
    page.playbookOffer.considerPlaybookOffer(list[1]!, "review", list, true);
    page.playbookOffer.considerPlaybookOffer(list[0]!, "review", list, true);
    expect(page.playbookOffer.pendingPlaybookOffer()?.threadId).toBe(2);
    page.threads.list = [];
    await page.signOut.forgetMatters();
    expect(page.playbookOffer.pendingPlaybookOffer()).toBeNull();
  });

  it("a save asked for before the history is loaded waits for it and keeps both", async () => {
    let page = await openPage();
    await workAsA(page);
    page = await openPage();
    page.tickets.setCurrentAccount(A.id);
    page.history.bindHistoryTo(A.id);
    page.threads.list = [threadOf({ title: "Started early", lastOpened: Date.now() })];
    host.posted.length = 0;
    await page.history.saveMattersHistory();
    expect(host.posted.filter((call) => call.cmd === "matters_save")).toEqual([]);
    expect(await page.history.loadMattersHistory()).toBe("loaded");
    const kept = await page.history.openMatters(
      computer.files.get("matters.bin") ?? "",
      computer.keyring.get("kt.matters.key.v1") ?? "",
      A.id,
    );
    expect(kept.map((entry) => entry.item.title)).toEqual(["Started early", "Acme supply"]);
  });
});

// What the next account sees of what the page holds, screen by screen and
// key by key: after sign-out and another account's sign-in, and (for the
// same account) after "Delete all recent matters now" with the history off.
describe("what the next account sees", () => {
  const NDA_TEXT = "Acme Corp shall keep the Beta Holdings deal terms confidential for three years.";
  const playbook = {
    id: "pb-acme",
    name: "My NDA positions",
    positions: "## Term\n- **Usual position:** Three years.",
    learnedFrom: 1,
    updated: "2026-12-01T00:00:00Z",
    docType: "nda",
  };
  const value = (id: string) => (document.getElementById(id) as HTMLInputElement).value;
  const shownText = (id: string) =>
    document.getElementById(id)?.hidden ? "" : (document.getElementById(id)?.textContent ?? "");
  const ndaThread = (id: number): OfferThread => ({
    id,
    docTypeId: "nda",
    playbookId: null,
    attachment: { name: `Acme NDA ${id}.docx`, kind: "docx", paragraphs: [{ id: "p1", text: NDA_TEXT }] },
  });

  // The screens as boot wires them, over the same host.
  async function wiredPage() {
    // The previous case's sign-out reaches every page's account library a
    // moment later (the library tells its other instances): it lands first.
    for (let turn = 0; turn < 5; turn++) await tick();
    const page = await openPage();
    const screens = {
      research: await import("../../src/research/screen/research_screen"),
      playbooks: await import("../../src/playbooks/screen/playbooks_screen"),
      offerCard: await import("../../src/playbooks/screen/playbook_offer"),
      smartOffer: await import("../../src/style/screen/smart_offer"),
      offers: await import("../../src/style/core/offers"),
      store: await import("../../src/playbooks/core/playbook_store"),
      account: await import("../../src/settings/account_screen"),
      historyBound: await import("../../src/shell/history_bound"),
      coverNote: await import("../../src/tasks/cover_note"),
      ownKey: await import("../../src/settings/own_key_sheet"),
      connect: await import("../../src/research/screen/connect_sheet"),
      deletion: await import("../../src/settings/delete_account"),
      twoStepSetup: await import("../../src/account/two_step_setup"),
    };
    const asked: string[] = [];
    screens.research.wireResearchScreen({ back: () => undefined, askAbout: (name) => asked.push(name) });
    screens.playbooks.wirePlaybooksScreen(() => undefined);
    screens.offerCard.wirePlaybookOffer();
    screens.smartOffer.wireSmartOffer(() => undefined);
    screens.account.wireAccountScreen();
    return { ...page, ...screens, asked };
  }
  type Wired = Awaited<ReturnType<typeof wiredPage>>;

  interface Held {
    // What A's work leaves there.
    leave: (page: Wired) => Promise<void>;
    // What someone coming next sees of it.
    seen: (page: Wired) => unknown;
    // What they see when it holds nothing.
    nothing: unknown;
    // Taken from the matters, so deleting them takes it too; else it is the
    // account's own and stays for it.
    fromMatters: boolean;
  }

  const HELD: Record<string, Held> = {
    "the case-law search (words, results, count, Ask about these cases)": {
      leave: async (page) => {
        computer.keyring.set("kt.courtlistener.token", "c".repeat(40));
        await page.research.openResearchScreen("home", "Acme Corp indemnity");
        await vi.waitFor(() => expect(shownText("cl-count")).not.toBe(""));
      },
      seen: (page) => {
        document.getElementById("cl-ask")?.click();
        return [
          value("cl-q"),
          shownText("cl-results"),
          shownText("cl-count"),
          shownText("cl-below"),
          page.asked.splice(0),
        ];
      },
      nothing: ["", "", "", "", []],
      fromMatters: false,
    },
    "the playbook editor's unsaved edit": {
      leave: async (page) => {
        localStorage.setItem("kt.playbooks.v1", JSON.stringify([playbook]));
        page.playbooks.openPlaybooks({ edit: playbook.id });
        (document.getElementById("pb-name") as HTMLInputElement).value = "Acme Corp terms";
        (document.getElementById("pb-text") as HTMLTextAreaElement).value = "Term\nUsual position: as Acme Corp wants.";
      },
      seen: () => [
        value("pb-name"),
        value("pb-text"),
        shownText("pb-preview"),
        !document.getElementById("pb-editor")?.hidden,
      ],
      nothing: ["", "", "", false],
      fromMatters: true,
    },
    "the documents waiting to be learned from": {
      leave: async (page) => {
        page.playbooks.openPlaybooks({
          name: "Acme positions",
          targetType: "nda",
          documents: [ownExample("Acme NDA.docx", NDA_TEXT)],
        });
      },
      seen: () => [shownText("pb-sources"), value("pb-new-name")],
      nothing: ["No documents yet", ""],
      fromMatters: true,
    },
    "the writing style being typed": {
      leave: async (page) => {
        page.playbooks.openPlaybooks();
        (document.getElementById("pb-style-text") as HTMLTextAreaElement).value = "Always protect Acme Corp.";
      },
      seen: () => value("pb-style-text"),
      nothing: "",
      fromMatters: false,
    },
    "the playbook offer under an answer": {
      leave: async (page) => {
        const list = [ndaThread(2), ndaThread(1)];
        page.offerCard.renderPlaybookOffer(null);
        page.playbookOfferCore.considerPlaybookOffer(list[1]!, "review", list, false);
        page.playbookOfferCore.considerPlaybookOffer(list[0]!, "review", list, false);
        page.offerCard.renderPlaybookOffer(2);
      },
      seen: (page) => [
        shownText("pb-offer"),
        page.playbookOfferCore.pendingPlaybookOffer()?.documents ?? [],
        page.playbookOfferCore.offerState(false),
      ],
      nothing: ["", [], {}],
      fromMatters: true,
    },
    "the routine offer under an answer": {
      leave: async (page) => {
        const ask = "Draft a cease and desist letter to Acme Corp about the Beta marks";
        page.offers.considerOffers({ id: 3, attachment: null }, ask, "draft", false);
        page.offers.considerOffers({ id: 3, attachment: null }, ask, "draft", false);
        page.smartOffer.renderSmartOffer(3);
      },
      seen: (page) => [shownText("smart-offer"), page.offers.pendingOffer()],
      nothing: ["", null],
      fromMatters: true,
    },
    // A sheet stays over whatever screen is left when a session ends on
    // its own (revoked from another computer): the next one to sign in
    // finds it there.
    "a drafted email to opposing counsel left open": {
      leave: async (page) => {
        page.coverNote.showCoverNote("counsel", "Dear counsel, Acme Corp accepts the Beta cap of $2m.", null);
      },
      seen: () => shownText("sheet"),
      nothing: "",
      fromMatters: false,
    },
    "the own-key sheet with a key typed": {
      leave: async (page) => {
        await page.ownKey.openOwnKeySheet();
        document.getElementById("ok-pick-digitalocean")?.click();
        (document.getElementById("ok-key") as HTMLInputElement).value = "sk-do-" + "b".repeat(30);
      },
      seen: () => [!document.getElementById("ok-sheet")?.hidden, value("ok-key")],
      nothing: [false, ""],
      fromMatters: false,
    },
    "the CourtListener sheet with a key typed": {
      leave: async (page) => {
        page.connect.openConnectSheet(false);
        (document.getElementById("cl-key") as HTMLInputElement).value = "d".repeat(40);
      },
      seen: () => [!document.getElementById("cl-sheet")?.hidden, value("cl-key")],
      nothing: [false, ""],
      fromMatters: false,
    },
    // As the set-up screen draws them once the service has enrolled the
    // authenticator and made the codes.
    "the two-step set-up's secret and recovery codes": {
      leave: async () => {
        (document.getElementById("mfa-qr") as HTMLImageElement).src = "data:image/svg+xml;base64,PHN2Zy8+";
        document.getElementById("mfa-secret")!.textContent = "JBSW Y3DP EHPK 3PXP";
        document.getElementById("mfa-codes-list")!.innerHTML = "<li>ABCD-1234</li><li>EFGH-5678</li>";
        document.getElementById("mfa-stage-codes")!.hidden = false;
      },
      seen: () => [
        document.getElementById("mfa-qr")?.getAttribute("src") ?? null,
        document.getElementById("mfa-secret")?.textContent,
        document.getElementById("mfa-codes-list")?.textContent,
        !document.getElementById("mfa-stage-codes")?.hidden,
      ],
      nothing: [null, "", "", false],
      fromMatters: false,
    },
    "the account deletion sheet with DELETE typed": {
      leave: async (page) => {
        page.deletion.openDeleteSheet();
        (document.getElementById("delete-confirm") as HTMLInputElement).value = "DELETE";
      },
      seen: () => [!document.getElementById("delete-sheet")?.hidden, value("delete-confirm")],
      nothing: [false, ""],
      fromMatters: false,
    },
    "a playbook's skip topics learned while the history is off": {
      leave: async (page) => {
        localStorage.setItem("kt.playbooks.v1", JSON.stringify([playbook]));
        for (let redline = 0; redline < 2; redline++)
          page.store.recordPlaybookRedline(playbook.id, ["Acme Corp indemnity carve-out"], [], false);
      },
      seen: (page) => [
        page.store.leaveAloneTopics(page.store.playbookById(playbook.id), false),
        localStorage.getItem("kt.playbooks.v1")?.includes("carve-out") ?? false,
      ],
      nothing: [[], false],
      fromMatters: true,
    },
  };

  async function asAWithTheHistoryOff(page: Wired): Promise<void> {
    localStorage.setItem("kt.matters.days", "0");
    await signIn(page, A);
  }

  it.each(Object.keys(HELD))("after sign-out and another sign-in: %s", async (what) => {
    const held = HELD[what]!;
    const page = await wiredPage();
    await asAWithTheHistoryOff(page);
    await held.leave(page);
    expect(held.seen(page)).not.toEqual(held.nothing);
    await page.signOut.signOut();
    await signIn(page, B);
    expect(held.seen(page)).toEqual(held.nothing);
  });

  it.each(Object.keys(HELD))("after Delete all recent matters now, with the history off: %s", async (what) => {
    const held = HELD[what]!;
    const page = await wiredPage();
    await asAWithTheHistoryOff(page);
    await held.leave(page);
    const seenByA = held.seen(page);
    expect(seenByA).not.toEqual(held.nothing);
    // The account screen's button, as wired (the screen itself asks the
    // service for the session, which the library here answers slowly).
    document.getElementById("acct-matters-delete")?.click();
    await vi.waitFor(() => expect(shownText("acct-matters")).toBe("Deleted. Nothing is kept from before now."));
    expect(held.seen(page)).toEqual(held.fromMatters ? held.nothing : seenByA);
  });

  // With the history off nothing learned from the matters reaches the disk,
  // and what an earlier setting left there goes at the next home display.
  it.each<[string, (page: Wired, kept: boolean) => void, string, (stored: string | null) => boolean]>([
    [
      "the offer counts",
      (page, kept) => {
        const list = [ndaThread(2), ndaThread(1)];
        for (const thread of list) page.playbookOfferCore.considerPlaybookOffer(thread, "review", list, kept);
      },
      "kt.playbookOffer.v1",
      (stored) => stored !== null,
    ],
    [
      "a playbook's skip topics",
      (page, kept) => {
        localStorage.setItem("kt.playbooks.v1", JSON.stringify([playbook]));
        page.store.recordPlaybookRedline(playbook.id, ["Acme Corp indemnity carve-out"], [], kept);
      },
      "kt.playbooks.v1",
      (stored) => stored?.includes("acme corp indemnity carve-out") ?? false,
    ],
  ])("with the history off, %s stay off the disk", async (_, learn, key, learned) => {
    const page = await wiredPage();
    await signIn(page, A);
    learn(page, false);
    expect(learned(localStorage.getItem(key))).toBe(false);
    // Learned while the history was kept, then the history turned off.
    localStorage.removeItem("kt.matters.days");
    if (key === "kt.playbookOffer.v1") localStorage.removeItem(key);
    learn(page, true);
    expect(learned(localStorage.getItem(key))).toBe(true);
    await page.account.chooseRetention("0");
    expect(learned(localStorage.getItem(key))).toBe(false);
    // As an earlier version may have left it, taken off at the next home display.
    learn(page, true);
    localStorage.setItem("kt.matters.days", "0");
    expect(learned(localStorage.getItem(key))).toBe(true);
    page.historyBound.dropStoredLearning();
    expect(learned(localStorage.getItem(key))).toBe(false);
  });
});
