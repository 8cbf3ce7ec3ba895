// @vitest-environment jsdom
// The playbooks screen on the real page: the editor's save and delete, the
// built-in checklist customized from home's checklist line and selected when
// home returns, and the playbook offer's card under an answer.
import { ownExample } from "../../src/playbooks/core/examples";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import { renderActionArea, setAttachment } from "../../src/home/home";
import { wireChecklist } from "../../src/home/home_checklist";
import { home } from "../../src/home/home_state";
import { observations, recordRedline } from "../../src/playbooks/core/observations";
import { considerPlaybookOffer, offerState, type OfferThread } from "../../src/playbooks/core/offer";
import { playbooks, savePlaybooks, type Playbook } from "../../src/playbooks/core/playbook_store";
import { renderPlaybookOffer, wirePlaybookOffer } from "../../src/playbooks/screen/playbook_offer";
import { openPlaybooks, wirePlaybooksScreen } from "../../src/playbooks/screen/playbooks_screen";
import { currentScreen, showScreen } from "../../src/shell/screens";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { loadPage } from "../page";
import { dateText } from "../../src/shell/dates";

// The names of the documents the learning set lists.
const sourceNames = () =>
  [...document.querySelectorAll("#pb-sources .t")].map((name) => name.textContent ?? "").join(" ");

// A document added on the teaching screen, as the reader gives it: the
// parties it defines.
vi.mock("../../src/playbooks/screen/learning_files", () => ({
  readLearningFile: async (name: string) => ({
    name,
    paragraphs: [{ id: "p1", text: "Acme Corp. (the Discloser) and Beta Labs LLC (the Recipient)." }],
    origin: "own",
    side: null,
    parties: [
      { name: "Acme Corp.", role: "Discloser" },
      { name: "Beta Labs LLC", role: "Recipient" },
    ],
    kept: [],
    answers: [],
  }),
}));

// The desktop app, where the matters history (and so what is learned) is kept.
vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

const el = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
// The texts a reader meets, one after another.
function text(id: string): string {
  const walker = document.createTreeWalker(el(id), NodeFilter.SHOW_TEXT);
  const texts: string[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent ?? "");
  return texts.join(" ").replace(/\s+/g, " ").trim();
}

const learned: Playbook = {
  id: "pb-1",
  name: "My lease positions",
  positions: "## Holdover\n- **Usual position:** 150% rent.\n- **Never accept:** 300% rent.",
  learnedFrom: 1,
  updated: "2026-12-01T12:00:00Z",
  docType: "lease",
};

const nda: Attachment = {
  name: "Acme NDA.docx",
  kind: "docx",
  paragraphs: [{ id: "p1", text: "MUTUAL NON-DISCLOSURE AGREEMENT. The parties agree to keep secrets." }],
  pages: null,
  chars: 0,
};

let wentHome = 0;

beforeAll(() => {
  loadPage();
  wirePlaybooksScreen(() => {
    wentHome += 1;
    renderActionArea();
    showScreen("home");
  });
  wireChecklist();
  wirePlaybookOffer();
});

beforeEach(() => {
  localStorage.clear();
  setCurrentAccount(null);
  setCurrentAccount("ann");
});

describe("the playbooks screen", () => {
  it("lists the playbooks, or says Kestrium uses its standard checklists", () => {
    openPlaybooks();
    expect(currentScreen()).toBe("playbooks-screen");
    expect(text("pb-list")).toBe(
      "No custom playbooks yet Kestrium uses its standard checklists until you customize or teach your own.",
    );
    expect(text("pb-sources")).toBe("No documents yet");
    expect(el<HTMLButtonElement>("pb-learn").disabled).toBe(true);
    savePlaybooks([learned, { ...learned, id: "pb-2", name: "Mine", learnedFrom: 0 }]);
    openPlaybooks({ documents: [ownExample("a.docx", "A")] });
    // The day it was learned, written as every date on screen is.
    const day = dateText(new Date(learned.updated));
    expect(text("pb-list")).toBe(
      `My lease positions Learned from 1 document · ${day} Mine Customized checklist · ${day}`,
    );
    expect(sourceNames()).toBe("a.docx");
    expect(el<HTMLButtonElement>("pb-learn").disabled).toBe(false);
  });

  it("edits a playbook as plain text and saves it back as positions", () => {
    savePlaybooks([learned]);
    openPlaybooks();
    el("pb-list").querySelector<HTMLElement>('[data-playbook="pb-1"]')?.click();
    expect(el("pb-editor").hidden).toBe(false);
    expect(el("pb-teach").hidden).toBe(true);
    expect(el<HTMLTextAreaElement>("pb-text").value).toBe(
      "Holdover\nUsual position: 150% rent.\nNever accept: 300% rent.",
    );
    expect(el("pb-preview").querySelector("h2")?.textContent).toBe("Holdover");
    el<HTMLInputElement>("pb-name").value = "  ";
    el<HTMLTextAreaElement>("pb-text").value = "Holdover\nusual position: 125% rent.\n\nCAM cap\nNever accept: No cap.";
    el("pb-save").click();
    expect(text("pb-error")).toBe("Saved.");
    const [saved] = playbooks();
    expect(saved?.name).toBe("My lease positions");
    expect(saved?.positions).toBe(
      "## Holdover\n- **Usual position:** 125% rent.\n\n## CAM cap\n- **Never accept:** No cap.",
    );
    expect(saved?.updated).not.toBe(learned.updated);
    el("pb-done").click();
    expect(el("pb-editor").hidden).toBe(true);
    expect(el("pb-preview").innerHTML).toBe("");
  });

  it("deletes a playbook and what its type's observations absorbed", () => {
    savePlaybooks([learned]);
    recordRedline("lease", [], [{ topic: "Holdover rent", text: "x", proposed: "x" }], true);
    openPlaybooks({ edit: "pb-1" });
    el("pb-delete").click();
    expect(playbooks()).toEqual([]);
    expect(observations(true).byKind.lease?.skippedTopics).toEqual({});
    expect(el("pb-editor").hidden).toBe(true);
    el("pb-back").click();
    expect(wentHome).toBeGreaterThan(0);
  });
});

describe("customizing the built-in checklist", () => {
  it("makes an editable copy, seeded with the topics the user turns down, and home selects it", () => {
    for (let redline = 0; redline < 2; redline++)
      recordRedline("nda", [], [{ topic: "Residuals", text: "x", proposed: "x" }], true);
    showScreen("home");
    setAttachment(nda);
    expect(text("pb-line-text")).toBe("Checking against Standard NDA checklist");
    expect(el("pb-customize").hidden).toBe(false);
    el("pb-customize").click();
    expect(currentScreen()).toBe("playbooks-screen");
    const [copy] = playbooks();
    expect(copy).toMatchObject({ name: "My NDA positions", learnedFrom: 0, docType: "nda", skipped: { residuals: 2 } });
    expect(el<HTMLInputElement>("pb-name").value).toBe("My NDA positions");
    el("pb-back").click();
    expect(text("pb-line-text")).toBe("Checking against My NDA positions");
    expect(el<HTMLSelectElement>("pb-select").value).toBe(copy?.id);
    expect(home.checklistChoice).toBe(copy?.id);
    expect(el("pb-customize").hidden).toBe(true);

    // A second Customize opens the user's own playbook for the type.
    home.checklistChoice = "__starter__";
    renderActionArea();
    el("pb-customize").click();
    expect(playbooks()).toHaveLength(1);
    expect(el<HTMLInputElement>("pb-name").value).toBe("My NDA positions");
  });
});

describe("customizing for the side the user acts for", () => {
  it("copies the checklist rather than opening the other side's playbook", () => {
    savePlaybooks([{ ...learned, id: "disc", name: "Discloser NDA", docType: "nda", side: "Discloser" }]);
    showScreen("home");
    setAttachment(nda);
    home.client = { name: "Beta Labs LLC", role: "Recipient" };
    home.checklistChoice = null;
    renderActionArea();
    expect(text("pb-line-text")).toBe("Checking against Standard NDA checklist");
    el("pb-customize").click();
    expect(playbooks().map((playbook) => playbook.name)).toEqual(["My NDA positions", "Discloser NDA"]);
    expect(el<HTMLInputElement>("pb-name").value).toBe("My NDA positions");
    el("pb-back").click();
  });
});

describe("the playbook offer's card", () => {
  const thread = (id: number): OfferThread => ({
    id,
    docTypeId: "nda",
    playbookId: null,
    attachment: { name: `NDA ${id}.docx`, kind: "docx", paragraphs: [{ id: "p1", text: "Confidential. ".repeat(10) }] },
  });

  it("shows with its thread and opens the playbooks screen with the documents already opened", () => {
    const list = [thread(2), thread(1)];
    considerPlaybookOffer(list[1]!, "review", list, true);
    considerPlaybookOffer(list[0]!, "redline", list, true);
    renderPlaybookOffer(1);
    expect(el("pb-offer").hidden).toBe(true);
    renderPlaybookOffer(2);
    expect(el("pb-offer").hidden).toBe(false);
    expect(text("pb-offer-yes")).toBe("Build my playbook");
    expect(text("pb-offer-never")).toBe("Don't ask again for NDAs");
    el("pb-offer-yes").click();
    expect(currentScreen()).toBe("playbooks-screen");
    expect(el<HTMLInputElement>("pb-new-name").value).toBe("My NDA positions");
    expect(sourceNames()).toBe("NDA 2.docx NDA 1.docx");
    renderPlaybookOffer(2);
    expect(el("pb-offer").hidden).toBe(true);
  });

  // A request on another thread finished while this card stayed up, and its
  // offer replaced the one the card shows: the button still does what the
  // card said, for the NDAs, and the MSA offer waits for its own thread.
  it.each<[string, (nda: unknown) => void]>([
    [
      "pb-offer-yes",
      () => {
        expect(currentScreen()).toBe("playbooks-screen");
        expect(el<HTMLInputElement>("pb-new-name").value).toBe("My NDA positions");
        expect(sourceNames()).toBe("NDA 2.docx NDA 1.docx");
      },
    ],
    ["pb-offer-no", (nda) => expect(nda).toEqual({ done: 2, snoozedUntil: 5 })],
    ["pb-offer-never", (nda) => expect(nda).toEqual({ done: 2, never: true })],
  ])("%s answers the offer the card shows, not one that replaced it", (button, answered) => {
    const ndas = [thread(2), thread(1)];
    considerPlaybookOffer(ndas[1]!, "review", ndas, true);
    considerPlaybookOffer(ndas[0]!, "review", ndas, true);
    renderPlaybookOffer(2);
    const msas = [11, 10].map((id): OfferThread => ({ ...thread(id), docTypeId: "msa" }));
    considerPlaybookOffer(msas[1]!, "review", [...msas, ...ndas], true);
    considerPlaybookOffer(msas[0]!, "review", [...msas, ...ndas], true);
    el(button).click();
    expect(el("pb-offer").hidden).toBe(true);
    answered(offerState(true).nda);
    expect(offerState(true).msa).toEqual({ done: 2 });
    renderPlaybookOffer(11);
    expect(el("pb-offer").hidden).toBe(false);
  });

  it.each([
    ["pb-offer-no", { done: 2, snoozedUntil: 5 }],
    ["pb-offer-never", { done: 2, never: true }],
  ])("%s is remembered for the type", (button, state) => {
    const list = [thread(2), thread(1)];
    considerPlaybookOffer(list[1]!, "review", list, true);
    considerPlaybookOffer(list[0]!, "review", list, true);
    renderPlaybookOffer(2);
    el(button).click();
    expect(el("pb-offer").hidden).toBe(true);
    expect(offerState(true).nda).toEqual(state);
  });
});

describe("a learned playbook in the editor", () => {
  it("shows its sources as text, not as buttons opening a paragraph of some other document", () => {
    savePlaybooks([{ ...learned, positions: "## Term\n- **Usual position:** 2 years. (Ex. 1, ¶4)" }]);
    openPlaybooks({ edit: learned.id });
    expect(el("pb-preview").querySelector("button")).toBeNull();
    expect(el("pb-preview").textContent).toContain("2 years. (Ex. 1, ¶4)");
  });
});

describe("a document added to learn from", () => {
  it.each([
    ["the party the user acts for on home", { name: "beta labs llc", role: null }, "1"],
    ["a party with the role the user acts as", { name: "Other LLC", role: "recipient" }, "1"],
    ["a party with that role in its other word", { name: "Other LLC", role: "Receiving Party" }, "1"],
    ["nobody the document names", { name: "Gamma Inc.", role: "Licensee" }, ""],
    ["no one chosen on home", null, ""],
  ])("starts with the side of %s", async (_, actingFor, value) => {
    openPlaybooks({ actingFor });
    const input = el<HTMLInputElement>("pb-file");
    Object.defineProperty(input, "files", {
      configurable: true,
      value: [{ name: "Signed NDA.docx", arrayBuffer: async () => new ArrayBuffer(1) }],
    });
    input.dispatchEvent(new Event("change"));
    await vi.waitFor(() => expect(sourceNames()).toBe("Signed NDA.docx"));
    expect(el<HTMLSelectElement>("pb-sources").querySelector("select")?.value).toBe(value);
  });
});

describe("a learned playbook saved untouched", () => {
  it("is stored exactly as it was, its bold words and long topic headings too", () => {
    const positions =
      "## Definition of Confidential Information and the exclusions from it, oral disclosures included\n- **Usual position:** Marked information **only** (Ex. 1, cl. 1)\n- **Acceptable fallback:** None shown. (no example)\n- **Never accept:** None shown. (no example)";
    savePlaybooks([{ ...learned, positions }]);
    openPlaybooks({ edit: learned.id });
    el("pb-save").click();
    expect(text("pb-error")).toBe("Saved.");
    expect(playbooks()[0]?.positions).toBe(positions);
  });
});

describe("a form that names no parties", () => {
  it("offers the roles the other documents define as the side acted for", () => {
    const form = { ...ownExample("Our form.docx", "The [Recipient] shall keep the information confidential.") };
    const signed = {
      ...ownExample("Signed NDA.docx", "Acme (the Discloser) and Beta (the Recipient)."),
      parties: [
        { name: "Acme", role: "Discloser" },
        { name: "Beta", role: "Recipient" },
      ],
    };
    openPlaybooks({ documents: [signed, form] });
    const selects = el("pb-sources").querySelectorAll("select");
    const options = [...(selects[1]?.options ?? [])].map((option) => option.textContent);
    expect(options).toEqual(["Not stated", "the Discloser", "the Recipient"]);
    selects[1]!.value = "2";
    selects[1]!.dispatchEvent(new Event("change", { bubbles: true }));
    selects[1]!.focus();
    expect(document.activeElement).toBe(selects[1]);
  });
});

describe("customizing a checklist written for one side", () => {
  const lease: Attachment = {
    name: "Office Lease.docx",
    kind: "docx",
    paragraphs: [{ id: "p1", text: "OFFICE LEASE between Landlord and Tenant for the premises." }],
    pages: null,
    chars: 0,
  };
  it("keeps whose positions they are on the copy, and a second press opens the same copy", () => {
    savePlaybooks([]);
    showScreen("home");
    setAttachment(lease);
    home.client = { name: "Owner LLC", role: "Landlord" };
    home.checklistChoice = null;
    renderActionArea();
    el("pb-customize").click();
    const [copy] = playbooks();
    expect(copy).toMatchObject({ name: "My lease positions", learnedFrom: 0, docType: "lease", side: "Tenant" });
    el("pb-back").click();
    home.checklistChoice = "__starter__";
    renderActionArea();
    el("pb-customize").click();
    expect(playbooks()).toHaveLength(1);
    el("pb-back").click();
    home.client = null;
  });
});
