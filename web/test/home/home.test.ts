// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { dropAttachment, renderActionArea, setAttachment } from "../../src/home/home";
import { openClientSheet, openMoreOptions } from "../../src/home/home_sheets";
import { home } from "../../src/home/home_state";
import type { Attachment } from "../../src/document/attachment";
import { wireSheet } from "../../src/shell/sheet";
import { wireChecklist } from "../../src/home/home_checklist";
import { wireHome } from "../../src/home/home_composer";
import { threads, type Thread } from "../../src/matters/threads";
import { showScreen } from "../../src/shell/screens";
import { loadPage } from "../page";

const contract: Attachment = {
  name: "nda.docx",
  kind: "docx",
  paragraphs: [
    { id: "p1", text: "MUTUAL NDA" },
    { id: "p2", text: "   " },
    { id: "p3", text: "The parties agree." },
  ],
  pages: null,
  chars: 0,
  changed: [
    { id: "p1", before: "Old.", after: "New." },
    { id: "p2", before: "", after: "Added." },
  ],
  comments: [{ paragraph: "p1", author: "Ann", text: "Why?" }],
  authors: ["Ann", "Bo", "Cy"],
};

const text = (id: string) => document.getElementById(id)?.textContent;
const hidden = (id: string) => document.getElementById(id)?.hidden;

beforeEach(() => {
  loadPage();
  localStorage.clear();
  dropAttachment();
});
wireSheet();

describe("the attachment on home", () => {
  it("shows the chip, the changes note and the document actions", () => {
    setAttachment(contract);
    expect(home.attachment?.paragraphs.map((p) => p.id)).toEqual(["p1", "p3"]);
    expect(home.attachment?.chars).toBe(28);
    expect(text("att-name")).toBe("nda.docx");
    expect(hidden("doc-actions")).toBe(false);
    expect(hidden("starters")).toBe(true);
    expect(document.getElementById("composer")?.classList.contains("compact")).toBe(true);
    expect(text("act-redline")).toBe("Go through their changes");
    expect(text("changes-note")).toBe("2 tracked changes and 1 comment from Ann and Bo.");
  });

  it("keeps the request box and starters for pasted text", () => {
    setAttachment({
      name: "Pasted text",
      kind: "text",
      paragraphs: [{ id: "p1", text: "Hello" }],
      pages: null,
      chars: 0,
    });
    expect(hidden("doc-actions")).toBe(true);
    expect(hidden("starters")).toBe(true);
    expect(document.getElementById("composer")?.classList.contains("compact")).toBe(false);
  });

  it("refuses a document without readable text and keeps the previous one", () => {
    setAttachment(contract);
    expect(() => setAttachment({ ...contract, name: "blank.docx", paragraphs: [{ id: "p1", text: " " }] })).toThrow(
      "That has no readable text.",
    );
    expect(home.attachment?.name).toBe("nda.docx");
  });

  it("offers another document only while fewer than four extras exist", () => {
    setAttachment({ ...contract, changed: [], comments: [] });
    home.extras = [1, 2, 3].map((n) => ({ ...contract, name: `extra${n}.docx` }));
    renderActionArea();
    expect(text("act-more")).toBe("Work with the 4 documents");
    openMoreOptions(
      null,
      () => {},
      () => {},
    );
    expect(document.getElementById("sheet-title")?.textContent).toBe("With these documents");
    expect(document.getElementById("more-add")).not.toBeNull();
    home.extras.push({ ...contract, name: "extra4.docx" });
    openMoreOptions(
      null,
      () => {},
      () => {},
    );
    expect(document.getElementById("more-add")).toBeNull();
  });

  it("takes a typed client over a checked party, and saves the state", () => {
    setAttachment(contract);
    home.parties = [
      { name: "Acme Corp", role: "Discloser" },
      { name: "Beta LLC", role: null },
    ];
    openClientSheet();
    const radios = document.querySelectorAll<HTMLInputElement>('input[name="client"]');
    expect([...radios].map((radio) => radio.checked)).toEqual([false, false, true]);
    (document.getElementById("client-name") as HTMLInputElement).value = "Gamma Partners";
    (document.getElementById("client-state") as HTMLSelectElement).value = "Delaware";
    document.getElementById("client-done")?.click();
    expect(home.client).toEqual({ name: "Gamma Partners", role: null });
    expect(localStorage.getItem("kt.practiceState")).toBe("Delaware");
    // The practice state is the user's, not the document's law: it stands on the law line.
    expect(document.getElementById("ctx-line")?.textContent).toBe("For Gamma Partners Change");
    expect(text("law-line")).toBe("Governing law: none found · You practice in Delaware");
  });
});

describe("the document's context on home", () => {
  const nda: Attachment = {
    name: "Mutual_NDA_final.docx",
    kind: "docx",
    paragraphs: [
      { id: "p1", text: "MUTUAL NON-DISCLOSURE AGREEMENT" },
      {
        id: "p2",
        text: 'This Agreement is made between Acme Corp, a Delaware corporation (the "Company"), and Beta LLC (the "Recipient").',
      },
    ],
    pages: null,
    chars: 0,
  };
  // The page is loaded afresh for every test.
  beforeEach(() => wireChecklist());

  it("detects the type and the parties, and shows the built-in checklist in bold", () => {
    setAttachment(nda);
    expect(home.docType?.id).toBe("nda");
    expect(home.parties).toEqual([
      { name: "Acme Corp", role: "Company" },
      { name: "Beta LLC", role: "Recipient" },
    ]);
    expect(hidden("pb-line")).toBe(false);
    expect(hidden("pb-pick")).toBe(true);
    expect(document.getElementById("pb-line-text")?.innerHTML).toBe("Checking against <b>Standard NDA checklist</b>");
    expect(text("pb-change")).toBe("Change");
    expect(document.getElementById("pb-change")?.getAttribute("aria-label")).toBe("Change the playbook or checklist");
    expect(
      [...document.querySelectorAll<HTMLOptionElement>("#pb-select option")].map((o) => [o.value, o.textContent]),
    ).toEqual([
      ["", "No checklist"],
      ["__starter__", "Standard NDA checklist (built-in)"],
    ]);
  });

  it("opens the picker, records the choice and forgets it with a new attachment", () => {
    setAttachment(nda);
    document.getElementById("pb-change")?.click();
    expect(hidden("pb-pick")).toBe(false);
    expect(hidden("pb-line")).toBe(true);
    expect(document.activeElement?.id).toBe("pb-select");
    const select = document.getElementById("pb-select") as HTMLSelectElement;
    select.value = "";
    select.dispatchEvent(new Event("change"));
    expect(hidden("pb-pick")).toBe(true);
    expect(document.getElementById("pb-line-text")?.innerHTML).toBe("No checklist");
    expect(text("pb-change")).toBe("Choose one");
    expect(document.getElementById("pb-change")?.getAttribute("aria-label")).toBe("Choose a playbook or checklist");
    renderActionArea();
    expect(document.getElementById("pb-line-text")?.innerHTML).toBe("No checklist");
    setAttachment(nda);
    expect(document.getElementById("pb-line-text")?.innerHTML).toBe("Checking against <b>Standard NDA checklist</b>");
  });

  it.each([
    ["an engagement letter", { ...nda, name: "Engagement_Letter.docx" }, "engagement", 2],
    ["pasted text", { ...nda, name: "Pasted text", kind: "text" as const }, "nda", 0],
  ])("offers no checklist line for %s", (_case, attachment, type, parties) => {
    setAttachment(attachment);
    expect(home.docType?.id).toBe(type);
    expect(home.parties).toHaveLength(parties);
    expect(hidden("pb-line")).toBe(true);
    expect(hidden("pb-pick")).toBe(true);
  });

  it("offers the suggested parties, shows the chosen one in bold, and keeps a typed one", () => {
    localStorage.setItem("kt.practiceState", "Delaware");
    setAttachment(nda);
    expect(hidden("ctx-line")).toBe(true);
    expect(hidden("side-line")).toBe(false);
    openClientSheet();
    const labels = () =>
      [...document.querySelectorAll('input[name="client"]')].map(
        (radio) => radio.closest("label")?.querySelector(".t")?.textContent,
      );
    expect(labels()).toEqual(["Acme Corp", "Beta LLC", "Not sure / let Kestrium judge"]);
    expect((document.getElementById("client-state") as HTMLSelectElement).value).toBe("Delaware");
    document.querySelector<HTMLInputElement>('input[name="client"][value="1"]')!.checked = true;
    document.getElementById("client-done")?.click();
    expect(home.client).toEqual({ name: "Beta LLC", role: "Recipient" });
    expect(hidden("ctx-line")).toBe(false);
    expect(document.getElementById("ctx-text")?.innerHTML).toBe("For <b>Beta LLC</b> (Recipient)");
    expect(hidden("side-line")).toBe(true);

    openClientSheet();
    (document.getElementById("client-name") as HTMLInputElement).value = `  ${"Z".repeat(100)} `;
    (document.getElementById("client-state") as HTMLSelectElement).value = "";
    document.getElementById("client-done")?.click();
    expect(home.client).toEqual({ name: "Z".repeat(90), role: null });
    expect(localStorage.getItem("kt.practiceState")).toBeNull();
    expect(document.getElementById("ctx-text")?.textContent).toBe(`For ${"Z".repeat(90)}`);
    openClientSheet();
    expect(labels()).toEqual(["Acme Corp", "Beta LLC", "Z".repeat(90), "Not sure / let Kestrium judge"]);
    expect(document.querySelector<HTMLInputElement>('input[name="client"]:checked')?.value).toBe("2");
  });

  it("gives the new client to the thread open on the answer screen", () => {
    setAttachment(nda);
    const open = { client: null } as unknown as Thread;
    threads.current = open;
    showScreen("answer-screen");
    openClientSheet();
    document.querySelector<HTMLInputElement>('input[name="client"][value="0"]')!.checked = true;
    document.getElementById("client-done")?.click();
    expect(open.client).toEqual({ name: "Acme Corp", role: "Company" });
    showScreen("home");
    threads.current = null;
  });
});

describe("side first", () => {
  const ndaOf = (...texts: string[]): Attachment => ({
    name: "nda.docx",
    kind: "docx",
    paragraphs: texts.map((t, i) => ({ id: `p${i + 1}`, text: t })),
    pages: null,
    chars: 0,
  });
  const granite = ndaOf(
    "MUTUAL NON-DISCLOSURE AGREEMENT",
    'This Agreement is made between Granite Bay Holdings, Inc. (the "Discloser") and Halcyon Labs LLC (the "Recipient").',
    "This Agreement shall be governed by the laws of the State of Texas.",
  );
  const choices = () => [...document.querySelectorAll<HTMLButtonElement>("#side-choices button")];
  const labels = () => choices().map((button) => button.textContent);
  beforeEach(() => {
    wireHome();
  });

  it.each<[string, Attachment, string[]]>([
    [
      "two parties",
      granite,
      ["Granite Bay Holdings, Inc. (Discloser)", "Halcyon Labs LLC (Recipient)", "Decide later"],
    ],
    ["no party found", ndaOf("TERMS", "The parties agree."), ["Name my client", "Decide later"]],
    ["one party", ndaOf('Acme Corp. (the "Buyer") agrees.'), ["Acme Corp. (Buyer)", "Someone else", "Decide later"]],
    [
      "four parties of many",
      ndaOf('Alpha Co ("First"), Beta Co ("Second"), Gamma Co ("Third"), Delta Co ("Fourth") and Omega Co ("Fifth").'),
      ["Alpha Co (First)", "Beta Co (Second)", "Gamma Co (Third)", "Delta Co (Fourth)", "Decide later"],
    ],
    [
      "a party written in markup",
      ndaOf('between <img src=x onerror=alert`1`> Co (the "Discloser") and Halcyon (the "Recipient").'),
      ["<img src=x onerror=alert`1`> Co (Discloser)", "Halcyon (Recipient)", "Decide later"],
    ],
  ])("offers the detected parties before the actions: %s", (_case, attachment, expected) => {
    setAttachment(attachment);
    expect(hidden("side-line")).toBe(false);
    expect(text("side-line-label")).toBe("I act for:");
    expect(labels()).toEqual(expected);
    // Text, never markup.
    expect(document.querySelector("#side-choices img")).toBeNull();
    const line = document.getElementById("side-line") as HTMLElement;
    const actions = document.getElementById("doc-actions") as HTMLElement;
    expect(line.compareDocumentPosition(actions) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("takes a party in one click and shows the document's law apart from the practice state", () => {
    localStorage.setItem("kt.practiceState", "Delaware");
    setAttachment(granite);
    expect(text("law-line")).toBe("Governing law: Texas (¶3) · You practice in Delaware");
    choices()[1]?.click();
    expect(home.client).toEqual({ name: "Halcyon Labs LLC", role: "Recipient" });
    expect(hidden("side-line")).toBe(true);
    expect(document.getElementById("ctx-text")?.innerHTML).toBe("For <b>Halcyon Labs LLC</b> (Recipient)");
    expect(document.activeElement?.id).toBe("ctx-change");
  });

  it("goes on without a side, saying the document is read neutrally", () => {
    setAttachment(granite);
    choices().at(-1)?.click();
    expect(home.client).toBeNull();
    expect(hidden("side-line")).toBe(true);
    expect(text("ctx-text")).toBe("No side chosen: Kestrium reads the document neutrally");
    expect(text("ctx-change")).toBe("Choose");
    expect(document.getElementById("ctx-change")?.getAttribute("aria-label")).toBe("Choose whose side you act for");
  });

  it("asks again for the next document, and for none after it is removed", () => {
    setAttachment(granite);
    choices()[0]?.click();
    setAttachment(ndaOf('between Oak LLC (the "Buyer") and Pine LLC (the "Seller").'));
    expect(home.client).toBeNull();
    expect(home.law).toBeNull();
    expect(labels()).toEqual(["Oak LLC (Buyer)", "Pine LLC (Seller)", "Decide later"]);
    choices().at(-1)?.click();
    setAttachment(granite);
    expect(home.sideDeferred).toBe(false);
    expect(hidden("side-line")).toBe(false);
    dropAttachment();
    expect(hidden("side-line")).toBe(true);
    expect(hidden("law-line")).toBe(true);
    expect(home.law).toBeNull();
  });

  it.each([
    ["a party", 0],
    ["Decide later", -1],
  ])("starts the review that waited for the side once it is settled by %s", (_case, index) => {
    setAttachment(granite);
    home.awaitingSide = "review";
    let reviews = 0;
    const count = () => void reviews++;
    document.getElementById("act-review")?.addEventListener("click", count);
    choices().at(index)?.click();
    document.getElementById("act-review")?.removeEventListener("click", count);
    expect(reviews).toBe(1);
    expect(home.awaitingSide).toBeNull();
  });

  it("lets a waiting review go with its document", () => {
    setAttachment(granite);
    home.awaitingSide = "redline";
    setAttachment(ndaOf('between Oak LLC (the "Buyer") and Pine LLC (the "Seller").'));
    expect(home.awaitingSide).toBeNull();
    home.awaitingSide = "review";
    dropAttachment();
    expect(home.awaitingSide).toBeNull();
  });

  it("offers no side for pasted text", () => {
    setAttachment({ ...granite, name: "Pasted text", kind: "text" });
    expect(hidden("side-line")).toBe(true);
    expect(hidden("law-line")).toBe(true);
  });
});

describe("the side at an account's end", () => {
  it("goes with the account, and the next account is asked afresh", async () => {
    const { endAccountTime } = await import("../../src/home/account_data");
    setAttachment({
      name: "nda.docx",
      kind: "docx",
      paragraphs: [
        { id: "p1", text: 'between Oak LLC (the "Buyer") and Pine LLC (the "Seller").' },
        { id: "p2", text: "This Agreement is governed by the laws of Texas." },
      ],
      pages: null,
      chars: 0,
    });
    home.client = home.parties[0] ?? null;
    home.sideDeferred = true;
    endAccountTime();
    expect([home.client, home.sideDeferred, home.law, home.parties]).toEqual([null, false, null, []]);
    expect(hidden("side-line")).toBe(true);
    expect(hidden("law-line")).toBe(true);
  });
});

describe("the More options row for the side", () => {
  it.each<[string, string | null, boolean, string]>([
    ["a client and a state", "Delaware", true, "Protecting Oak LLC · You practice in Delaware"],
    ["a state only", "Delaware", false, "You practice in Delaware · optional client side"],
    ["neither", null, false, "Optional — tell Kestrium whose side to protect"],
  ])("names the practice state as the user's, never the document's law: %s", (_case, state, client, line) => {
    wireSheet();
    if (state) localStorage.setItem("kt.practiceState", state);
    setAttachment({
      name: "nda.docx",
      kind: "docx",
      paragraphs: [{ id: "p1", text: "Terms." }],
      pages: null,
      chars: 0,
    });
    if (client) home.client = { name: "Oak LLC", role: null };
    openMoreOptions(
      null,
      () => {},
      () => {},
    );
    expect(document.querySelector("#more-client .s")?.textContent).toBe(line);
  });
});
