// @vitest-environment jsdom
// The offers, routines and writing style on the real page: the offer card
// under an answer (only for its thread and account, never over the playbook
// offer), routines on home, in More options and on the playbooks screen, and
// the playbooks screen's writing style card.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import { forgetStored } from "../../src/home/account_data";
import { dropAttachment, renderActionArea, setAttachment } from "../../src/home/home";
import { wireHome } from "../../src/home/home_composer";
import { home } from "../../src/home/home_state";
import { clearPlaybookOffer, considerPlaybookOffer, type OfferThread } from "../../src/playbooks/core/offer";
import { observations, recordRedline } from "../../src/playbooks/core/observations";
import { savePlaybooks } from "../../src/playbooks/core/playbook_store";
import { openPlaybooks } from "../../src/playbooks/screen/playbooks_screen";
import { showScreen } from "../../src/shell/screens";
import { wireSheet } from "../../src/shell/sheet";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { considerOffers, considerStyleOffer, pendingOffer } from "../../src/style/core/offers";
import { routines, saveRoutine } from "../../src/style/core/routines";
import { stateHabits } from "../../src/style/core/state_habit";
import { workflowCounts } from "../../src/style/core/workflow";
import { saveWritingStyle, writingStyle } from "../../src/style/core/writing_style";
import { practiceState, setPracticeState } from "../../src/context/practice_state";
import { renderSmartOffer, wireSmartOffer } from "../../src/style/screen/smart_offer";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

// What home asked the counsel, instead of asking it.
const asked = vi.hoisted(() => [] as { text: string; fromRoutine?: boolean | undefined }[]);
vi.mock("../../src/ask/ask_flow", async (original) => ({
  ...(await original<typeof import("../../src/ask/ask_flow")>()),
  askCounsel: (request: { text: string; options: { fromRoutine?: boolean } }) => {
    asked.push({ text: request.text, fromRoutine: request.options.fromRoutine });
    return Promise.resolve({ kind: "answered" });
  },
}));

const el = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const text = (id: string) => el(id).textContent ?? "";

const lease: Attachment = {
  name: "lease.docx",
  kind: "docx",
  paragraphs: [{ id: "p1", text: "LEASE. The Tenant shall pay rent." }],
  pages: null,
  chars: 0,
};

const DEMAND = "Draft a cease and desist letter to Beta Corp";
let routinesRedrawn = 0;
let host: FakeHost;

wireSheet();
beforeAll(() => {
  loadPage();
  host = installFakeHost();
  wireHome();
  wireSmartOffer(() => {
    routinesRedrawn += 1;
    renderActionArea();
  });
});

beforeEach(() => {
  localStorage.clear();
  setCurrentAccount(`user-${Math.random()}`);
  asked.length = 0;
  dropAttachment();
  showScreen("home");
});

function offerRoutine(threadId: number): void {
  considerOffers({ id: threadId, attachment: null }, DEMAND, "draft", true);
  considerOffers({ id: threadId, attachment: null }, "Send a notice of breach to Acme", "draft", true);
}

describe("the offer card", () => {
  it("shows only under the thread it was made for, and not after the account's time ends", () => {
    offerRoutine(1);
    renderSmartOffer(2);
    expect(el("smart-offer").hidden).toBe(true);
    renderSmartOffer(1);
    expect(el("smart-offer").hidden).toBe(false);
    expect(text("smart-offer-text")).toBe(
      `You've run "Demand & cure letter" twice. Save your approach as a 1-click routine on Home so it's ready next time?`,
    );
    expect(el("smart-offer-never").hidden).toBe(false);
    setCurrentAccount("another-user");
    renderSmartOffer(1);
    expect(el("smart-offer").hidden).toBe(true);
    expect(pendingOffer()).toBeNull();
  });

  it("is gone after sign-out clears the account's data", async () => {
    offerRoutine(1);
    await forgetStored(["account", "matters"]);
    renderSmartOffer(1);
    expect(el("smart-offer").hidden).toBe(true);
    expect(workflowCounts.read(true)).toEqual({});
  });

  it("gives way to the playbook offer of the same thread", () => {
    const nda = (id: number): OfferThread => ({
      id,
      docTypeId: "nda",
      playbookId: null,
      attachment: { name: `NDA ${id}.docx`, kind: "docx", paragraphs: [{ id: "p1", text: "Secret. ".repeat(20) }] },
    });
    offerRoutine(5);
    considerPlaybookOffer(nda(4), "review", [], true);
    expect(considerPlaybookOffer(nda(5), "review", [], true)?.threadId).toBe(5);
    renderSmartOffer(5);
    expect(el("smart-offer").hidden).toBe(true);
    expect(considerOffers({ id: 5, attachment: null }, DEMAND, "draft", true)).toBeNull();
    expect(considerStyleOffer(5, true)).toBeNull();
    // Taken over, the routine offer does not come back once the playbook offer is answered.
    clearPlaybookOffer();
    renderSmartOffer(5);
    expect(el("smart-offer").hidden).toBe(true);
  });

  it("saves the routine, which home and More options then list and run", () => {
    offerRoutine(1);
    renderSmartOffer(1);
    el("smart-offer-yes").click();
    expect(el("smart-offer").hidden).toBe(true);
    expect(pendingOffer()).toBeNull();
    expect(routinesRedrawn).toBeGreaterThan(0);
    expect(routines().map((routine) => routine.id)).toEqual(["demand-letter"]);
    expect(el("routines-wrap").hidden).toBe(false);
    expect(text("routines-list")).toContain("Demand & cure letter");

    el("routines-list").querySelector<HTMLElement>('[data-routine="demand-letter"]')?.click();
    expect(el<HTMLTextAreaElement>("ask").value).toMatch(/^Draft a formal, firm demand letter/);

    setAttachment(lease);
    expect(el("routines-wrap").hidden).toBe(true);
    el("act-more").click();
    document.querySelector<HTMLElement>('#sheet-body [data-routine="demand-letter"]')?.click();
    expect(asked).toEqual([{ text: routines()[0]?.instruction, fromRoutine: true }]);
  });

  it("asks for the file first for a routine that works on a document", () => {
    saveRoutine({ id: "chronology", title: "Chronology", subtitle: "", instruction: "Build it.", needsDoc: true });
    renderActionArea();
    const picked = vi.fn();
    el("file").addEventListener("click", picked, { once: true });
    el("routines-list").querySelector<HTMLElement>('[data-routine="chronology"]')?.click();
    expect(picked).toHaveBeenCalled();
    expect(home.pendingRoutine).toBe("Build it.");
    expect(el<HTMLTextAreaElement>("ask").value).toBe("Build it.");
  });

  it.each<[string, () => void, boolean]>([
    ["runs once its file is read", () => undefined, true],
    [
      "leaves what the user typed meanwhile unsent",
      () => (el<HTMLTextAreaElement>("ask").value = "What is the cure period"),
      false,
    ],
    ["does not run after the user left home", () => openPlaybooks(), false],
  ])("a routine waiting for its document %s", async (_case, meanwhile, runs) => {
    saveRoutine({ id: "chronology", title: "Chronology", subtitle: "", instruction: "Build it.", needsDoc: true });
    renderActionArea();
    host.held.add("parse_docx");
    el("routines-list").querySelector<HTMLElement>('[data-routine="chronology"]')?.click();
    const picker = el<HTMLInputElement>("file");
    // As the web view hands over a chosen file (jsdom's File cannot read itself).
    const chosen = { name: "Lease.docx", arrayBuffer: () => Promise.resolve(new ArrayBuffer(1)) };
    Object.defineProperty(picker, "files", { configurable: true, value: [chosen] });
    picker.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(host.posted.some((call) => call.cmd === "parse_docx")).toBe(true));
    const call = host.posted.find((posted) => posted.cmd === "parse_docx")!;
    host.posted.length = 0;
    host.held.delete("parse_docx");
    meanwhile();
    host.reply(call, true, { paragraphs: [{ id: "p1", text: "On 1 May the tenant moved in." }] });
    // Read: attached, or attached, asked and let go as an answered request does.
    await vi.waitFor(() => expect(home.attachment?.name === "Lease.docx" || asked.length > 0).toBe(true));
    expect(asked).toEqual(runs ? [{ text: "Build it.", fromRoutine: true }] : []);
  });

  // The card still says what it offered; its buttons answer that, and the
  // newer offer waits for its own thread.
  it.each<[string, () => void]>([
    ["smart-offer-yes", () => expect(routines().map((routine) => routine.id)).toEqual(["demand-letter"])],
    ["smart-offer-no", () => expect(workflowCounts.read(true)["demand-letter"]).toEqual({ count: 2, snoozedUntil: 5 })],
    ["smart-offer-never", () => expect(workflowCounts.read(true)["demand-letter"]).toEqual({ count: 2, never: true })],
  ])("%s on a card whose offer was replaced meanwhile answers the offer the card shows", (button, answered) => {
    offerRoutine(1);
    renderSmartOffer(1);
    // A request on another thread finishes while this card is showing.
    const askState = () =>
      considerOffers({ id: 2, attachment: null }, "Is this valid under West Virginia law?", "ask", true);
    askState();
    expect(askState()?.kind).toBe("state");
    el(button).click();
    expect(el("smart-offer").hidden).toBe(true);
    answered();
    expect(localStorage.getItem("kt.practiceState")).toBeNull();
    expect(stateHabits.read(true).dismissed).toEqual({});
    expect(pendingOffer()).toMatchObject({ kind: "state", threadId: 2 });
  });

  // What the user chose meanwhile (on another screen, or in another window
  // while the card stayed up) outranks an offer made before it.
  it.each<[string, () => void, () => void, () => unknown]>([
    [
      "the style, once the user saved their own",
      () => {
        recordRedline(null, [], [], true, ["concise"]);
        recordRedline(null, [], [], true, ["concise"]);
        considerStyleOffer(1, true);
      },
      () => saveWritingStyle("Mine, typed on the playbooks screen."),
      () => writingStyle()?.rules,
    ],
    [
      "the state, once the user chose a practice state",
      () => {
        const ask = () =>
          considerOffers({ id: 1, attachment: null }, "Is this valid under West Virginia law?", "ask", true);
        ask();
        ask();
      },
      () => setPracticeState("Ohio"),
      () => practiceState(),
    ],
    [
      "the routine, once it is saved",
      () => offerRoutine(1),
      () => saveRoutine({ id: "demand-letter", title: "Mine", subtitle: "", instruction: "Do.", needsDoc: false }),
      () => routines(),
    ],
  ])("no longer offers %s", (_case, offer, meanwhile, chosen) => {
    offer();
    renderSmartOffer(1);
    meanwhile();
    const choice = chosen();
    el("smart-offer-yes").click();
    expect(chosen()).toEqual(choice);
    renderSmartOffer(1);
    expect(el("smart-offer").hidden).toBe(true);
  });

  it.each([
    ["smart-offer-no", { count: 2, snoozedUntil: 5 }],
    ["smart-offer-never", { count: 2, never: true }],
  ])("%s is remembered for the kind of request", (button, state) => {
    offerRoutine(1);
    renderSmartOffer(1);
    el(button).click();
    expect(workflowCounts.read(true)["demand-letter"]).toEqual(state);
    expect(routines()).toEqual([]);
  });

  it("offers the style after a redline's edits, without a never button, and saves it", () => {
    recordRedline(null, [], [], true, ["concise"]);
    recordRedline(null, [], [], true, ["concise"]);
    expect(considerStyleOffer(3, true)?.kind).toBe("style");
    renderSmartOffer(3);
    expect(el("smart-offer-never").hidden).toBe(true);
    expect(text("smart-offer-yes")).toBe("Save writing style");
    el("smart-offer-yes").click();
    expect(writingStyle()?.rules).toBe(
      "- Keep clauses and paragraphs concise; trim redundant qualifiers and filler phrases.",
    );
  });

  it("remembers Not now for the style", () => {
    recordRedline(null, [], [], true, ["firm"]);
    recordRedline(null, [], [], true, ["firm"]);
    considerStyleOffer(3, true);
    renderSmartOffer(3);
    el("smart-offer-no").click();
    expect(observations(true).styleOfferDismissed).toBe(true);
    expect(considerStyleOffer(3, true)).toBeNull();
  });

  it("sets the practice state it offers", () => {
    const ask = (id: number) =>
      considerOffers({ id, attachment: null }, "Is this valid under West Virginia law?", "ask", true);
    expect(ask(1)).toBeNull();
    expect(ask(2)).toMatchObject({ kind: "state", stateName: "West Virginia" });
    renderSmartOffer(2);
    expect(text("smart-offer-yes")).toBe("Use West Virginia law");
    el("smart-offer-yes").click();
    expect(localStorage.getItem("kt.practiceState")).toBe("West Virginia");
    expect(ask(3)).toBeNull();
  });
});

describe("what the offers keep", () => {
  it.each<[string, string]>([
    ["kt.routines.v1", '{"0":{"id":"a","title":"A","instruction":"Do."},"length":1}'],
    ["kt.routines.v1", '[{"id":"a","title":{"t":1},"instruction":"Do."},null,7]'],
    ["kt.writingStyle.v1", '["Be brief."]'],
    ["kt.workflowOffers.v1", '[{"count":5}]'],
    ["kt.workflowOffers.v1", '{"__proto__":{"count":5},"demand-letter":{"count":"9"}}'],
    ["kt.stateHabit.v1", '{"counts":{"__proto__":3,"Ohio":"2","Texas":-1},"dismissed":["Ohio"]}'],
    ["kt.stateHabit.v1", "{"],
  ])("reads %s holding %s as empty, and home still draws", (key, value) => {
    localStorage.setItem(key, value);
    renderActionArea();
    expect(el("routines-wrap").hidden).toBe(true);
    expect([routines(), writingStyle(), workflowCounts.read(true), stateHabits.read(true)]).toEqual([
      [],
      null,
      {},
      { counts: {}, dismissed: {} },
    ]);
    expect(considerOffers({ id: 1, attachment: null }, DEMAND, "draft", true)).toBeNull();
  });

  it("goes on without a storage that refuses every write", () => {
    const refuse = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    try {
      offerRoutine(1);
      saveRoutine({ id: "r", title: "R", subtitle: "", instruction: "Do.", needsDoc: false });
      openPlaybooks();
      el<HTMLTextAreaElement>("pb-style-text").value = "Be brief.";
      el("pb-style-save").click();
      expect([pendingOffer(), routines(), writingStyle()]).toEqual([null, [], null]);
      // Not "saved" when nothing was.
      expect(text("pb-style-status")).toBe(
        "Couldn't save your writing style: this computer's storage refused it. Your earlier style still applies.",
      );
    } finally {
      refuse.mockRestore();
    }
  });

  it("loses the counts, habits and pending offer with the matters history, and keeps routines and style", async () => {
    saveRoutine({ id: "r", title: "R", subtitle: "", instruction: "Do.", needsDoc: false });
    localStorage.setItem("kt.writingStyle.v1", JSON.stringify({ rules: "Be brief.", updated: "" }));
    const wv = (id: number, kept: boolean) =>
      considerOffers({ id, attachment: null }, "Is this valid under West Virginia law?", "ask", kept);
    wv(1, true);
    wv(2, false);
    offerRoutine(3);
    await forgetStored(["matters"]);
    expect([pendingOffer(), workflowCounts.read(true), workflowCounts.read(false)]).toEqual([null, {}, {}]);
    expect([wv(4, true), wv(5, false)]).toEqual([null, null]);
    expect([routines().map((routine) => routine.id), writingStyle()?.rules]).toEqual([["r"], "Be brief."]);
  });
});

describe("the playbooks screen's writing style and routines", () => {
  it("fills, saves and clears the style, and removes a routine by its name", () => {
    localStorage.setItem("kt.writingStyle.v1", JSON.stringify({ rules: "Be brief.", updated: "" }));
    saveRoutine({
      id: "r1",
      title: '<img src=x onerror="alert(1)">',
      subtitle: "",
      instruction: "Do it.",
      needsDoc: false,
    });
    openPlaybooks();
    expect(el<HTMLTextAreaElement>("pb-style-text").value).toBe("Be brief.");
    expect(el("pb-routines-wrap").hidden).toBe(false);
    expect(el("pb-routines-list").querySelector("img")).toBeNull();

    el<HTMLTextAreaElement>("pb-style-text").value = "  Plain English.  ";
    el("pb-style-save").click();
    expect(text("pb-style-status")).toBe("Writing style saved.");
    expect(writingStyle()?.rules).toBe("Plain English.");
    el("pb-style-text").dispatchEvent(new Event("input"));
    expect(text("pb-style-status")).toBe("");
    el<HTMLTextAreaElement>("pb-style-text").value = " ";
    el("pb-style-save").click();
    expect(text("pb-style-status")).toBe("Writing style cleared.");
    expect(writingStyle()).toBeNull();

    el("pb-routines-list")
      .querySelector<HTMLElement>('[aria-label="Remove routine <img src=x onerror=\\"alert(1)\\">"]')
      ?.click();
    expect(routines()).toEqual([]);
    expect(el("pb-routines-wrap").hidden).toBe(true);
  });

  it("keeps unsaved style rules when the playbook list is drawn again, not when the screen is opened again", () => {
    localStorage.setItem("kt.writingStyle.v1", JSON.stringify({ rules: "Be brief.", updated: "" }));
    savePlaybooks([
      {
        id: "pb-1",
        name: "Leases",
        positions: "## Holdover\n- 150% rent.",
        learnedFrom: 0,
        updated: "",
        docType: null,
      },
    ]);
    openPlaybooks({ edit: "pb-1" });
    el<HTMLTextAreaElement>("pb-style-text").value = "Use plain English and";
    el("pb-save").click();
    expect(el<HTMLTextAreaElement>("pb-style-text").value).toBe("Use plain English and");
    el("pb-style-save").click();
    expect(text("pb-style-status")).toBe("Writing style saved.");
    // Another account's opening shows its own rules, and no word of the last save.
    setCurrentAccount("another-user");
    localStorage.setItem("kt.writingStyle.v1", JSON.stringify({ rules: "Be brief.", updated: "" }));
    openPlaybooks();
    expect([el<HTMLTextAreaElement>("pb-style-text").value, text("pb-style-status")]).toEqual(["Be brief.", ""]);
  });
});
