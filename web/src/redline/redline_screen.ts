// The user's own redline: each proposed change as a word-level diff with its
// margin note, kept or dropped, reworded by hand or by the counsel, then
// written as tracked changes into a Word file.
import { openClickedCitation, renderDocumentPane } from "../answer/thread_view";
import type { AttachmentParagraph } from "../document/attachment";
import type { Party } from "../document/party";
import type { LeftAloneTopic, ProposedChange } from "../matters/threads";
import { counted } from "../shell/counted";
import { deliverExport, revealExport } from "../shell/delivery";
import { byId, scrollIntoSight, setShown, setText } from "../shell/dom";
import { errorText, isCancellation } from "../shell/errors";
import { html, trustedMarkup, type Markup } from "../shell/markup";
import { platform } from "../shell/platform";
import { showScreen } from "../shell/screens";
import { openView, takeTicket } from "../shell/work_ticket";
import { coverNote } from "../tasks/cover_note";
import type { CoverNoteKind, CoverNoteRequest } from "../tasks/cover_note_prompts";
import { displayDiffHtml, paragraphLabel } from "./display_diff";
import { WORD_MIME, createRedlineFile, type RedlineFile } from "./redline_file";
import { rewordChange, type Direction } from "./reword";

export interface RedlineScreenState {
  name: string;
  paragraphs: readonly AttachmentParagraph[];
  // The thread's own change objects: keep flags and edited texts survive a
  // return to the screen.
  changes: ProposedChange[];
  leftAlone: readonly LeftAloneTopic[];
  originalB64: string | null;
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

const PANE = "rl-doc-pane";

let state: RedlineScreenState | null = null;
let made: RedlineFile | null = null;
let reported = false;
let edited = -1;
let reworded = -1;
let creating = false;

function currentText(id: string): string {
  return state?.paragraphs.find((paragraph) => paragraph.id === id)?.text ?? "";
}

function actionsHtml(change: ProposedChange, index: number): Markup {
  if (index === edited) {
    const busy = reworded >= 0;
    return html`<div class="chg-acts">
      <button type="button" class="inline-action" data-act="save" data-index="${index}">Save</button>
      <button type="button" class="quiet" data-act="cancel" data-index="${index}">Cancel</button>
      <button type="button" class="quiet" data-act="softer" data-index="${index}" ${trustedMarkup(busy ? "disabled" : "")}>${
        reworded === index ? html`Working…` : html`Make softer`
      }</button>
      <button type="button" class="quiet" data-act="firmer" data-index="${index}" ${trustedMarkup(busy ? "disabled" : "")}>Make firmer</button>
    </div>`;
  }
  return html`<div class="chg-acts">
    <button type="button" class="quiet" data-act="edit" data-index="${index}" ${trustedMarkup(reworded >= 0 ? "disabled" : "")}>Edit</button>
    ${change.proposed !== change.text ? html`<button type="button" class="quiet" data-act="undo" data-index="${index}">Undo</button>` : []}
  </div>`;
}

function changeHtml(change: ProposedChange, index: number): Markup {
  const label = change.topic ? `${paragraphLabel(change.id)} · ${change.topic}` : paragraphLabel(change.id);
  const body =
    index === edited
      ? html`<label class="chg-label" for="rl-edit-${index}">Edit the new wording</label><textarea class="chg-edit" id="rl-edit-${index}" rows="6">${change.text}</textarea>`
      : html`<p class="diff">${trustedMarkup(displayDiffHtml(currentText(change.id), change.text))}</p>`;
  return html`<article class="${change.keep ? "change" : "change off"}">
    <div class="chg-head">
      <button type="button" class="cite" data-cite="${change.id}">${label}</button>
      <button type="button" class="switch" role="switch" aria-checked="${String(change.keep)}" aria-label="Keep this change" data-act="keep" data-index="${index}"></button>
    </div>
    ${body}
    ${change.reason ? html`<p class="why">${change.reason}</p>` : []}
    ${change.keep && !made ? actionsHtml(change, index) : []}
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

function render(): void {
  if (!state) return;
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
  setShown("rl-fine", edited >= 0);
  const left = byId("rl-left");
  if (left) {
    left.hidden = state.leftAlone.length === 0;
    left.innerHTML = state.leftAlone.length ? leftAloneHtml(state.leftAlone, Boolean(state.onAddAnyway)).html : "";
  }
  const list = byId("rl-list");
  if (list) list.innerHTML = changes.map((change, index) => changeHtml(change, index).html).join("");

  setText("rl-all", changes.length && kept === changes.length ? "Skip all" : "Keep all");
  setShown("rl-all", changes.length >= 2 && !made);
  setShown("rl-dock", !made);
  const create = byId<HTMLButtonElement>("rl-create");
  if (create && !creating) {
    create.disabled = kept === 0 || edited >= 0 || reworded >= 0;
    setText("rl-create", kept ? `Create Word redline (${kept})` : "Keep at least one change");
  }
  setShown("rl-done", made !== null);
  if (made) {
    setText("rl-share", platform.desktop ? "Open in Word" : "Share the Word redline");
    setShown("rl-reveal", platform.desktop);
    const where = made.inPlace
      ? " with a margin note each, written into their own Word file — numbering and formatting untouched."
      : " with a margin note each, in a clean Word copy (this document didn't come in as an editable Word file).";
    setText("rl-done-sub", `${counted(kept, "tracked change")}${where}`);
  }
}

export function openRedlineScreen(next: RedlineScreenState): void {
  state = next;
  made = null;
  reported = false;
  edited = -1;
  reworded = -1;
  setText("rl-error", "");
  renderDocumentPane(
    "redline-screen",
    PANE,
    next.name,
    next.paragraphs,
    next.changes.map((change) => change.id),
  );
  render();
  openView("redline-screen");
  showScreen("redline-screen");
}

function editedValue(index: number): string {
  return (byId<HTMLTextAreaElement>(`rl-edit-${index}`)?.value ?? "").trim();
}

async function reword(index: number, direction: Direction): Promise<void> {
  const change = state?.changes[index];
  if (!state || !change || reworded >= 0) return;
  if (index === edited && editedValue(index)) change.text = editedValue(index);
  reworded = index;
  setText("rl-error", "");
  render();
  const shown = state;
  const account = takeTicket();
  try {
    const result = await rewordChange(currentText(change.id), change.text, direction, shown.context);
    if (!account.isCurrent()) return;
    change.text = result.text;
    if (result.reason) change.reason = result.reason;
    shown.onChanged?.();
    if (state === shown) {
      edited = -1;
      made = null;
    }
  } catch (error) {
    if (state === shown && account.isCurrent()) setText("rl-error", errorText(error));
  } finally {
    if (state === shown && account.isCurrent()) {
      reworded = -1;
      render();
    }
  }
}

function keptChoice(changes: readonly ProposedChange[]): string {
  return JSON.stringify(changes.filter((change) => change.keep).map((change) => [change.id, change.text, change.reason]));
}

async function makeFile(): Promise<void> {
  if (!state) return;
  const shown = state;
  const account = takeTicket();
  setText("rl-error", "");
  const kept = shown.changes.filter((change) => change.keep);
  const chosen = keptChoice(shown.changes);
  const create = byId<HTMLButtonElement>("rl-create");
  creating = true;
  if (create) create.disabled = true;
  setText("rl-create", "Creating…");
  try {
    const file = await createRedlineFile(shown.name, shown.paragraphs, kept, shown.originalB64);
    if (state !== shown || !account.isCurrent()) return;
    // A change kept, dropped or reworded while the file was written is not in
    // it: that file is not the user's redline, and Create writes it afresh.
    if (keptChoice(shown.changes) !== chosen) return;
    made = file;
    if (!reported) {
      reported = true;
      shown.onCreated?.(
        kept,
        shown.changes.filter((change) => !change.keep),
      );
    }
    render();
    const done = byId("rl-done");
    if (done) scrollIntoSight(done);
    await deliverExport(file.url, WORD_MIME, file.name);
  } catch (error) {
    const text = errorText(error);
    if (state === shown && account.isCurrent() && !isCancellation(text)) setText("rl-error", `Couldn't create the redline: ${text}`);
  } finally {
    creating = false;
    if (state === shown && account.isCurrent()) render();
  }
}

function coverNoteRequest(): CoverNoteRequest | null {
  if (!state) return null;
  return {
    docName: state.name,
    client: state.client,
    mode: "redline",
    changes: state.changes
      .filter((change) => change.keep)
      .map((change) => ({ para: change.id, before: currentText(change.id), after: change.text, reason: change.reason })),
  };
}

function draftNote(buttonId: string, kind: CoverNoteKind): void {
  const request = coverNoteRequest();
  if (request) void coverNote(kind, request, made?.url ?? null, buttonId);
}

function onListClick(event: Event): void {
  if (!state) return;
  const target = event.target as Element;
  if (openClickedCitation(target, PANE, state.name, state.paragraphs)) return;
  const button = target.closest<HTMLElement>("[data-act]");
  const index = Number(button?.dataset.index);
  const change = state.changes[index];
  if (!button || !change) return;
  switch (button.dataset.act) {
    case "keep":
      change.keep = !change.keep;
      made = null;
      state.onChanged?.();
      break;
    case "edit":
      edited = index;
      render();
      byId(`rl-edit-${index}`)?.focus();
      return;
    case "save": {
      const text = editedValue(index);
      if (text) change.text = text;
      edited = -1;
      made = null;
      state.onChanged?.();
      break;
    }
    case "cancel":
      edited = -1;
      break;
    case "undo":
      change.text = change.proposed;
      made = null;
      state.onChanged?.();
      break;
    case "softer":
    case "firmer":
      void reword(index, button.dataset.act);
      return;
  }
  render();
}

export function wireRedlineScreen(): void {
  byId("rl-list")?.addEventListener("click", onListClick);
  byId("rl-left")?.addEventListener("click", (event) => {
    const topic = (event.target as Element).closest("[data-add]")?.getAttribute("data-add");
    if (topic !== null && topic !== undefined) state?.onAddAnyway?.(topic);
  });
  byId("rl-all")?.addEventListener("click", () => {
    if (!state) return;
    const keepAll = !state.changes.every((change) => change.keep);
    for (const change of state.changes) change.keep = keepAll;
    state.onChanged?.();
    render();
  });
  byId("rl-back")?.addEventListener("click", () => state?.back());
  byId("rl-create")?.addEventListener("click", () => void makeFile());
  byId("rl-share")?.addEventListener("click", () => {
    if (made) deliverExport(made.url, WORD_MIME, made.name).catch(() => {});
  });
  byId("rl-reveal")?.addEventListener("click", () => {
    if (made) revealExport(made.url).catch(() => {});
  });
  byId("rl-cover")?.addEventListener("click", () => draftNote("rl-cover", "counsel"));
  byId("rl-client")?.addEventListener("click", () => draftNote("rl-client", "client"));
}
