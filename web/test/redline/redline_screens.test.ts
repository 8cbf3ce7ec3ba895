// @vitest-environment jsdom
// The redline and changes screens on the real page markup and the real page
// bridge, with a host side that answers the Word commands as the native host
// does, and the counsel's replies scripted.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// A reply may be a promise the test settles, to order it among the user's steps.
const counsel = vi.hoisted(() => ({
  replies: [] as (string | Error | { blocked: string } | Promise<string>)[],
  asked: [] as { system: string; user: string }[],
}));
const notes = vi.hoisted(() => ({
  drafted: [] as { kind: string; request: unknown; file: string | null; button: string }[],
  wait: null as Promise<unknown> | null,
}));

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
    // Unscripted, the counsel answers as asked, with nothing to say.
    const reply = await (counsel.replies.shift() ?? '{"changes":[]}');
    if (reply instanceof Error) throw reply;
    if (typeof reply === "object") return { status: "blocked", reason: reply.blocked };
    return { status: "ok", text: reply, receipt: null, usage: null };
  },
}));
vi.mock("../../src/tasks/cover_note", () => ({
  coverNote: async (kind: string, request: unknown, file: string | null, button: string) => {
    notes.drafted.push({ kind, request, file, button });
    await notes.wait;
  },
}));

import type { ChangedParagraph, DocumentComment } from "../../src/document/attachment";
import type { ProposedChange } from "../../src/matters/threads";
import { openChangesScreen, wireChangesScreen } from "../../src/redline/screen/changes_screen";
import { CANT_WRITE_IN_PLACE, type WordOriginal } from "../../src/redline/core/redline_file";
import { UNANSWERED_NOTE } from "../../src/redline/core/answers";
import { openRedlineScreen, wireRedlineScreen, type RedlineScreenState } from "../../src/redline/screen/redline_screen";
import { counted } from "../../src/shell/counted";
import { forgetHeld } from "../../src/shell/held_data";
import { showScreen } from "../../src/shell/screens";
import type { CoverNoteRequest } from "../../src/tasks/cover_note_prompts";
import { installFakeHost, type FakeHost, type HostAnswer } from "../fake_host";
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
  notes.wait = null;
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
const disabled = (id: string) => (el(id) as HTMLButtonElement).disabled;
const posted = (cmd: string) => host.posted.filter((call) => call.cmd === cmd);
const lastNote = () => notes.drafted.at(-1)?.request as CoverNoteRequest;

// An answer the test gives when the steps it orders have been taken.
function gate<T>(): { promise: Promise<T>; open: (value: T) => void } {
  let open!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (open = resolve));
  return { promise, open };
}

// The counsel's next reply, held until the test gives it.
function heldReply(): { open: (reply: string) => void } {
  const reply = gate<string>();
  counsel.replies = [reply.promise];
  return reply;
}

// A change as the file, the screen or the email tells it: the paragraph, its
// new text and the margin note.
interface Told {
  id: string;
  text: string;
  note: string;
}
const THREE_YEARS = "The term is three years.";

// Types into a box as a user does: focused, its value, an input event.
function type(id: string, value: string): void {
  const box = el(id) as HTMLTextAreaElement;
  box.focus();
  box.value = value;
  box.dispatchEvent(new Event("input", { bubbles: true }));
}

const paragraphs = [
  { id: "p1", text: "The term is one year." },
  { id: "p2", text: "Fees are due in 30 days." },
  { id: "p3", text: "New York law governs." },
];

function change(id: string, newText: string, reason = "Because."): ProposedChange {
  return { id, text: newText, reason, keep: true, proposed: newText, proposedReason: reason };
}

const WORD_FILE: WordOriginal = { b64: "T1JJR0lOQUw=", word: true, theirChanges: 0, theirComments: 0 };

function openRedline(overrides: Partial<RedlineScreenState> = {}): RedlineScreenState {
  const state: RedlineScreenState = {
    name: "Mutual NDA",
    paragraphs,
    changes: [change("p1", "The term is two years."), change("p2", "Fees are due in 45 days.")],
    leftAlone: [],
    original: WORD_FILE,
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
    expect(text("rl-summary")).toBe(
      "1 proposed change. Turn off any you don't want, or click Edit to adjust the wording.",
    );
    expect(card(0).querySelector(".cite")?.textContent).toBe("¶2 · Payment");
    expect(card(0).querySelector(".diff")?.innerHTML).toBe("Fees are due in <del>30</del><ins>45</ins> days.");
    expect(card(0).querySelector(".why")?.textContent).toBe("Because.");
    expect(card(0).querySelector('[role="switch"]')?.getAttribute("aria-checked")).toBe("true");
    // With one change there is nothing to keep or skip all at once.
    expect(el("rl-all").hidden).toBe(true);
    expect(text("rl-create")).toBe("Create Word redline (1)");
  });

  it.each([
    ["a side", { name: "Granite Bay", role: "Discloser" }, "Read for Granite Bay (Discloser)."],
    ["no side", null, "Read neutrally: no side was chosen."],
  ])("says whom the edits were proposed for: %s", (_case, client, said) => {
    openRedline({ client });
    expect(text("rl-side")).toBe(said);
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
    expect(inPlace?.args).toMatchObject({
      originalB64: "T1JJR0lOQUw=",
      edits: [{ id: "p1", text: "The term is two years.", comment: "Because." }],
    });
    expect(String(inPlace?.args.date)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    expect(host.posted.find((call) => call.cmd === "write_export")?.args).toEqual({
      name: "Mutual NDA — Kestrium redline.docx",
      bytesB64: "SU5QTEFDRQ==",
    });
    expect(commands()).toContain("open_export");
    expect(commands()).not.toContain("build_redline");
    expect(el("rl-done").hidden).toBe(false);
    expect(el("rl-dock").hidden).toBe(true);
    expect(text("rl-done-sub")).toBe(
      "1 tracked change with a margin note each, written into their own Word file — numbering and formatting untouched.",
    );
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

  it("leaves a first file finishing after Back unreported and unopened", async () => {
    const created = vi.fn();
    host.held.add("build_redline_in_place");
    openRedline({ onCreated: created, back: () => showScreen("answer-screen") });
    el("rl-create").click();
    await vi.waitFor(() => expect(posted("build_redline_in_place")).toHaveLength(1));
    el("rl-back").click();
    host.held.delete("build_redline_in_place");
    host.reply(posted("build_redline_in_place")[0]!, true, "SU5QTEFDRQ==");
    await settle();
    await settle();
    expect(created).not.toHaveBeenCalled();
    expect(commands()).not.toContain("open_export");
  });

  // The done text says truthfully why the copy is clean, and what of the
  // other side's markup it does not carry.
  it.each([
    [
      "a Word file the in-place writer refuses, with their tracked changes",
      { ...WORD_FILE, theirChanges: 2 },
      [false, "in_place_unsupported"],
      "(the Word file has a moved clause or a cross-reference that Kestrium can't safely write into). Their tracked changes are accepted in this copy.",
    ],
    [
      "a Word file reopened from the history, with their changes and comments",
      { b64: null, word: true, theirChanges: 3, theirComments: 1 },
      [true, "unused"],
      "(this conversation no longer has the original Word file). Their tracked changes are accepted in this copy, and their comments are left out.",
    ],
    [
      "a Word file with only their comments, reopened",
      { b64: null, word: true, theirChanges: 0, theirComments: 2 },
      [true, "unused"],
      "(this conversation no longer has the original Word file). Their comments are left out of this copy.",
    ],
    [
      "a document that did not come in as Word",
      { b64: null, word: false, theirChanges: 0, theirComments: 0 },
      [true, "unused"],
      "(this document didn't come in as an editable Word file).",
    ],
  ] as const)("makes a clean copy for %s", async (_name, original, inPlaceAnswer, why) => {
    host.answers.build_redline_in_place = [...inPlaceAnswer];
    openRedline({ original });
    el("rl-create").click();
    await settle();
    expect(posted("build_redline_in_place")).toHaveLength(original.b64 ? 1 : 0);
    expect(host.posted.find((call) => call.cmd === "build_redline")?.args).toMatchObject({
      original: paragraphs.map((p) => p.text),
      revised: ["The term is two years.", "Fees are due in 45 days.", "New York law governs."],
      comments: ["Because.", "Because.", null],
    });
    expect(host.posted.find((call) => call.cmd === "write_export")?.args.bytesB64).toBe("Q0xFQU4=");
    expect(text("rl-done-sub")).toBe(`2 tracked changes with a margin note each, in a clean Word copy ${why}`);
    expect(text("rl-error")).toBe("");
  });

  it("counts only the margin notes the file carries", async () => {
    openRedline({ changes: [change("p1", "The term is two years.", ""), change("p2", "Fees are due in 45 days.")] });
    el("rl-create").click();
    await settle();
    expect(text("rl-done-sub")).toBe(
      "2 tracked changes, 1 with a margin note, written into their own Word file — numbering and formatting untouched.",
    );
  });

  it("shows a failure to open the made file, which the dock no longer hides", async () => {
    openRedline();
    el("rl-create").click();
    await settle();
    expect(el("rl-dock").hidden).toBe(true);
    host.answers.open_export = [false, "could not find the file"];
    el("rl-share").click();
    await settle();
    expect(text("rl-error")).toBe("Couldn't open the redline: could not find the file");
    expect(el("rl-dock").hidden).toBe(false);
    expect(el("rl-create").hidden).toBe(true);
  });

  it.each([
    [
      "a writer's failure is shown",
      "build_redline_in_place",
      "That change points at a paragraph that isn't in the document.",
      "Couldn't create the redline: That change points at a paragraph that isn't in the document.",
    ],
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
    openRedline({
      leftAlone: [
        { topic: "Governing law", why: "You keep New York." },
        { topic: "Term", why: "" },
      ],
      onAddAnyway: addAnyway,
    });
    expect(el("rl-left").hidden).toBe(false);
    expect(el("rl-left").querySelector(".t")?.textContent).toBe("Left alone because you usually turn these down");
    expect([...el("rl-left").querySelectorAll(".row2 > span:first-child")].map((row) => row.textContent)).toEqual([
      "Governing law — You keep New York.",
      "Term",
    ]);
    press(el("rl-left"), "Add it anyway");
    expect(addAnyway).toHaveBeenCalledWith("Governing law");
  });

  // Orders of events: whatever the user does while a file is made, a
  // rewording runs or an edit is open, the file made at the end, the changes
  // the screen shows as kept and the changes the email describes are the
  // same, and every word typed is in them.
  describe("in any order of events", () => {
    const TWO_YEARS: Told = { id: "p1", text: "The term is two years.", note: "A longer term." };
    const FORTY_FIVE: Told = { id: "p2", text: "Fees are due in 45 days.", note: "More time to pay." };
    const OUR_NOTE = "Three years is usual for this deal.";
    const EIGHTEEN_MONTHS = '{"text":"The term is eighteen months.","reason":"A middle ground."}';
    const sw = (index: number) => card(index).querySelector<HTMLElement>('[role="switch"]') as HTMLElement;
    const box = (id: string) => el(id) as HTMLTextAreaElement;

    // The kept changes as the screen shows them: each diff read without its
    // deletions, and its note.
    function shownKept(): Told[] {
      return [...el("rl-list").querySelectorAll("article.change:not(.off)")].map((article) => {
        const diff = article.querySelector(".diff")?.cloneNode(true) as HTMLElement;
        for (const deleted of diff.querySelectorAll("del")) deleted.remove();
        return {
          id: article.querySelector(".cite")?.getAttribute("data-cite") ?? "",
          text: diff.textContent ?? "",
          note: article.querySelector(".why")?.textContent ?? "",
        };
      });
    }

    it.each<[string, (state: RedlineScreenState) => Promise<void>, Told[]]>([
      [
        "a switch flipped, Skip all and Create pressed again while Creating…",
        async () => {
          const build = gate<HostAnswer>();
          host.answers.build_redline_in_place = build.promise;
          el("rl-create").click();
          await settle();
          expect([text("rl-create"), disabled("rl-create"), (sw(1) as HTMLButtonElement).disabled]).toEqual([
            "Creating…",
            true,
            true,
          ]);
          sw(1).click();
          el("rl-all").click();
          el("rl-create").click();
          build.open([true, "SU5QTEFDRQ=="]);
          await settle();
          expect(posted("build_redline_in_place")).toHaveLength(1);
        },
        [TWO_YEARS, FORTY_FIVE],
      ],
      [
        "a switch flipped after the file was made",
        async () => {
          el("rl-create").click();
          await settle();
          sw(1).click();
          expect(el("rl-done").hidden).toBe(true);
        },
        [TWO_YEARS],
      ],
      [
        "another change switched, Keep all and Skip all while one is edited",
        async () => {
          press(card(0), "Edit");
          type("rl-edit-0", THREE_YEARS);
          sw(1).click();
          type("rl-note-0", OUR_NOTE);
          box("rl-note-0").setSelectionRange(5, 9);
          el("rl-all").click();
          el("rl-all").click();
          expect(text("rl-all")).toBe("Keep all");
          el("rl-all").click();
          expect([box("rl-edit-0").value, box("rl-note-0").value]).toEqual([THREE_YEARS, OUR_NOTE]);
          // The box being typed in keeps the caret through each render.
          expect([document.activeElement?.id, box("rl-note-0").selectionStart, box("rl-note-0").selectionEnd]).toEqual([
            "rl-note-0",
            5,
            9,
          ]);
          press(card(0), "Save");
        },
        [{ id: "p1", text: THREE_YEARS, note: OUR_NOTE }, FORTY_FIVE],
      ],
      [
        "Undo on another change while one is edited",
        async (state) => {
          Object.assign(state.changes[1] as ProposedChange, {
            text: "Fees are due in 60 days.",
            reason: "Sixty days.",
          });
          press(card(0), "Edit");
          type("rl-edit-0", THREE_YEARS);
          press(card(1), "Undo");
          expect(box("rl-edit-0").value).toBe(THREE_YEARS);
          press(card(0), "Save");
        },
        [{ id: "p1", text: THREE_YEARS, note: TWO_YEARS.note }, FORTY_FIVE],
      ],
      [
        "Edit on another change while one is edited",
        async () => {
          press(card(0), "Edit");
          type("rl-edit-0", THREE_YEARS);
          type("rl-note-0", OUR_NOTE);
          press(card(1), "Edit");
          expect(el("rl-edit-0")).toBeNull();
          type("rl-edit-1", "Fees are due in 40 days.");
          press(card(1), "Save");
        },
        [
          { id: "p1", text: THREE_YEARS, note: OUR_NOTE },
          { id: "p2", text: "Fees are due in 40 days.", note: FORTY_FIVE.note },
        ],
      ],
      [
        "an edit left open through Back and return",
        async (state) => {
          press(card(0), "Edit");
          type("rl-edit-0", THREE_YEARS);
          el("rl-back").click();
          openRedlineScreen(state);
          expect(box("rl-edit-0").value).toBe(THREE_YEARS);
          press(card(0), "Save");
        },
        [{ id: "p1", text: THREE_YEARS, note: TWO_YEARS.note }, FORTY_FIVE],
      ],
      [
        "a rewording that lands, keeping the typed note when it gives none",
        async () => {
          const reply = heldReply();
          press(card(0), "Edit");
          type("rl-note-0", OUR_NOTE);
          press(card(0), "Make softer");
          expect([box("rl-edit-0").readOnly, box("rl-note-0").readOnly]).toEqual([true, true]);
          reply.open('{"text":"The term is eighteen months."}');
          await settle();
        },
        [{ id: "p1", text: "The term is eighteen months.", note: OUR_NOTE }, FORTY_FIVE],
      ],
      [
        "a rewording, then Undo",
        async () => {
          counsel.replies = [EIGHTEEN_MONTHS];
          press(card(0), "Edit");
          press(card(0), "Make firmer");
          await settle();
          expect(card(0).querySelector(".why")?.textContent).toBe("A middle ground.");
          press(card(0), "Undo");
        },
        [TWO_YEARS, FORTY_FIVE],
      ],
      [
        "a rewording finishing after Back and reopen",
        async (state) => {
          const reply = heldReply();
          press(card(0), "Edit");
          press(card(0), "Make softer");
          el("rl-back").click();
          openRedlineScreen(state);
          reply.open(EIGHTEEN_MONTHS);
          await settle();
          const actions = [...card(0).querySelectorAll(".chg-acts button")].map((button) => button.textContent);
          expect([box("rl-edit-0").value, box("rl-edit-0").readOnly, actions]).toEqual([
            TWO_YEARS.text,
            false,
            ["Save", "Cancel", "Make softer", "Make firmer"],
          ]);
          press(card(0), "Cancel");
        },
        [TWO_YEARS, FORTY_FIVE],
      ],
      [
        "a rewording finishing after Save",
        async () => {
          const reply = heldReply();
          press(card(0), "Edit");
          type("rl-edit-0", THREE_YEARS);
          press(card(0), "Make softer");
          press(card(0), "Save");
          reply.open(EIGHTEEN_MONTHS);
          await settle();
        },
        [{ id: "p1", text: THREE_YEARS, note: TWO_YEARS.note }, FORTY_FIVE],
      ],
      [
        "a rewording finishing after Cancel",
        async () => {
          const reply = heldReply();
          press(card(0), "Edit");
          press(card(0), "Make firmer");
          press(card(0), "Cancel");
          reply.open(EIGHTEEN_MONTHS);
          await settle();
        },
        [TWO_YEARS, FORTY_FIVE],
      ],
    ])("%s", async (_name, steps, kept) => {
      const state = openRedline({
        changes: [change("p1", TWO_YEARS.text, TWO_YEARS.note), change("p2", FORTY_FIVE.text, FORTY_FIVE.note)],
      });
      await steps(state);
      if (el("rl-done").hidden) {
        el("rl-create").click();
        await settle();
      }
      expect(posted("build_redline_in_place").at(-1)?.args.edits).toEqual(
        kept.map(({ id, text, note }) => ({ id, text, comment: note || null })),
      );
      expect(shownKept()).toEqual(kept);
      expect(text("rl-done-sub").startsWith(`${counted(kept.length, "tracked change")} with`)).toBe(true);
      el("rl-cover").click();
      await settle();
      expect(lastNote().changes.map(({ para, after, reason }) => ({ id: para, text: after, note: reason }))).toEqual(
        kept,
      );
    });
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

// Responses made on the last opening, as the screen told its opener.
let responsesMade = 0;

function openChanges(originalB64: string | null = "VEhFSVJT"): void {
  responsesMade = 0;
  openChangesScreen({
    name: "NDA.docx",
    paragraphs,
    changed,
    comments,
    authors: ["Opposing Counsel"],
    originalB64,
    client: null,
    context: "",
    back: () => {},
    onCreated: () => (responsesMade += 1),
  });
}

function row(index: number): HTMLElement {
  // The general comments come first.
  return el("ch-list").querySelectorAll<HTMLElement>("article.theirs")[index + 1] as HTMLElement;
}

// 160 changed paragraphs, more than one assessment reads.
function openLongChanges(): void {
  const many = Array.from({ length: 160 }, (_, i) => ({ id: `p${i + 1}`, before: `Old ${i}.`, after: `New ${i}.` }));
  openChangesScreen({
    name: "Long.docx",
    paragraphs: [],
    changed: many,
    comments: [],
    authors: [],
    originalB64: "eA==",
    client: null,
    context: "",
    back: () => {},
  });
}

describe("the changes screen", () => {
  it("shows their changes and comments, fills in the counsel's suggestions, and keeps what the user chose meanwhile", async () => {
    counsel.replies = [
      JSON.stringify({
        changes: [
          {
            id: "p1",
            effect: "hurts",
            why: "Locks your client in.",
            suggest: "counter",
            counter: "The term is two years.",
          },
          { id: "p2", effect: "hurts", why: "Slower payment.", suggest: "reject" },
          { id: "p3", effect: "neutral", suggest: "accept" },
        ],
      }),
    ];
    openChanges();
    expect(text("ch-summary")).toBe(
      "3 changes and 2 comments from Opposing Counsel. Checking what each one means for your client…",
    );
    expect(el("ch-list").querySelector("article .cite")?.textContent).toBe("General comments");
    expect(el("ch-list").querySelector("article .their-note")?.textContent).toBe(
      "Comment: Please turn this around by Friday.",
    );
    expect(row(1).querySelector(".their-note")?.textContent).toBe("Opposing Counsel: Our standard terms.");
    expect(row(0).querySelector(".effect")?.textContent).toBe("Checking…");
    // The user answers the third before the suggestions arrive.
    press(row(2), "Reject");
    await settle();
    expect(counsel.asked[0]?.user).toContain(
      "Document: NDA.docx\n\nTheir changes:\n\n[p1]\nBEFORE: The term is one year.",
    );
    expect(text("ch-summary")).toMatch(/Suggestions are filled in/);
    expect(text("ch-receipt")).toBe(
      "Sent the 3 changed paragraphs and their comments to the AI service · zero data retention, nothing kept there.",
    );
    expect(row(0).querySelector(".effect")?.textContent).toBe("Hurts your client");
    expect(row(0).querySelector('[aria-pressed="true"]')?.textContent).toBe("Counter");
    expect((el("ch-counter-0") as HTMLTextAreaElement).value).toBe("The term is two years.");
    expect(row(1).querySelector('[aria-pressed="true"]')?.textContent).toBe("Reject");
    expect(row(2).querySelector('[aria-pressed="true"]')?.textContent).toBe("Reject");
    expect(text("ch-create")).toBe("Create my response (2 rejected · 1 countered)");
  });

  it("writes the answers into their own file and offers the notes with the reasons for the user", async () => {
    counsel.replies = [
      JSON.stringify({ changes: [{ id: "p2", effect: "hurts", why: "Slower payment.", suggest: "reject" }] }),
    ];
    openChanges();
    await settle();
    press(row(0), "Counter");
    const box = el("ch-counter-0") as HTMLTextAreaElement;
    expect(box.value).toBe("The term is five years.");
    box.value = "The term is three years.";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    // The third change was not assessed: nothing is made until it is decided.
    expect([text("ch-create"), disabled("ch-create"), row(2).querySelector(".undecided-note")?.textContent]).toEqual([
      "1 change not decided yet",
      true,
      "Not decided",
    ]);
    press(row(2), "Accept");
    el("ch-create").click();
    await settle();
    expect(host.posted.find((call) => call.cmd === "build_redline_in_place")?.args.edits).toEqual([
      { id: "p1", text: "The term is three years.", comment: "Our proposed wording." },
      { id: "p2", text: "Fees are due in 30 days.", comment: "We can't accept this change." },
    ]);
    expect(host.posted.find((call) => call.cmd === "write_export")?.args.name).toBe("NDA — Kestrium response.docx");
    expect(el("ch-pack")).not.toBeNull();
    expect(text("ch-create")).toBe("Open response in Word");
    // Opening the file again makes no second response.
    el("ch-create").click();
    await settle();
    expect(responsesMade).toBe(1);
    press(el("ch-pack"), "Draft a note to your client");
    await settle();
    expect(notes.drafted[0]?.request).toEqual({
      docName: "NDA.docx",
      client: null,
      mode: "response",
      changes: [
        {
          para: "p1",
          before: "The term is five years.",
          after: "The term is three years.",
          reason: "Our proposed wording.",
        },
        {
          para: "p2",
          before: "Fees are due in 90 days.",
          after: "Fees are due in 30 days.",
          reason: "We can't accept this change. (for you: Slower payment.)",
        },
      ],
    });
    // Typing again forgets the file.
    el("ch-counter-0").dispatchEvent(new Event("input", { bubbles: true }));
    expect(el("ch-pack")).toBeNull();
    expect(text("ch-create")).toBe("Create my response (1 accepted · 1 rejected · 1 countered)");
  });

  it("never replaces their file with a clean copy", async () => {
    host.answers.build_redline_in_place = [false, "in_place_unsupported"];
    openChanges();
    await settle();
    press(row(0), "Reject");
    press(row(1), "Accept");
    press(row(2), "Accept");
    el("ch-create").click();
    await settle();
    expect(text("ch-error")).toBe(`Couldn't create the response: ${CANT_WRITE_IN_PLACE}`);
    expect(commands()).not.toContain("build_redline");
    expect(commands()).not.toContain("open_export");
  });

  it("drafts the reply email at once when every change is accepted", async () => {
    openChanges();
    await settle();
    for (const index of [0, 1, 2]) press(row(index), "Accept");
    expect(text("ch-create")).toBe("Accept all & draft reply email");
    el("ch-create").click();
    await settle();
    expect(commands()).not.toContain("build_redline_in_place");
    expect(notes.drafted[0]).toMatchObject({
      kind: "counsel",
      file: null,
      button: "ch-create",
      request: { mode: "response" },
    });
    expect((notes.drafted[0]?.request as { changes: { reason: string }[] }).changes.map((c) => c.reason)).toEqual(
      Array(3).fill("Accepted their proposed revision."),
    );
  });

  it("says in the email which changes it leaves unanswered, when nothing of ours goes in a file", async () => {
    openChanges();
    await settle();
    press(row(0), "Accept");
    press(row(1), "Accept");
    expect([text("ch-create"), disabled("ch-create"), el("ch-leave").hidden]).toEqual([
      "1 change not decided yet",
      true,
      false,
    ]);
    el("ch-leave").click();
    expect([text("ch-create"), disabled("ch-create"), el("ch-leave").getAttribute("aria-pressed")]).toEqual([
      "Draft reply email (2 accepted · 1 unanswered)",
      false,
      "true",
    ]);
    expect(row(2).querySelector(".undecided-note")?.textContent).toBe("Not decided — left unanswered");
    el("ch-create").click();
    await settle();
    expect(commands()).not.toContain("build_redline_in_place");
    expect(lastNote().changes.map((change) => [change.para, change.reason])).toEqual([
      ["p1", "Accepted their proposed revision."],
      ["p2", "Accepted their proposed revision."],
      ["p3", UNANSWERED_NOTE],
    ]);
    expect(lastNote().unanswered).toBe(1);
  });

  it("writes a change left unanswered into their file with a note, and says so in the panel and the note", async () => {
    openChanges();
    await settle();
    press(row(0), "Reject");
    el("ch-leave").click();
    expect(text("ch-create")).toBe("Create my response (1 rejected · 2 unanswered)");
    el("ch-create").click();
    await settle();
    expect(posted("build_redline_in_place").at(-1)?.args.edits).toEqual([
      { id: "p1", text: "The term is one year.", comment: "We can't accept this change." },
      { id: "p2", text: "Fees are due in 90 days.", comment: UNANSWERED_NOTE },
      { id: "p3", text: "Delaware law governs.", comment: UNANSWERED_NOTE },
    ]);
    expect(text("ch-pack")).toContain(
      "Your answers are tracked changes on top of theirs, with a margin note on each. 2 of their changes are left unanswered, each with a note in the margin saying so.",
    );
    // Done, the choice to leave them goes with the rest of the answers' controls.
    expect(el("ch-leave").hidden).toBe(true);
    press(el("ch-pack"), "Draft the email to opposing counsel");
    await settle();
    expect([lastNote().unanswered, lastNote().changes.map((change) => change.reason)]).toEqual([
      2,
      ["We can't accept this change.", UNANSWERED_NOTE, UNANSWERED_NOTE],
    ]);
  });

  it("asks for their file again when the conversation no longer has it", async () => {
    openChanges(null);
    expect(text("ch-error")).toBe(
      "To answer their changes, open their Word file in Kestrium again — this conversation no longer has the original file.",
    );
    await settle();
    press(row(0), "Reject");
    el("ch-leave").click();
    el("ch-create").click();
    await settle();
    expect(text("ch-error")).toBe("Couldn't create the response: Open their Word file in Kestrium again to answer it.");
  });

  it("lets the user answer alone when the check fails", async () => {
    counsel.replies = [{ blocked: "You've reached this month's limit." }];
    openChanges();
    await settle();
    expect(text("ch-error")).toBe(
      "Couldn't check the changes: You've reached this month's limit. You can still answer them yourself.",
    );
    expect(text("ch-summary")).toMatch(
      /Nothing was assessed, so none is filled in: choose Accept, Reject or Counter for each\.$/,
    );
    expect(row(0).querySelector(".effect")?.textContent).toBe("Not assessed");
    expect(row(0).querySelector('[aria-pressed="true"]')).toBeNull();
    expect([text("ch-create"), disabled("ch-create")]).toEqual(["3 changes not decided yet", true]);
  });

  it.each([
    ["an answer with no JSON in it", "I think you should reject the first change."],
    ["a broken object", '{"changes":[{"id":"p1","suggest":"reject"'],
    [
      "an answer cut off at the token limit",
      new Error(
        "The answer was cut off before it finished: it reached the longest answer allowed. Please try again, or ask for less at a time.",
      ),
    ],
  ])("says the check failed for %s, and fills in nothing", async (_name, reply) => {
    counsel.replies = [reply];
    openChanges();
    await settle();
    expect(text("ch-error")).toBe(
      `Couldn't check the changes: ${
        reply instanceof Error ? reply.message : "Kestrium's answer couldn't be read."
      } You can still answer them yourself.`,
    );
    expect(text("ch-summary")).not.toMatch(/Suggestions are filled in/);
    expect(row(0).querySelector(".effect")?.textContent).toBe("Not assessed");
    expect(row(0).querySelector('[aria-pressed="true"]')).toBeNull();
  });

  it.each([
    ["an empty list", '{"changes":[]}'],
    [
      "an answer judging only paragraphs they did not change",
      'They changed [p1]: {"changes":[{"id":"p9","effect":"hurts","suggest":"reject"}]}',
    ],
  ])("says the check failed for %s, and fills in nothing", async (_name, reply) => {
    counsel.replies = [reply];
    openChanges();
    await settle();
    expect(text("ch-error")).toBe(
      "Couldn't check the changes: Kestrium's answer didn't judge any of these changes. You can still answer them yourself.",
    );
    expect(text("ch-summary")).not.toMatch(/Suggestions are filled in/);
    expect(row(0).querySelector(".effect")?.textContent).toBe("Not assessed");
    expect(row(0).querySelector('[aria-pressed="true"]')).toBeNull();
  });

  it("sends at most 150 changed paragraphs", async () => {
    counsel.replies = ['{"changes":[{"id":"p1","effect":"neutral","suggest":"accept"}]}'];
    openLongChanges();
    await settle();
    expect(counsel.asked[0]?.user).toContain("[p150]");
    expect(counsel.asked[0]?.user).not.toContain("[p151]");
    expect(text("ch-receipt")).toMatch(/^Sent the 150 changed paragraphs/);
  });

  // A view of a change the counsel was never shown is made up (or steered):
  // it decides nothing and counts for nothing.
  it("takes no view of a change beyond the 150 it was sent", async () => {
    counsel.replies = [
      '{"changes":[{"id":"p1","effect":"neutral","suggest":"accept"},{"id":"p155","effect":"hurts","suggest":"reject"}]}',
    ];
    openLongChanges();
    await settle();
    // No general comments here: the rows are the list's articles.
    const p155 = el("ch-list").querySelector('article:has([data-cite="p155"])') as HTMLElement;
    expect([p155.querySelector(".effect")?.textContent, p155.querySelector('[aria-pressed="true"]')]).toEqual([
      "Not assessed",
      null,
    ]);
    expect(text("ch-summary")).toContain("Kestrium assessed 1 of the 160 changes");
    expect(text("ch-create")).toBe("159 changes not decided yet");
  });
});

// Orders of events on the changes screen: the answers on screen, the response
// file and the email to opposing counsel agree whenever the assessment lands
// and whatever the user presses meanwhile, and nothing typed is lost.
describe("the changes screen in any order of events", () => {
  const REJECT_P1: Told = { id: "p1", text: "The term is one year.", note: "We can't accept this change." };
  const REJECT_P2: Told = { id: "p2", text: "Fees are due in 30 days.", note: "We can't accept this change." };
  const UNANSWERED_P2: Told = { id: "p2", text: "Fees are due in 90 days.", note: UNANSWERED_NOTE };
  // The counsel's view arrives when the test says: reject the fees change.
  const ASSESSMENT = JSON.stringify({
    changes: [
      {
        id: "p1",
        effect: "hurts",
        why: "Locks your client in.",
        suggest: "counter",
        counter: "The term is two years.",
      },
      { id: "p2", effect: "hurts", why: "Slower payment.", suggest: "reject" },
    ],
  });
  const pressed = (index: number) => row(index).querySelector('[aria-pressed="true"]')?.textContent;

  // The answers as the screen shows them: a refusal restores the before
  // text, a counter offers what its box holds, a change left unanswered
  // keeps theirs.
  function shownAnswers(): Omit<Told, "note">[] {
    return changed.flatMap(({ id, before, after }, index) => {
      const answer = pressed(index);
      if (answer === "Reject") return [{ id, text: before }];
      if (answer === "Counter") return [{ id, text: (el(`ch-counter-${index}`) as HTMLTextAreaElement).value }];
      if (row(index).querySelector(".undecided-note")?.textContent === "Not decided — left unanswered")
        return [{ id, text: after }];
      return [];
    });
  }

  it.each<[string, (assessment: { open: (reply: string) => void }) => Promise<void>, Told[]]>([
    [
      "the assessment before the response",
      async (assessment) => {
        assessment.open(ASSESSMENT);
        await settle();
        press(row(0), "Reject");
      },
      [REJECT_P1, REJECT_P2],
    ],
    [
      "the assessment after the response",
      async (assessment) => {
        press(row(0), "Reject");
        el("ch-leave").click();
        el("ch-create").click();
        await settle();
        assessment.open(ASSESSMENT);
        await settle();
        // A change left unanswered stays so: the late view decides nothing.
        expect([
          pressed(1),
          row(1).querySelector(".effect")?.textContent,
          row(1).querySelector(".why")?.textContent,
        ]).toEqual([undefined, "Hurts your client", "Slower payment."]);
        expect(text("ch-summary")).toMatch(
          /Your answers stand as you gave them; what each change means for your client is shown with it\./,
        );
      },
      [REJECT_P1, UNANSWERED_P2],
    ],
    [
      // The user said to leave them: a view arriving after that decides none.
      "the assessment after Leave the rest unanswered, before Create",
      async (assessment) => {
        press(row(0), "Reject");
        el("ch-leave").click();
        assessment.open(ASSESSMENT);
        await settle();
        expect([pressed(1), row(1).querySelector(".effect")?.textContent, text("ch-create")]).toEqual([
          undefined,
          "Hurts your client",
          "Create my response (1 accepted · 1 rejected · 1 unanswered)",
        ]);
      },
      [REJECT_P1, UNANSWERED_P2],
    ],
    [
      "the assessment while Creating…",
      async (assessment) => {
        const build = gate<HostAnswer>();
        host.answers.build_redline_in_place = build.promise;
        press(row(0), "Reject");
        el("ch-leave").click();
        el("ch-create").click();
        await settle();
        assessment.open(ASSESSMENT);
        await settle();
        expect([text("ch-create"), disabled("ch-create"), pressed(1)]).toEqual(["Creating…", true, undefined]);
        build.open([true, "SU5QTEFDRQ=="]);
        await settle();
      },
      [REJECT_P1, UNANSWERED_P2],
    ],
    [
      "an answer changed and Create pressed again while Creating…",
      async () => {
        const build = gate<HostAnswer>();
        host.answers.build_redline_in_place = build.promise;
        press(row(0), "Reject");
        press(row(1), "Accept");
        el("ch-create").click();
        await settle();
        press(row(1), "Reject");
        el("ch-create").click();
        build.open([true, "SU5QTEFDRQ=="]);
        await settle();
        expect(posted("build_redline_in_place")).toHaveLength(1);
      },
      [REJECT_P1],
    ],
    [
      "an answer changed after the response",
      async () => {
        press(row(0), "Reject");
        el("ch-leave").click();
        el("ch-create").click();
        await settle();
        press(row(1), "Counter");
        type("ch-counter-1", "Fees are due in 60 days.");
        expect([el("ch-pack"), text("ch-create")]).toEqual([
          null,
          "Create my response (1 accepted · 1 rejected · 1 countered)",
        ]);
      },
      [REJECT_P1, { id: "p2", text: "Fees are due in 60 days.", note: "Our proposed wording." }],
    ],
    [
      "a counter being typed when the assessment lands",
      async (assessment) => {
        press(row(0), "Counter");
        type("ch-counter-0", THREE_YEARS);
        (el("ch-counter-0") as HTMLTextAreaElement).setSelectionRange(4, 4);
        assessment.open(ASSESSMENT);
        await settle();
        const box = el("ch-counter-0") as HTMLTextAreaElement;
        expect([document.activeElement?.id, box.selectionStart, box.value, pressed(1)]).toEqual([
          "ch-counter-0",
          4,
          THREE_YEARS,
          "Reject",
        ]);
      },
      [{ id: "p1", text: THREE_YEARS, note: "Our proposed wording." }, REJECT_P2],
    ],
  ])("%s", async (_name, steps, answers) => {
    const assessment = heldReply();
    openChanges();
    // The assessment leaves the third change out; the user accepts it.
    press(row(2), "Accept");
    await steps(assessment);
    if (!el("ch-pack")) {
      el("ch-create").click();
      await settle();
    }
    expect(posted("build_redline_in_place").at(-1)?.args.edits).toEqual(
      answers.map(({ id, text, note }) => ({ id, text, comment: note })),
    );
    expect(shownAnswers()).toEqual(answers.map(({ id, text }) => ({ id, text })));
    expect(text("ch-create")).toBe("Open response in Word");
    press(el("ch-pack"), "Draft the email to opposing counsel");
    await settle();
    // The email tells the other side what the file says, and nothing meant
    // for the user alone.
    expect(lastNote().changes.map(({ para, after, reason }) => ({ id: para, text: after, note: reason }))).toEqual(
      answers,
    );
  });

  it("leaves every change accepted when the assessment lands while the accept-all email is drafted", async () => {
    const assessment = gate<string>();
    const drafted = gate<void>();
    counsel.replies = [assessment.promise];
    notes.wait = drafted.promise;
    openChanges();
    for (const index of [0, 1, 2]) press(row(index), "Accept");
    el("ch-create").click();
    assessment.open(ASSESSMENT);
    await settle();
    expect([pressed(0), pressed(1), disabled("ch-create"), text("ch-create")]).toEqual([
      "Accept",
      "Accept",
      true,
      "Drafting the email…",
    ]);
    press(row(1), "Reject");
    drafted.open();
    await settle();
    expect([pressed(1), disabled("ch-create"), text("ch-create")]).toEqual([
      "Accept",
      false,
      "Accept all & draft reply email",
    ]);
    expect(lastNote().changes.map((change) => change.reason)).toEqual(
      Array(3).fill("Accepted their proposed revision."),
    );
  });

  it("drops an assessment started for an earlier opening", async () => {
    const first = gate<string>();
    counsel.replies = [first.promise, "{}"];
    openChanges();
    openChanges();
    await settle();
    first.open(ASSESSMENT);
    await settle();
    expect([pressed(0), pressed(1), row(1).querySelector(".effect")?.textContent]).toEqual([
      undefined,
      undefined,
      "Not assessed",
    ]);
  });
});

describe("the document beside the changes", () => {
  const inPane = (pane: string, id: string) => el(`${pane}-p-${id}`);
  const marked = (pane: string, id: string) => inPane(pane, id).querySelector(".t")?.innerHTML;
  const jump = (pane: string, id: string) => inPane(pane, id).querySelector<HTMLButtonElement>("button.pane-jump");
  const current = (list: string) =>
    [...el(list).querySelectorAll("article.current")].map((article) => article.querySelector(".cite")?.textContent);

  it("draws each kept change in its paragraph and leaves a dropped one's paragraph as the file keeps it", () => {
    openRedline();
    expect(el("rl-doc-pane").querySelector(".doc-note")?.textContent).toBe(
      "Read on this computer, as Word will show your redline: struck words come out, underlined words go in. A change you turn off leaves its paragraph as it is (its ✎ greyed).",
    );
    expect(marked("rl-doc-pane", "p1")).toBe(
      'The term is <del class="by-us">one year</del><ins class="by-us">two years</ins>.',
    );
    expect(marked("rl-doc-pane", "p2")).toBe(
      'Fees are due in <del class="by-us">30</del><ins class="by-us">45</ins> days.',
    );
    expect(marked("rl-doc-pane", "p3")).toBe("New York law governs.");
    expect(jump("rl-doc-pane", "p1")?.getAttribute("aria-label")).toBe("Show the change to ¶1");

    // A toggle redraws its own paragraph only.
    const untouched = inPane("rl-doc-pane", "p1").querySelector(".t")?.firstChild;
    (card(1).querySelector('[role="switch"]') as HTMLElement).click();
    expect(marked("rl-doc-pane", "p2")).toBe("Fees are due in 30 days.");
    expect(inPane("rl-doc-pane", "p2").dataset.mark).toBe("dropped");
    expect(jump("rl-doc-pane", "p2")?.getAttribute("aria-label")).toBe("Show the dropped change to ¶2");
    expect(inPane("rl-doc-pane", "p1").querySelector(".t")?.firstChild).toBe(untouched);
    (card(1).querySelector('[role="switch"]') as HTMLElement).click();
    expect(marked("rl-doc-pane", "p2")).toBe(
      'Fees are due in <del class="by-us">30</del><ins class="by-us">45</ins> days.',
    );
  });

  it("draws a saved edit and an undo in the document", () => {
    openRedline();
    press(card(0), "Edit");
    (el("rl-edit-0") as HTMLTextAreaElement).value = "The term is three years.";
    press(card(0), "Save");
    expect(marked("rl-doc-pane", "p1")).toBe(
      'The term is <del class="by-us">one year</del><ins class="by-us">three years</ins>.',
    );
    press(card(0), "Undo");
    expect(marked("rl-doc-pane", "p1")).toBe(
      'The term is <del class="by-us">one year</del><ins class="by-us">two years</ins>.',
    );
  });

  it("keeps a document's markup characters as words in the pane", () => {
    const hostile = [{ id: "p1", text: 'Pay <img src=x onerror="window.hit=1"> & go.' }];
    openRedline({ paragraphs: hostile, changes: [change("p1", "Pay <script>window.hit=2</script> & go.")] });
    const pane = el("rl-doc-pane");
    expect(pane.querySelector("img, script")).toBeNull();
    const words = inPane("rl-doc-pane", "p1").querySelector(".t");
    expect(words?.querySelector("del")?.textContent).toContain('img src=x onerror="');
    expect(words?.querySelector("ins")?.textContent).toContain("script");
    expect(words?.textContent).toMatch(/^Pay <.*> & go\.$/);
  });

  it("links a card and its paragraph both ways, and walks the changes with next and previous", () => {
    openRedline();
    expect(el("rl-nav").hidden).toBe(false);
    expect(text("rl-pos")).toBe("2 changes");
    // From the document: its card becomes the one the user is on, with the focus.
    jump("rl-doc-pane", "p2")?.click();
    expect(current("rl-list")).toEqual(["¶2"]);
    expect(card(1).getAttribute("aria-current")).toBe("true");
    expect(document.activeElement).toBe(card(1).querySelector(".cite"));
    expect(text("rl-pos")).toBe("Change 2 of 2 · ¶2");
    expect((el("rl-next") as HTMLButtonElement).disabled).toBe(true);
    // A click on a paragraph's words does the same; an unchanged paragraph has no card.
    (inPane("rl-doc-pane", "p1").querySelector(".t") as HTMLElement).click();
    expect(current("rl-list")).toEqual(["¶1"]);
    (inPane("rl-doc-pane", "p3").querySelector(".t") as HTMLElement).click();
    expect(current("rl-list")).toEqual(["¶1"]);
    // From the list: the card clicked is the one next and previous start from.
    (card(1).querySelector(".cite") as HTMLElement).click();
    expect(current("rl-list")).toEqual(["¶2"]);
    el("rl-prev").click();
    expect(current("rl-list")).toEqual(["¶1"]);
    expect((el("rl-prev") as HTMLButtonElement).disabled).toBe(true);
    el("rl-next").click();
    expect(current("rl-list")).toEqual(["¶2"]);
    // The card stays the current one through a render.
    (card(1).querySelector('[role="switch"]') as HTMLElement).click();
    expect(current("rl-list")).toEqual(["¶2"]);
    // A new opening starts from no card.
    openRedline();
    expect(current("rl-list")).toEqual([]);
    expect(text("rl-pos")).toBe("2 changes");
  });

  it("keeps the card of a change whose paragraph the document no longer has, with nothing to mark", () => {
    openRedline({ changes: [change("p1", "The term is two years."), change("p9", "A clause that is gone.")] });
    expect(el("rl-list").querySelectorAll("article.change")).toHaveLength(2);
    expect(document.getElementById("rl-doc-pane-p-p9")).toBeNull();
    el("rl-next").click();
    el("rl-next").click();
    expect(current("rl-list")).toEqual(["¶9"]);
    expect(text("rl-pos")).toBe("Change 2 of 2 · ¶9");
  });

  it("draws their changes and the user's answers on top, and follows a counter as it is typed", () => {
    openChanges();
    expect(el("ch-doc-pane").querySelector(".doc-note")?.textContent).toMatch(
      /^Read on this computer, as Word will show your response\. Their changes: struck out, underlined in\./,
    );
    expect(marked("ch-doc-pane", "p2")).toBe(
      'Fees are due in <del class="by-them">30</del><ins class="by-them">90</ins> days.',
    );
    press(row(1), "Reject");
    expect(marked("ch-doc-pane", "p2")).toBe(
      'Fees are due in <del class="by-them">30</del><ins class="by-them"><del class="by-us">90</del></ins><ins class="by-us">30</ins> days.',
    );
    press(row(1), "Counter");
    type("ch-counter-1", "Fees are due in 60 days.");
    expect(marked("ch-doc-pane", "p2")).toBe(
      'Fees are due in <del class="by-them">30</del><ins class="by-them"><del class="by-us">90</del></ins><ins class="by-us">60</ins> days.',
    );
    // The caret stays in the box being typed in.
    expect(document.activeElement?.id).toBe("ch-counter-1");
    press(row(1), "Accept");
    expect(marked("ch-doc-pane", "p2")).toBe(
      'Fees are due in <del class="by-them">30</del><ins class="by-them">90</ins> days.',
    );
    jump("ch-doc-pane", "p3")?.click();
    expect(current("ch-list")).toEqual(["¶3"]);
    el("ch-prev").click();
    expect(current("ch-list")).toEqual(["¶2"]);
    expect(text("ch-pos")).toBe("Change 2 of 3 · ¶2");
  });

  it.each([
    ["the redline screen", "rl-doc-pane", () => openRedline()],
    ["the changes screen", "ch-doc-pane", () => openChanges()],
  ])(
    "lets go of the document on %s when the account's time ends, and draws the next account's own",
    (_, pane, open) => {
      open();
      expect(el(pane).textContent).toContain("law governs.");
      forgetHeld("account");
      expect(el(pane).textContent).toBe("");
      // The next account's document of the same name and length, changed in the same paragraphs.
      const theirs = paragraphs.map((paragraph) => ({ ...paragraph, text: `${paragraph.text} (B)` }));
      if (pane === "rl-doc-pane") openRedline({ paragraphs: theirs });
      else
        openChangesScreen({
          name: "NDA.docx",
          paragraphs: theirs,
          changed: changed.map((change) => ({
            ...change,
            before: `${change.before} (B)`,
            after: `${change.after} (B)`,
          })),
          comments: [],
          authors: [],
          originalB64: null,
          client: null,
          context: "",
          back: () => {},
        });
      expect(el(`${pane}-p-p3`).textContent).toMatch(/law governs\. \(B\)$/);
    },
  );

  it("finds the card of the change the document draws when two changes name one paragraph", () => {
    openRedline({
      changes: [
        change("p1", "The term is two years."),
        change("p1", "The term is five years."),
        change("p2", "Fees are due in 45 days."),
      ],
    });
    expect(marked("rl-doc-pane", "p1")).toBe(
      'The term is <del class="by-us">one year</del><ins class="by-us">five years</ins>.',
    );
    jump("rl-doc-pane", "p1")?.click();
    expect(card(1).classList.contains("current")).toBe(true);
    // Turned off, the other one is drawn and found.
    (card(1).querySelector('[role="switch"]') as HTMLElement).click();
    expect(marked("rl-doc-pane", "p1")).toBe(
      'The term is <del class="by-us">one year</del><ins class="by-us">two years</ins>.',
    );
    jump("rl-doc-pane", "p1")?.click();
    expect(card(0).classList.contains("current")).toBe(true);
  });

  it("draws a rewording that lands after its change was turned off as the file would keep it", async () => {
    const state = openRedline();
    press(card(0), "Edit");
    const reply = heldReply();
    press(card(0), "Make firmer");
    (card(0).querySelector('[role="switch"]') as HTMLElement).click();
    reply.open(JSON.stringify({ text: "The term is ten years.", reason: "Firmer." }));
    await settle();
    expect(state.changes[0]?.text).toBe("The term is ten years.");
    expect(marked("rl-doc-pane", "p1")).toBe("The term is one year.");
    (card(0).querySelector('[role="switch"]') as HTMLElement).click();
    expect(marked("rl-doc-pane", "p1")).toBe(
      'The term is <del class="by-us">one year</del><ins class="by-us">ten years</ins>.',
    );
  });

  it.each([
    ["the redline screen", "rl-doc-pane", () => openRedline()],
    ["the changes screen", "ch-doc-pane", () => openChanges()],
  ])("opens %s again with no paragraph still marked as found", (_, pane, open) => {
    open();
    // As a click on a card marks its paragraph in a laid-out window.
    inPane(pane, "p2").classList.add("cited");
    open();
    expect(el(pane).querySelectorAll(".cited")).toHaveLength(0);
  });

  it("keeps the focus on a switch turned with the keyboard", () => {
    openRedline();
    const control = card(1).querySelector<HTMLElement>('[role="switch"]') as HTMLElement;
    control.focus();
    control.click();
    expect(document.activeElement).toBe(card(1).querySelector('[role="switch"]'));
    expect(document.activeElement?.getAttribute("aria-checked")).toBe("false");
  });

  it("offers next and previous only for two changes or more", () => {
    openRedline({ changes: [change("p1", "The term is two years.")] });
    expect(el("rl-nav").hidden).toBe(true);
    openRedline();
    expect(el("rl-nav").hidden).toBe(false);
  });

  it("hides where next and previous stood when the account's time ends", () => {
    openRedline();
    el("rl-next").click();
    forgetHeld("account");
    expect(el("rl-nav").hidden).toBe(true);
    expect(text("rl-pos")).toBe("");
  });

  it("draws the counsel's suggestions in the document when the assessment lands", async () => {
    const assessment = heldReply();
    openChanges();
    expect(marked("ch-doc-pane", "p1")).toBe(
      'The term is <del class="by-them">one year</del><ins class="by-them">five years</ins>.',
    );
    assessment.open(
      JSON.stringify({
        changes: [{ id: "p1", effect: "hurts", why: "Longer.", suggest: "counter", counter: "The term is two years." }],
      }),
    );
    await settle();
    expect(marked("ch-doc-pane", "p1")).toBe(
      'The term is <del class="by-them">one year</del><ins class="by-them"><del class="by-us">five</del></ins><ins class="by-us">two</ins><ins class="by-them"> years</ins>.',
    );
  });
});
