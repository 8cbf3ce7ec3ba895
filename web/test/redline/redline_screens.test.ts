// @vitest-environment jsdom
// The redline and changes screens on the real page markup and the real page
// bridge, with a host side that answers the Word commands as the native host
// does, and the counsel's replies scripted.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const counsel = vi.hoisted(() => ({ replies: [] as (string | Error | { blocked: string })[], asked: [] as { system: string; user: string }[] }));
const notes = vi.hoisted(() => ({ drafted: [] as { kind: string; request: unknown; file: string | null; button: string }[] }));

// The desktop the app ships on: its labels and wording.
vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));
vi.mock("../../src/models/completion_context", () => ({
  makeCompletionContext: async () => ({ route: "service" }),
}));
vi.mock("../../src/models/run_report", () => ({ reportRun: () => {} }));
vi.mock("../../src/models/text_completion", () => ({
  completeText: async (_context: unknown, system: string, user: string) => {
    counsel.asked.push({ system, user });
    const reply = counsel.replies.shift() ?? "{}";
    if (reply instanceof Error) throw reply;
    if (typeof reply === "object") return { status: "blocked", reason: reply.blocked };
    return { status: "ok", text: reply, receipt: null, usage: null };
  },
}));
vi.mock("../../src/tasks/cover_note", () => ({
  coverNote: async (kind: string, request: unknown, file: string | null, button: string) => {
    notes.drafted.push({ kind, request, file, button });
  },
}));

import type { ChangedParagraph, DocumentComment } from "../../src/document/attachment";
import type { ProposedChange } from "../../src/matters/threads";
import { openChangesScreen, wireChangesScreen } from "../../src/redline/changes_screen";
import { CANT_WRITE_IN_PLACE } from "../../src/redline/redline_file";
import { openRedlineScreen, wireRedlineScreen, type RedlineScreenState } from "../../src/redline/redline_screen";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
  loadPage();
  wireRedlineScreen();
  wireChangesScreen();
});

beforeEach(() => {
  host.posted.length = 0;
  counsel.replies = [];
  counsel.asked = [];
  notes.drafted = [];
  host.answers = {
    build_redline_in_place: [true, "SU5QTEFDRQ=="],
    build_redline: [true, "Q0xFQU4="],
    write_export: [true, "file:///exports/x.docx"],
  };
});

const el = (id: string) => document.getElementById(id) as HTMLElement;
const text = (id: string) => el(id).textContent ?? "";
const settle = () => new Promise((done) => setTimeout(done, 0));
const commands = () => host.posted.map((call) => call.cmd);
const buttons = (root: Element) => [...root.querySelectorAll("button")].map((button) => button.textContent?.trim());

const paragraphs = [
  { id: "p1", text: "The term is one year." },
  { id: "p2", text: "Fees are due in 30 days." },
  { id: "p3", text: "New York law governs." },
];

function change(id: string, newText: string, reason = "Because."): ProposedChange {
  return { id, text: newText, reason, keep: true, proposed: newText };
}

function openRedline(overrides: Partial<RedlineScreenState> = {}): RedlineScreenState {
  const state: RedlineScreenState = {
    name: "Mutual NDA",
    paragraphs,
    changes: [change("p1", "The term is two years."), change("p2", "Fees are due in 45 days.")],
    leftAlone: [],
    originalB64: "T1JJR0lOQUw=",
    client: null,
    context: "\n\nI represent Acme.",
    back: () => {},
    ...overrides,
  };
  openRedlineScreen(state);
  return state;
}

function card(index: number): HTMLElement {
  return el("rl-list").querySelectorAll<HTMLElement>("article.change")[index] as HTMLElement;
}

function press(root: Element, label: string): void {
  const button = [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
  if (!button) throw new Error(`no button ${label} in ${buttons(root).join(", ")}`);
  button.click();
}

describe("the redline screen", () => {
  it("shows each change as a diff under its label and topic, with its note and switch", () => {
    openRedline({ changes: [{ ...change("p2", "Fees are due in 45 days."), topic: "Payment" }] });
    expect(text("rl-title")).toBe("Mutual NDA");
    expect(text("rl-summary")).toBe("1 proposed change. Turn off any you don't want, or click Edit to adjust the wording.");
    expect(card(0).querySelector(".cite")?.textContent).toBe("¶2 · Payment");
    expect(card(0).querySelector(".diff")?.innerHTML).toBe("Fees are due in <del>30</del><ins>45</ins> days.");
    expect(card(0).querySelector(".why")?.textContent).toBe("Because.");
    expect(card(0).querySelector('[role="switch"]')?.getAttribute("aria-checked")).toBe("true");
    // With one change there is nothing to keep or skip all at once.
    expect(el("rl-all").hidden).toBe(true);
    expect(text("rl-create")).toBe("Create Word redline (1)");
  });

  it("says so when nothing needed changing", () => {
    openRedline({ changes: [] });
    expect(text("rl-summary")).toBe("No changes were needed for that request.");
    expect((el("rl-create") as HTMLButtonElement).disabled).toBe(true);
    expect(text("rl-create")).toBe("Keep at least one change");
  });

  it("keeps and skips changes one by one or all at once", () => {
    openRedline();
    expect(text("rl-all")).toBe("Skip all");
    (card(0).querySelector('[role="switch"]') as HTMLElement).click();
    expect(card(0).classList.contains("off")).toBe(true);
    expect(buttons(card(0))).not.toContain("Edit");
    expect(text("rl-create")).toBe("Create Word redline (1)");
    expect(text("rl-all")).toBe("Keep all");
    el("rl-all").click();
    expect(text("rl-create")).toBe("Create Word redline (2)");
    el("rl-all").click();
    expect(text("rl-create")).toBe("Keep at least one change");
    expect((el("rl-create") as HTMLButtonElement).disabled).toBe(true);
  });

  it("edits a change's wording, keeps the old text when the box is emptied, and undoes back to the counsel's", () => {
    const state = openRedline();
    press(card(0), "Edit");
    expect(el("rl-fine").hidden).toBe(false);
    expect((el("rl-create") as HTMLButtonElement).disabled).toBe(true);
    (el("rl-edit-0") as HTMLTextAreaElement).value = "   ";
    press(card(0), "Save");
    expect(state.changes[0]?.text).toBe("The term is two years.");
    press(card(0), "Edit");
    (el("rl-edit-0") as HTMLTextAreaElement).value = "  The term is three years. ";
    press(card(0), "Save");
    expect(state.changes[0]?.text).toBe("The term is three years.");
    expect(el("rl-fine").hidden).toBe(true);
    press(card(0), "Undo");
    expect(state.changes[0]?.text).toBe("The term is two years.");
    expect(buttons(card(0))).not.toContain("Undo");
  });

  it("rewords a change softer from the text being edited, and leaves it as it was when that fails", async () => {
    const state = openRedline();
    press(card(0), "Edit");
    (el("rl-edit-0") as HTMLTextAreaElement).value = "The term is five years.";
    counsel.replies = ['{"text":"The term is eighteen months.","reason":"A middle ground."}'];
    press(card(0), "Make softer");
    expect(buttons(card(0))).toContain("Working…");
    await settle();
    expect(counsel.asked[0]?.user).toBe(
      "Make this proposed change SOFTER: a more modest ask the other side is likelier to accept, still protecting my client. If my playbook gives a fallback for this topic, use it." +
        "\n\nI represent Acme.\n\nOriginal paragraph:\nThe term is one year.\n\nCurrently proposed:\nThe term is five years.",
    );
    expect(state.changes[0]).toMatchObject({ text: "The term is eighteen months.", reason: "A middle ground." });
    expect(el("rl-edit-0")).toBeNull();

    counsel.replies = ['{"reason":"no text"}'];
    press(card(1), "Edit");
    press(card(1), "Make firmer");
    await settle();
    expect(text("rl-error")).toBe("Couldn't re-word that change. Please try again.");
    expect(state.changes[1]?.text).toBe("Fees are due in 45 days.");
  });

  it("writes the kept changes into the user's own file, reports the first file once, and offers the cover notes", async () => {
    const created = vi.fn();
    openRedline({ onCreated: created, client: { name: "Acme", role: "Discloser" } });
    (card(1).querySelector('[role="switch"]') as HTMLElement).click();
    el("rl-create").click();
    await settle();
    const inPlace = host.posted.find((call) => call.cmd === "build_redline_in_place");
    expect(inPlace?.args).toMatchObject({ originalB64: "T1JJR0lOQUw=", edits: [{ id: "p1", text: "The term is two years.", comment: "Because." }] });
    expect(String(inPlace?.args.date)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    expect(host.posted.find((call) => call.cmd === "write_export")?.args).toEqual({ name: "Mutual NDA — Kestrium redline.docx", bytesB64: "SU5QTEFDRQ==" });
    expect(commands()).toContain("open_export");
    expect(commands()).not.toContain("build_redline");
    expect(el("rl-done").hidden).toBe(false);
    expect(el("rl-dock").hidden).toBe(true);
    expect(text("rl-done-sub")).toBe("1 tracked change with a margin note each, written into their own Word file — numbering and formatting untouched.");
    expect(text("rl-share")).toBe("Open in Word");
    expect(created).toHaveBeenCalledTimes(1);
    expect(created.mock.calls[0]?.[0].map((c: ProposedChange) => c.id)).toEqual(["p1"]);
    expect(created.mock.calls[0]?.[1].map((c: ProposedChange) => c.id)).toEqual(["p2"]);

    el("rl-cover").click();
    await settle();
    expect(notes.drafted[0]).toEqual({
      kind: "counsel",
      file: "file:///exports/x.docx",
      button: "rl-cover",
      request: {
        docName: "Mutual NDA",
        client: { name: "Acme", role: "Discloser" },
        mode: "redline",
        changes: [{ para: "p1", before: "The term is one year.", after: "The term is two years.", reason: "Because." }],
      },
    });

    // A changed keep flag forgets the file; the next one is not reported again.
    (card(1).querySelector('[role="switch"]') as HTMLElement).click();
    expect(el("rl-done").hidden).toBe(true);
    el("rl-create").click();
    await settle();
    expect(created).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a document the in-place writer refuses", "T1JJR0lOQUw=", [false, "in_place_unsupported"]],
    ["a document that did not come in as Word", null, [true, "unused"]],
  ] as const)("makes a clean copy for %s", async (_name, originalB64, inPlaceAnswer) => {
    host.answers.build_redline_in_place = [...inPlaceAnswer];
    openRedline({ originalB64 });
    el("rl-create").click();
    await settle();
    expect(host.posted.find((call) => call.cmd === "build_redline")?.args).toMatchObject({
      original: paragraphs.map((p) => p.text),
      revised: ["The term is two years.", "Fees are due in 45 days.", "New York law governs."],
      comments: ["Because.", "Because.", null],
    });
    expect(host.posted.find((call) => call.cmd === "write_export")?.args.bytesB64).toBe("Q0xFQU4=");
    expect(text("rl-done-sub")).toBe("2 tracked changes with a margin note each, in a clean Word copy (this document didn't come in as an editable Word file).");
    expect(text("rl-error")).toBe("");
  });

  it.each([
    ["a writer's failure is shown", "build_redline_in_place", "That change points at a paragraph that isn't in the document.", "Couldn't create the redline: That change points at a paragraph that isn't in the document."],
    ["a cancelled save is not", "write_export", "Save cancelled", ""],
  ])("%s", async (_name, command, error, shown) => {
    host.answers[command] = [false, error];
    openRedline();
    el("rl-create").click();
    await settle();
    expect(text("rl-error")).toBe(shown);
    expect(el("rl-done").hidden).toBe(true);
    expect(text("rl-create")).toBe("Create Word redline (2)");
    expect((el("rl-create") as HTMLButtonElement).disabled).toBe(false);
  });

  it("lists topics left alone and adds one back on request", () => {
    const addAnyway = vi.fn();
    openRedline({ leftAlone: [{ topic: "Governing law", why: "You keep New York." }, { topic: "Term", why: "" }], onAddAnyway: addAnyway });
    expect(el("rl-left").hidden).toBe(false);
    expect(el("rl-left").querySelector(".t")?.textContent).toBe("Left alone because you usually turn these down");
    expect([...el("rl-left").querySelectorAll(".row2 > span:first-child")].map((row) => row.textContent)).toEqual(["Governing law — You keep New York.", "Term"]);
    press(el("rl-left"), "Add it anyway");
    expect(addAnyway).toHaveBeenCalledWith("Governing law");
  });
});

const changed: ChangedParagraph[] = [
  { id: "p1", before: "The term is one year.", after: "The term is five years." },
  { id: "p2", before: "Fees are due in 30 days.", after: "Fees are due in 90 days." },
  { id: "p3", before: "New York law governs.", after: "Delaware law governs." },
];
const comments: DocumentComment[] = [
  { paragraph: "p2", author: "Opposing Counsel", text: "Our standard terms." },
  { paragraph: null, author: "", text: "Please turn this around by Friday." },
];

function openChanges(originalB64: string | null = "VEhFSVJT"): void {
  openChangesScreen({ name: "NDA.docx", paragraphs, changed, comments, authors: ["Opposing Counsel"], originalB64, client: null, context: "", back: () => {} });
}

function row(index: number): HTMLElement {
  // The general comments come first.
  return el("ch-list").querySelectorAll<HTMLElement>("article.theirs")[index + 1] as HTMLElement;
}

describe("the changes screen", () => {
  it("shows their changes and comments, fills in the counsel's suggestions, and keeps what the user chose meanwhile", async () => {
    counsel.replies = [
      JSON.stringify({
        changes: [
          { id: "p1", effect: "hurts", why: "Locks your client in.", suggest: "counter", counter: "The term is two years." },
          { id: "p2", effect: "hurts", why: "Slower payment.", suggest: "reject" },
          { id: "p3", effect: "neutral", suggest: "accept" },
        ],
      }),
    ];
    openChanges();
    expect(text("ch-summary")).toBe("3 changes and 2 comments from Opposing Counsel. Checking what each one means for your client…");
    expect(el("ch-list").querySelector("article .cite")?.textContent).toBe("General comments");
    expect(el("ch-list").querySelector("article .their-note")?.textContent).toBe("Comment: Please turn this around by Friday.");
    expect(row(1).querySelector(".their-note")?.textContent).toBe("Opposing Counsel: Our standard terms.");
    expect(row(0).querySelector(".effect")?.textContent).toBe("Checking…");
    // The user answers the third before the suggestions arrive.
    press(row(2), "Reject");
    await settle();
    expect(counsel.asked[0]?.user).toContain("Document: NDA.docx\n\nTheir changes:\n\n[p1]\nBEFORE: The term is one year.");
    expect(text("ch-summary")).toMatch(/Suggestions are filled in/);
    expect(text("ch-receipt")).toBe("Sent the 3 changed paragraphs and their comments to the AI service · zero data retention, nothing kept there.");
    expect(row(0).querySelector(".effect")?.textContent).toBe("Hurts your client");
    expect(row(0).querySelector('[aria-pressed="true"]')?.textContent).toBe("Counter");
    expect((el("ch-counter-0") as HTMLTextAreaElement).value).toBe("The term is two years.");
    expect(row(1).querySelector('[aria-pressed="true"]')?.textContent).toBe("Reject");
    expect(row(2).querySelector('[aria-pressed="true"]')?.textContent).toBe("Reject");
    expect(text("ch-create")).toBe("Create my response (3 answered)");
  });

  it("writes the answers into their own file and offers the notes with the reasons for the user", async () => {
    counsel.replies = [JSON.stringify({ changes: [{ id: "p2", effect: "hurts", why: "Slower payment.", suggest: "reject" }] })];
    openChanges();
    await settle();
    press(row(0), "Counter");
    const box = el("ch-counter-0") as HTMLTextAreaElement;
    expect(box.value).toBe("The term is five years.");
    box.value = "The term is three years.";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    el("ch-create").click();
    await settle();
    expect(host.posted.find((call) => call.cmd === "build_redline_in_place")?.args.edits).toEqual([
      { id: "p1", text: "The term is three years.", comment: "Our proposed wording." },
      { id: "p2", text: "Fees are due in 30 days.", comment: "We can't accept this change." },
    ]);
    expect(host.posted.find((call) => call.cmd === "write_export")?.args.name).toBe("NDA — Kestrium response.docx");
    expect(el("ch-pack")).not.toBeNull();
    expect(text("ch-create")).toBe("Open response in Word");
    press(el("ch-pack"), "Draft a note to your client");
    await settle();
    expect(notes.drafted[0]?.request).toEqual({
      docName: "NDA.docx",
      client: null,
      mode: "response",
      changes: [
        { para: "p1", before: "The term is five years.", after: "The term is three years.", reason: "Our proposed wording." },
        { para: "p2", before: "Fees are due in 90 days.", after: "Fees are due in 30 days.", reason: "We can't accept this change. (for you: Slower payment.)" },
      ],
    });
    // Typing again forgets the file.
    el("ch-counter-0").dispatchEvent(new Event("input", { bubbles: true }));
    expect(el("ch-pack")).toBeNull();
    expect(text("ch-create")).toBe("Create my response (2 answered)");
  });

  it("never replaces their file with a clean copy", async () => {
    host.answers.build_redline_in_place = [false, "in_place_unsupported"];
    openChanges();
    await settle();
    press(row(0), "Reject");
    el("ch-create").click();
    await settle();
    expect(text("ch-error")).toBe(`Couldn't create the response: ${CANT_WRITE_IN_PLACE}`);
    expect(commands()).not.toContain("build_redline");
    expect(commands()).not.toContain("open_export");
  });

  it("drafts the reply email at once when every change is accepted", async () => {
    openChanges();
    await settle();
    expect(text("ch-create")).toBe("Accept all & draft reply email");
    el("ch-create").click();
    await settle();
    expect(commands()).not.toContain("build_redline_in_place");
    expect(notes.drafted[0]).toMatchObject({ kind: "counsel", file: null, button: "ch-create", request: { mode: "response" } });
    expect((notes.drafted[0]?.request as { changes: { reason: string }[] }).changes.map((c) => c.reason)).toEqual(Array(3).fill("Accepted their proposed revision."));
  });

  it("asks for their file again when the conversation no longer has it", async () => {
    openChanges(null);
    expect(text("ch-error")).toBe("To answer their changes, open their Word file in Kestrium again — this conversation no longer has the original file.");
    await settle();
    press(row(0), "Reject");
    el("ch-create").click();
    await settle();
    expect(text("ch-error")).toBe("Couldn't create the response: Open their Word file in Kestrium again to answer it.");
  });

  it("lets the user answer alone when the check fails", async () => {
    counsel.replies = [{ blocked: "You've reached this month's limit." }];
    openChanges();
    await settle();
    expect(text("ch-error")).toBe("Couldn't check the changes: You've reached this month's limit. You can still answer them yourself.");
    expect(text("ch-summary")).toMatch(/Choose Accept, Reject or Counter for each\.$/);
    expect(row(0).querySelector(".effect")).toBeNull();
    expect(row(0).querySelector('[aria-pressed="true"]')?.textContent).toBe("Accept");
  });

  it("sends at most 150 changed paragraphs", async () => {
    const many = Array.from({ length: 160 }, (_, i) => ({ id: `p${i + 1}`, before: `Old ${i}.`, after: `New ${i}.` }));
    openChangesScreen({ name: "Long.docx", paragraphs: [], changed: many, comments: [], authors: [], originalB64: "eA==", client: null, context: "", back: () => {} });
    await settle();
    expect(counsel.asked[0]?.user).toContain("[p150]");
    expect(counsel.asked[0]?.user).not.toContain("[p151]");
    expect(text("ch-receipt")).toMatch(/^Sent the 150 changed paragraphs/);
  });
});

// A choice made while the Word file is being written is not in that file:
// the file is neither offered nor kept for the next tap of Create.
describe("a choice changed while the file is written", () => {
  it.each([
    ["a change turned off", () => openRedline(), () => (card(1).querySelector('[role="switch"]') as HTMLElement).click(), "rl-create", "Create Word redline (1)"],
    [
      "a change reworded by hand",
      () => openRedline(),
      () => {
        press(card(0), "Edit");
        (el("rl-edit-0") as HTMLTextAreaElement).value = "The term is three years.";
        press(card(0), "Save");
      },
      "rl-create",
      "Create Word redline (2)",
    ],
    ["their change answered", () => openChanges(), () => press(row(2), "Reject"), "ch-create", "Create my response (2 answered)"],
  ])("%s", async (_name, open, choose, create, label) => {
    counsel.replies = [JSON.stringify({ changes: [{ id: "p1", effect: "hurts", why: "Longer.", suggest: "reject" }] })];
    open();
    await settle();
    if (create === "ch-create") press(row(1), "Accept");
    host.held.add("build_redline_in_place");
    el(create).click();
    await settle();
    const build = host.posted.find((call) => call.cmd === "build_redline_in_place") as (typeof host.posted)[number];
    choose();
    host.held.delete("build_redline_in_place");
    host.reply(build, true, "SU5QTEFDRQ==");
    await settle();
    await settle();
    expect(commands()).not.toContain("open_export");
    expect(create === "rl-create" ? !el("rl-done").hidden : el("ch-pack") !== null).toBe(false);
    expect(text(create)).toBe(label);
    expect((el(create) as HTMLButtonElement).disabled).toBe(false);
    // The next tap writes the file as the user left it.
    host.posted.length = 0;
    el(create).click();
    await settle();
    await settle();
    expect(commands()).toContain("open_export");
  });
});
