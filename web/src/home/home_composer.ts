// Wires home's composer: the document chooser and extra documents, paste,
// send, the action buttons and the starters.
import { NOTHING_TO_PASTE, pastedParagraphs, withReadableText, type Attachment } from "../document/attachment";
import { checklistOfChoice } from "../context/checklist_choice";
import { standingContext, standingText } from "../ask/messages";
import { changesInput, openChangesScreen } from "../redline/screen/changes_screen";
import { byId, fieldValue, setText } from "../shell/dom";
import { errorText } from "../shell/errors";
import { screenTicket } from "../shell/screens";
import { takeTicket } from "../shell/work_ticket";
import {
  continueAfterSide,
  dropAttachment,
  openFileAsAttachment,
  renderActionArea,
  renderExtras,
  setAttachment,
  showHome,
  sideSettled,
} from "./home";
import { openClientSheet, openMoreOptions } from "./home_sheets";
import { selectedChecklist, wireChecklist } from "./home_checklist";
import { MAX_EXTRAS, home, type AskOptions } from "./home_state";
import { askCounsel, STILL_ANSWERING } from "../ask/ask_flow";
import { threads } from "../matters/threads";
import { openResearchScreen } from "../research/screen/research_screen";
import { openMatter, wireRecentList } from "./recent";
import { readFile } from "../document/read_file";
import { runLocalCheck } from "../ask/local_check_run";
import { ASK_PLACEHOLDER } from "./home";
import { smartTask, type Task } from "../tasks/task_table";
import { word } from "../shell/wording";
import { openPlaybooks, wirePlaybooksScreen } from "../playbooks/screen/playbooks_screen";
import { routines, type Routine } from "../style/core/routines";
import { routineClicked } from "../style/screen/routine_rows";
import { markProjectFileWorkedOn } from "../project/core/worked_on";
import { wireProjectPanel } from "../project/screen/project_panel";
import { historyKept } from "../matters/retention";

const FORM_PLACEHOLDER = "Who is it for, and what's different this time? (names, dates, amounts)";

function needsMoreDocuments(task: Task): boolean {
  return task.needsMore !== undefined && home.extras.length < task.needsMore;
}

// Starts a task from home; one that needs more from the user waits for it.
function runTask(task: Task): void {
  setText("home-error", "");
  home.pendingTask = null;
  const box = askBox();
  if (box) box.placeholder = word(ASK_PLACEHOLDER);
  if (needsMoreDocuments(task)) {
    home.pendingTask = task;
    setText("home-status", "Pick the document to compare with.");
    byId<HTMLInputElement>("file2")?.click();
    return;
  }
  if (task.id === "form") {
    home.pendingTask = task;
    home.showInstructions = true;
    renderActionArea();
    if (box) {
      box.placeholder = word(FORM_PLACEHOLDER);
      box.focus();
    }
    setText("home-status", "Describe the new deal above, then tap the arrow.");
    return;
  }
  setText("home-status", "");
  const attachment = home.attachment;
  if (task.local) {
    if (!attachment) return;
    runLocalCheck(
      attachment,
      home.client,
      home.parties.map((party) => party.name),
    );
    if (box) box.value = "";
    dropAttachment();
    return;
  }
  void ask(fieldValue("ask"), { task });
}

function cancelPendingPick(): void {
  if (!home.pendingTask || home.pendingTask.id === "form") return;
  home.pendingTask = null;
  setText("home-status", "");
}

// The attachment's type, for documents only: pasted text has none.
function detectedTypeId(): string | null {
  const document = home.attachment !== null && home.attachment.kind !== "text";
  return document ? (home.docType?.id ?? null) : null;
}

// Their markup answered straight from home, in the context home shows: the
// chosen client, the state and the checklist picked for the document.
function goThroughTheirChanges(attachment: Attachment): void {
  const standing = standingContext({
    attachment,
    client: home.client,
    docTypeId: detectedTypeId(),
    ...checklistOfChoice(selectedChecklist()),
  });
  openChangesScreen(
    changesInput(
      attachment,
      home.client,
      standingText(standing),
      () => void showHome(),
      () => markProjectFileWorkedOn(attachment, "redline", detectedTypeId(), historyKept()),
    ),
  );
}

// A new matter from home's request box, attachment, client, detected type
// and checklist choice.
async function ask(text: string, options: AskOptions = {}): Promise<void> {
  const outcome = await askCounsel({
    text,
    thread: null,
    attachment: home.attachment,
    extras: home.extras,
    client: home.client,
    docTypeId: detectedTypeId(),
    checklist: selectedChecklist(),
    options,
  });
  switch (outcome.kind) {
    case "answered": {
      const box = askBox();
      if (box) box.value = "";
      dropAttachment();
      return;
    }
    case "refused":
      setText("home-error", outcome.message);
      return;
    case "stopped":
      if (outcome.threadGone) {
        setText("home-status", "Stopped.");
        await showHome();
      }
      return;
    case "failed":
      setText("answer-error", outcome.message);
      return;
    // One request runs at a time: a press on home while it runs (the same
    // file dropped again, another action) says so rather than doing nothing.
    case "busy":
      setText("home-error", STILL_ANSWERING);
      return;
    case "left":
      return;
  }
}

// One click on the side line: a detected party, another name (the client
// sheet), or going on without a side. The focus goes to the line that now
// says what was chosen.
function chooseSide(event: Event): void {
  const choice = (event.target as Element).closest("[data-side]")?.getAttribute("data-side");
  if (!choice || !home.attachment) return;
  if (choice === "other") {
    openClientSheet();
    return;
  }
  if (choice === "later") home.sideDeferred = true;
  else {
    const party = home.parties[Number(choice)];
    if (!party) return;
    home.client = party;
  }
  renderActionArea();
  byId("ctx-change")?.focus();
  continueAfterSide();
}

function askBox(): HTMLTextAreaElement | null {
  return byId<HTMLTextAreaElement>("ask");
}

function pressAction(action: "redline" | "review" | "summary"): void {
  byId(`act-${action}`)?.click();
}

async function chooseDocument(input: HTMLInputElement): Promise<void> {
  const file = input.files?.[0];
  input.value = "";
  const starter = home.pendingStarter;
  const routine = home.pendingRoutine;
  home.pendingStarter = null;
  home.pendingRoutine = null;
  if (!file) return;
  setText("home-error", "");
  // A scan is read for minutes: what was picked for goes ahead only on the
  // home the user is still on, and a routine only while the box still holds
  // its instruction (not a request typed meanwhile, half done).
  const picked = screenTicket();
  try {
    await openFileAsAttachment(file.name, new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    setText("home-error", errorText(error));
    return;
  }
  if (!picked.isCurrent()) return;
  if (routine !== null) {
    if (routine.trim() && fieldValue("ask") === routine) await ask(routine, { fromRoutine: true });
  } else if (starter === "summary" || (starter && sideSettled())) pressAction(starter);
  else if (starter) {
    // Side first: the review or redline starts once the user says whom it is for.
    home.awaitingSide = starter;
    setText(
      "home-status",
      `Choose whose side you act for, and the ${starter === "review" ? "review" : "redline"} starts.`,
    );
  }
}

async function addExtras(input: HTMLInputElement): Promise<void> {
  const files = [...(input.files ?? [])];
  input.value = "";
  await addExtraFiles(files);
}

// Files to read as the attachment's extra documents, up to the matter's
// limit; `note` (what was left out before they came here) stays on the
// error line beside any file that could not be read.
export async function addExtraFiles(files: File[], note = ""): Promise<void> {
  if (!home.attachment) {
    home.pendingTask = null;
    setText("home-status", "");
    return;
  }
  setText("home-error", note);
  const failed = (error: unknown) => setText("home-error", [errorText(error), note].filter(Boolean).join(" "));
  // The extras belong beside this document, for this account: a scan read
  // after either changed is given to nobody.
  const beside = home.attachment;
  const ticket = takeTicket();
  for (const file of files) {
    if (home.extras.length >= MAX_EXTRAS) break;
    try {
      // Read like the main document, but without keeping the file itself.
      const { bytesB64: _dropped, ...extra } = await readFile(
        file.name,
        new Uint8Array(await file.arrayBuffer()),
        ticket.signal,
      );
      if (!ticket.isCurrent() || home.attachment !== beside) return;
      if (home.extras.length < MAX_EXTRAS) home.extras.push(withReadableText(extra));
    } catch (error) {
      if (!ticket.isCurrent() || home.attachment !== beside) return;
      failed(error);
    }
  }
  renderExtras();
  renderActionArea();
  const pending = home.pendingTask;
  if (pending && pending.needsMore !== undefined) {
    if (needsMoreDocuments(pending)) cancelPendingPick();
    else runTask(pending);
  }
}

async function paste(): Promise<void> {
  setText("home-error", "");
  const text = await navigator.clipboard.readText().catch(() => "");
  const paragraphs = pastedParagraphs(text ?? "");
  if (!paragraphs.length) {
    setText("home-error", NOTHING_TO_PASTE);
    return;
  }
  setAttachment({ name: "Pasted text", kind: "text", paragraphs, pages: null, chars: 0 });
}

const STARTERS: Record<
  string,
  { text: string; needsDocument?: "redline" | "review" | "summary"; pasteFirst?: boolean }
> = {
  redline: { text: "Make a redline with the changes I should ask for.", needsDocument: "redline" },
  review: { text: "Review this document and tell me what I should worry about.", needsDocument: "review" },
  summary: { text: "Summarize this in plain language.", needsDocument: "summary" },
  draft: { text: "Draft " },
  reply: { text: "Help me reply to this email. ", pasteFirst: true },
  question: { text: "" },
};

// A fresh start on home: no matter open, no document, an empty box. Not
// while a request runs: its answer needs the matter it was asked in.
export function startNewMatter(): void {
  if (threads.busy) return;
  threads.current = null;
  const box = askBox();
  if (box) box.value = "";
  dropAttachment();
  void showHome().then(() => askBox()?.focus());
}

// The research screen's results, handed to home as pasted text: the counsel
// is asked about them from a fresh start.
export async function askAboutText(name: string, text: string): Promise<void> {
  setAttachment({ name, kind: "text", paragraphs: pastedParagraphs(text), pages: null, chars: 0 });
  threads.current = null;
  const box = askBox();
  if (box) box.value = "";
  await showHome();
  if (!box) return;
  box.placeholder = word("What do you want to know about these cases?");
  box.focus();
}

async function startWith(name: string): Promise<void> {
  if (name === "caselaw") {
    await openResearchScreen("home");
    return;
  }
  const starter = STARTERS[name];
  const box = askBox();
  if (!starter || !box) return;
  if (starter.needsDocument && !home.attachment) {
    box.value = "";
    home.pendingStarter = starter.needsDocument;
    byId<HTMLInputElement>("file")?.click();
    return;
  }
  box.value = starter.text;
  if (starter.pasteFirst && !home.attachment) await paste();
  box.focus();
  box.setSelectionRange(box.value.length, box.value.length);
}

// A routine from home's list fills the request box; one that works on a
// document asks for the file first and runs once it is attached.
function useRoutine(routine: Routine): void {
  const box = askBox();
  if (!box) return;
  box.value = routine.instruction;
  if (routine.needsDoc && !home.attachment) {
    home.pendingStarter = null;
    home.pendingRoutine = routine.instruction;
    byId<HTMLInputElement>("file")?.click();
    return;
  }
  box.focus();
  box.setSelectionRange(box.value.length, box.value.length);
}

export function wireHome(): void {
  byId("home-playbooks-btn")?.addEventListener("click", () => openPlaybooks({ actingFor: home.client }));
  // Back from the playbooks screen: the composer's checklist choice is drawn
  // again, with any playbook just made.
  wirePlaybooksScreen(() => void showHome());
  wireProjectPanel({
    hasAttachment: () => home.attachment !== null,
    setAttachment,
    openThread: openMatter,
  });
  byId("doc-btn")?.addEventListener("click", () => byId<HTMLInputElement>("file")?.click());
  const file = byId<HTMLInputElement>("file");
  file?.addEventListener("change", () => void chooseDocument(file));
  file?.addEventListener("cancel", () => {
    home.pendingStarter = null;
    home.pendingRoutine = null;
  });
  const file2 = byId<HTMLInputElement>("file2");
  file2?.addEventListener("change", () => void addExtras(file2));
  file2?.addEventListener("cancel", cancelPendingPick);
  byId("att-remove")?.addEventListener("click", dropAttachment);
  byId("routines-list")?.addEventListener("click", (event) => {
    const routine = routineClicked(event, routines());
    if (routine) useRoutine(routine);
  });
  byId("paste-btn")?.addEventListener("click", () => void paste());
  byId("extras")?.addEventListener("click", (event) => {
    const index = (event.target as Element).closest("[data-remove-extra]")?.getAttribute("data-remove-extra");
    if (index === null || index === undefined) return;
    home.extras.splice(Number(index), 1);
    renderExtras();
    renderActionArea();
  });

  byId("go-btn")?.addEventListener("click", () => {
    setText("home-error", "");
    if (home.pendingTask?.id === "form" && home.attachment) {
      const task = home.pendingTask;
      home.pendingTask = null;
      setText("home-status", "");
      void ask(fieldValue("ask"), { task });
      return;
    }
    void ask(fieldValue("ask"));
  });
  byId("act-redline")?.addEventListener("click", () => {
    setText("home-error", "");
    if (home.attachment?.changed?.length) goThroughTheirChanges(home.attachment);
    else void ask(fieldValue("ask"), { redline: true });
  });
  byId("act-review")?.addEventListener("click", () => {
    setText("home-error", "");
    void ask(fieldValue("ask").trim() || "Review this document and tell me what I should worry about.", {
      review: true,
    });
  });
  byId("act-summary")?.addEventListener("click", () => {
    setText("home-error", "");
    void ask(fieldValue("ask").trim() || "Summarize this in plain language.", { summary: true });
  });
  byId("act-more")?.addEventListener("click", () => {
    setText("home-error", "");
    openMoreOptions(detectedTypeId(), runTask, (routine) => void ask(routine.instruction, { fromRoutine: true }));
  });
  byId("act-smart")?.addEventListener("click", () => {
    const task = smartTask(detectedTypeId());
    if (task) runTask(task);
  });
  byId("toggle-custom-ask")?.addEventListener("click", () => {
    home.showInstructions = !home.showInstructions;
    renderActionArea();
    if (home.showInstructions) askBox()?.focus();
  });
  byId("ctx-change")?.addEventListener("click", openClientSheet);
  byId("side-choices")?.addEventListener("click", (event) => chooseSide(event));
  wireChecklist();
  byId("starter-list")?.addEventListener("click", (event) => {
    const name = (event.target as Element).closest("[data-starter]")?.getAttribute("data-starter");
    if (name) void startWith(name);
  });
  // Every way back to home starts here: the answer screen's Home and New.
  byId("home-btn")?.addEventListener("click", () => void showHome());
  byId("new-btn")?.addEventListener("click", startNewMatter);
  wireRecentList();
}
