// The user's own redline: each proposed change as a word-level diff with its
// margin note, kept or dropped, reworded by hand or by the counsel, then
// written as tracked changes into a Word file.
//
// The screen, the file and the cover notes agree: a file is made from the
// changes as they stand when Create is pressed, nothing can be changed while
// it is being made, any later change forgets it, and the notes are drafted
// from what went into it. Nothing typed is lost: the open edit keeps its
// words through every render, and a rewording lands only while the user is
// still waiting for it.
import { cardLabel, clauseOf, openClickedCitation, renderDocumentPane } from "../../answer/thread_view";
import type { AttachmentParagraph } from "../../document/attachment";
import { answerSideText, type Party } from "../../document/party";
import type { LeftAloneTopic, ProposedChange } from "../../matters/threads";
import { counted } from "../../shell/counted";
import { deliverExport, revealExport, savedFileLine } from "../../shell/delivery";
import { byId, scrollIntoSight, setShown, setText, setVerbatimText } from "../../shell/dom";
import { holdsAccountData } from "../../shell/held_data";
import { errorText, isCancellation } from "../../shell/errors";
import { flag, html, type Markup } from "../../shell/markup";
import { platform } from "../../shell/platform";
import { showScreen } from "../../shell/screens";
import { openView, takeTicket } from "../../shell/work_ticket";
import { coverNote } from "../../tasks/cover_note";
import type { CoverNoteChange, CoverNoteKind, CoverNoteRequest } from "../../tasks/cover_note_prompts";
import { displayDiffHtml } from "../core/display_diff";
import {
  WORD_MIME,
  createRedlineFile,
  type CleanCopyReason,
  type RedlineFile,
  type WordOriginal,
} from "../core/redline_file";
import { drawnChange, redlineMarks, stepTo } from "../core/pane_marks";
import { rewordChange, type Direction } from "../core/reword";
import { drawCards, forgetCards, newCardsDrawing } from "./card_list";
import {
  clickedCard,
  clickedParagraph,
  currentMark,
  drawLinked,
  forgetLinked,
  goToCard,
  newLinkedPane,
  openLinked,
  paneKey,
  redlineLegend,
} from "./marked_pane";

export interface RedlineScreenState {
  name: string;
  paragraphs: readonly AttachmentParagraph[];
  // The thread's own change objects: keep flags and edited texts survive a
  // return to the screen.
  changes: ProposedChange[];
  leftAlone: readonly LeftAloneTopic[];
  // The document as it came in: the Word file to write into, or why there
  // is none, and the markup a clean copy would not carry.
  original: WordOriginal;
  client: Party | null;
  // Party and state, checklist and writing style, for rewording.
  context: string;
  back: () => void;
  onAddAnyway?: (topic: string) => void;
  onCreated?: (kept: ProposedChange[], dropped: ProposedChange[]) => void;
  // A change was kept, dropped or reworded: the thread holding the changes
  // keeps it.
  onChanged?: () => void;
}

const VIEW = "redline-screen";
const PANE = "rl-doc-pane";

// The change open for editing and what is typed in its two boxes; `key`
// ties the boxes on screen to this draft.
interface Draft {
  key: number;
  change: ProposedChange;
  text: string;
  note: string;
}

// A file and the kept changes it was made from, which the notes describe.
interface Made {
  file: RedlineFile;
  changes: CoverNoteChange[];
}

let state: RedlineScreenState | null = null;
let made: Made | null = null;
let reported = false;
// Outlives a Back and return to the same changes, so an unsaved edit is
// still there.
let editing: Draft | null = null;
// The rewording the user is waiting for; its result lands only while this
// is still it (Save, Cancel, Back and a new opening let it go).
let rewording: { change: ProposedChange } | null = null;
let creating = false;
let drafts = 0;
// The card next and previous start from, and what the pane shows of it.
const linked = newLinkedPane("rl");
const cards = newCardsDrawing();

// The proposals, the unsaved edit and the file made are a matter's: they go
// with it and with the account's time (the screen is drawn afresh when it
// next opens).
holdsAccountData({
  name: "the redline screen's proposals and unsaved edit",
  owner: "redline/screen/redline_screen.ts",
  heldFor: "matters",
  forget: () => {
    openView(VIEW);
    state = null;
    made = null;
    editing = null;
    rewording = null;
    creating = false;
    forgetLinked(linked);
    forgetCards(cards);
  },
});

const CLEAN_COPY_WHY: Record<CleanCopyReason, string> = {
  not_word: "this document didn't come in as an editable Word file",
  not_kept: "this conversation no longer has the original Word file",
  in_place_unsupported: "the Word file has a moved clause or a cross-reference that Kestrium can't safely write into",
};

// What a clean copy leaves out of a Word file that carried someone's markup.
function markupLeftOut(original: WordOriginal): string {
  if (original.theirChanges && original.theirComments)
    return " Their tracked changes are accepted in this copy, and their comments are left out.";
  if (original.theirChanges) return " Their tracked changes are accepted in this copy.";
  if (original.theirComments) return " Their comments are left out of this copy.";
  return "";
}

// The done panel's account of a made file: how many changes, with which
// notes, and where they were written.
export function doneText(file: RedlineFile, changes: readonly { reason: string }[], original: WordOriginal): string {
  const noted = changes.filter((change) => change.reason).length;
  const notes = noted === changes.length ? " with a margin note each" : noted ? `, ${noted} with a margin note` : "";
  const count = `${counted(changes.length, "tracked change")}${notes}`;
  if (file.inPlace) return `${count}, written into their own Word file — numbering and formatting untouched.`;
  return `${count}, in a clean Word copy (${CLEAN_COPY_WHY[file.cleanCopy]}).${markupLeftOut(original)}`;
}

function currentText(id: string): string {
  return state?.paragraphs.find((paragraph) => paragraph.id === id)?.text ?? "";
}

function undoable(change: ProposedChange): boolean {
  return (
    change.text !== change.proposed || (change.proposedReason !== undefined && change.reason !== change.proposedReason)
  );
}

function editActionsHtml(change: ProposedChange, index: number): Markup {
  const busy = rewording !== null;
  return html`<div class="chg-acts">
    <button type="button" class="inline-action" data-act="save" data-index="${index}" data-ctrl-enter>Save</button>
    <button type="button" class="quiet" data-act="cancel" data-index="${index}" data-escape>Cancel</button>
    <button type="button" class="quiet" data-act="softer" data-index="${index}" ${flag("disabled", busy)}>${
      rewording?.change === change ? html`Working…` : html`Make softer`
    }</button>
    <button type="button" class="quiet" data-act="firmer" data-index="${index}" ${flag("disabled", busy)}>Make firmer</button>
  </div>`;
}

function actionsHtml(change: ProposedChange, index: number): Markup {
  return html`<div class="chg-acts">
    <button type="button" class="quiet" data-act="edit" data-index="${index}" ${flag("disabled", rewording !== null || creating)}>Edit</button>
    ${undoable(change) ? html`<button type="button" class="quiet" data-act="undo" data-index="${index}" ${flag("disabled", creating)}>Undo</button>` : []}
  </div>`;
}

// The boxes are read-only while the counsel rewords them: its answer
// replaces their words.
function editBoxesHtml(draft: Draft, index: number): Markup {
  const waiting = rewording?.change === draft.change;
  return html`<label class="chg-label" for="rl-edit-${index}">Edit the new wording</label><textarea class="chg-edit" id="rl-edit-${index}" data-draft="${draft.key}" data-field="text" rows="6" ${flag("readonly", waiting)}>${draft.text}</textarea>
    <label class="chg-label" for="rl-note-${index}">Edit the margin note</label><textarea class="chg-edit chg-note" id="rl-note-${index}" data-draft="${draft.key}" data-field="note" rows="2" ${flag("readonly", waiting)}>${draft.note}</textarea>`;
}

function changeHtml(change: ProposedChange, index: number): Markup {
  const label = cardLabel(change.id, state?.paragraphs ?? [], change.topic);
  const draft = editing?.change === change ? editing : null;
  const body = draft
    ? editBoxesHtml(draft, index)
    : html`<p class="diff">${displayDiffHtml(currentText(change.id), change.text)}</p>`;
  // The change being edited keeps Save and Cancel even when switched off,
  // so the edit can always be closed.
  const actions = draft ? editActionsHtml(change, index) : change.keep && !made ? actionsHtml(change, index) : [];
  const on = currentMark(linked, index);
  return html`<article class="${`${change.keep ? "change" : "change off"}${on.cls}`}" data-card="${index}" ${on.attr}>
    <div class="chg-head">
      <button type="button" class="cite" data-cite="${change.id}">${label}</button>
      <button type="button" class="switch" role="switch" aria-checked="${String(change.keep)}" aria-label="Keep this change" data-act="keep" data-index="${index}" ${flag("disabled", creating)}></button>
    </div>
    ${body}
    ${!draft && change.reason ? html`<p class="why">${change.reason}</p>` : []}
    ${actions}
  </article>`;
}

function leftAloneHtml(topics: readonly LeftAloneTopic[], addAnyway: boolean): Markup {
  return html`<p class="t">Left alone because you usually turn these down</p>${topics.map(
    (topic) => html`<div class="row2">
      <span>${topic.topic}${topic.why ? html`<span class="muted"> — ${topic.why}</span>` : []}</span>
      ${addAnyway ? html`<button type="button" class="quiet" data-add="${topic.topic}">Add it anyway</button>` : []}
    </div>`,
  )}`;
}

// What the edit boxes hold, whether or not an input event told us.
function keepTyped(): void {
  if (!editing) return;
  for (const box of byId("rl-list")?.querySelectorAll<HTMLTextAreaElement>(`textarea[data-draft="${editing.key}"]`) ??
    []) {
    if (box.dataset.field === "text") editing.text = box.value;
    else editing.note = box.value;
  }
}

function render(): void {
  if (!state) return;
  keepTyped();
  const { changes } = state;
  const kept = changes.filter((change) => change.keep).length;
  const title = byId("rl-title");
  if (title) title.textContent = state.name;
  setText(
    "rl-summary",
    changes.length
      ? `${counted(changes.length, "proposed change")}. Turn off any you don't want, or tap Edit to adjust the wording.`
      : "No changes were needed for that request.",
  );
  // Whom the edits were proposed for, or that they were read neutrally.
  const side = byId("rl-side");
  if (side) side.textContent = answerSideText(state.client);
  setShown("rl-fine", editing !== null);
  const left = byId("rl-left");
  if (left) {
    left.hidden = state.leftAlone.length === 0;
    left.innerHTML = state.leftAlone.length ? leftAloneHtml(state.leftAlone, Boolean(state.onAddAnyway)).html : "";
  }
  const list = byId("rl-list");
  if (list)
    drawCards(
      list,
      changes.map((change, index) => changeHtml(change, index).html),
      cards,
    );
  drawPane();

  setText("rl-all", changes.length && kept === changes.length ? "Skip all" : "Keep all");
  setShown("rl-all", changes.length >= 2 && !made);
  const all = byId<HTMLButtonElement>("rl-all");
  if (all) all.disabled = creating;
  const create = byId<HTMLButtonElement>("rl-create");
  if (create) create.disabled = creating || kept === 0 || editing !== null || rewording !== null;
  setText("rl-create", creating ? "Creating…" : kept ? `Create Word redline (${kept})` : "Keep at least one change");
  setShown("rl-create", !made);
  // Once a file exists the dock stays only to show an error.
  setShown("rl-dock", !made || Boolean(byId("rl-error")?.textContent));
  setShown("rl-done", made !== null);
  if (made) {
    setText("rl-share", platform.desktop ? "Open in Word" : "Share the Word redline");
    setShown("rl-reveal", platform.desktop);
    setText("rl-done-sub", doneText(made.file, made.changes, state.original));
    setVerbatimText("rl-done-file", savedFileLine(made.file.url));
  }
}

// The document beside the list: each kept change drawn in its paragraph,
// and where next and previous stand.
function drawPane(): void {
  if (state)
    drawLinked(
      linked,
      state.paragraphs,
      redlineMarks(state.paragraphs, state.changes).marks,
      state.changes.length,
      redlineLegend(state.original.theirChanges),
    );
}

function goTo(index: number, how: { card: boolean; paragraph: boolean; focus: boolean }): void {
  const change = state?.changes[index];
  if (state && change) goToCard(linked, index, change.id, state.changes.length, how);
}

function showError(text: string): void {
  setText("rl-error", text);
  render();
}

export function openRedlineScreen(next: RedlineScreenState): void {
  openView(VIEW);
  state = next;
  made = null;
  reported = false;
  rewording = null;
  creating = false;
  if (editing && !next.changes.includes(editing.change)) editing = null;
  setText("rl-error", "");
  renderDocumentPane(
    "redline-screen",
    PANE,
    next.name,
    next.paragraphs,
    next.changes.map((change) => change.id),
  );
  openLinked(linked);
  render();
  showScreen("redline-screen");
}

// Any change to what a file would hold makes the one made stale, and the
// thread holding the changes keeps it.
function changed(): void {
  made = null;
  state?.onChanged?.();
}

function closeEdit(): void {
  if (rewording && rewording.change === editing?.change) rewording = null;
  editing = null;
}

// The open edit's words become the change's: an emptied wording box keeps
// the earlier text, an emptied note box leaves the change without a note.
function saveEdit(): void {
  if (!editing) return;
  const { change, text, note } = editing;
  if (text.trim()) change.text = text.trim();
  change.reason = note.trim();
  closeEdit();
  changed();
}

async function reword(change: ProposedChange, direction: Direction): Promise<void> {
  if (!state || rewording || editing?.change !== change) return;
  const ticket = takeTicket(VIEW);
  const draft = editing;
  const text = draft.text.trim() || change.text;
  const note = draft.note.trim();
  const mine = { change };
  rewording = mine;
  showError("");
  const landing = () => rewording === mine && ticket.isCurrent();
  try {
    const result = await rewordChange(currentText(change.id), text, direction, state.context);
    if (!landing()) return;
    change.text = result.text;
    change.reason = result.reason || note;
    editing = null;
    changed();
  } catch (error) {
    if (landing()) setText("rl-error", errorText(error));
  } finally {
    if (landing()) {
      rewording = null;
      render();
    }
  }
}

function showOpenError(error: unknown): void {
  const text = errorText(error);
  if (!isCancellation(text)) showError(`Couldn't open the redline: ${text}`);
}

async function makeFile(): Promise<void> {
  const shown = state;
  if (!shown || creating || editing || rewording) return;
  const kept = shown.changes.filter((change) => change.keep);
  if (!kept.length) return;
  const ticket = takeTicket(VIEW);
  const dropped = shown.changes.filter((change) => !change.keep);
  const changes = kept.map((change) => ({
    para: change.id,
    clause: clauseOf(change.id, shown.paragraphs),
    before: currentText(change.id),
    after: change.text,
    reason: change.reason,
  }));
  creating = true;
  showError("");
  let file: RedlineFile;
  try {
    file = await createRedlineFile(
      shown.name,
      shown.paragraphs,
      changes.map((change) => ({ id: change.para, text: change.after, reason: change.reason })),
      shown.original,
    );
  } catch (error) {
    const text = errorText(error);
    if (ticket.isCurrent() && !isCancellation(text)) setText("rl-error", `Couldn't create the redline: ${text}`);
    return;
  } finally {
    if (ticket.isCurrent()) {
      creating = false;
      render();
    }
  }
  if (!ticket.isCurrent()) return;
  made = { file, changes };
  if (!reported) {
    reported = true;
    shown.onCreated?.(kept, dropped);
  }
  render();
  const done = byId("rl-done");
  if (done) scrollIntoSight(done);
  await deliverExport(file.url, WORD_MIME, file.name).catch((error: unknown) => {
    if (ticket.isCurrent()) showOpenError(error);
  });
}

function draftNote(buttonId: string, kind: CoverNoteKind): void {
  if (!state || !made) return;
  const request: CoverNoteRequest = {
    docName: state.name,
    client: state.client,
    mode: "redline",
    changes: made.changes,
  };
  void coverNote(kind, request, made.file.url, buttonId);
}

function onListClick(event: Event): void {
  if (!state) return;
  const target = event.target as Element;
  const card = clickedCard(target);
  if (card && state.changes[card.index]) goTo(card.index, { card: false, paragraph: card.onWords, focus: false });
  if (openClickedCitation(target, PANE, state.name, state.paragraphs)) return;
  const button = target.closest<HTMLButtonElement>("[data-act]");
  const index = Number(button?.dataset.index);
  const change = state.changes[index];
  if (!button || button.disabled || !change || creating) return;
  keepTyped();
  switch (button.dataset.act) {
    case "keep":
      change.keep = !change.keep;
      changed();
      break;
    case "edit":
      if (rewording) return;
      saveEdit();
      drafts += 1;
      editing = { key: drafts, change, text: change.text, note: change.reason };
      render();
      byId(`rl-edit-${index}`)?.focus();
      return;
    case "save":
      saveEdit();
      break;
    case "cancel":
      closeEdit();
      break;
    case "undo":
      change.text = change.proposed;
      change.reason = change.proposedReason ?? change.reason;
      changed();
      break;
    case "softer":
    case "firmer":
      void reword(change, button.dataset.act);
      return;
  }
  render();
}

function onPaneClick(event: Event): void {
  if (!state) return;
  const id = clickedParagraph(PANE, event.target as Element);
  const index = id === null ? -1 : drawnChange(state.changes, id);
  if (index >= 0) goTo(index, { card: true, paragraph: false, focus: true });
}

function step(by: 1 | -1): void {
  if (state) goTo(stepTo(state.changes.length, linked.current, by), { card: true, paragraph: true, focus: false });
}

export function wireRedlineScreen(): void {
  byId("rl-list")?.addEventListener("click", onListClick);
  byId(PANE)?.addEventListener("click", onPaneClick);
  byId(PANE)?.addEventListener("keydown", (event) => paneKey(PANE, event));
  byId("rl-prev")?.addEventListener("click", () => step(-1));
  byId("rl-next")?.addEventListener("click", () => step(1));
  byId("rl-left")?.addEventListener("click", (event) => {
    const topic = (event.target as Element).closest("[data-add]")?.getAttribute("data-add");
    if (topic !== null && topic !== undefined) state?.onAddAnyway?.(topic);
  });
  byId("rl-all")?.addEventListener("click", () => {
    if (!state || creating) return;
    const keepAll = !state.changes.every((change) => change.keep);
    for (const change of state.changes) change.keep = keepAll;
    changed();
    render();
  });
  byId("rl-back")?.addEventListener("click", () => {
    // Leaving lets go of a rewording; an open edit stays for the return.
    keepTyped();
    rewording = null;
    state?.back();
  });
  byId("rl-create")?.addEventListener("click", () => void makeFile());
  byId("rl-share")?.addEventListener("click", () => {
    if (made) deliverExport(made.file.url, WORD_MIME, made.file.name).catch(showOpenError);
  });
  byId("rl-reveal")?.addEventListener("click", () => {
    if (made) revealExport(made.file.url).catch(showOpenError);
  });
  byId("rl-cover")?.addEventListener("click", () => draftNote("rl-cover", "counsel"));
  byId("rl-client")?.addEventListener("click", () => draftNote("rl-client", "client"));
}
