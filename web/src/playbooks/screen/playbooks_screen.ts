// The playbooks screen: teaching a playbook from the user's own agreements,
// the saved playbooks, and the editor for one of them.
import { renderMarkdown } from "../../answer/answer_markdown";
import { starterChecklist } from "../../context/checklists";
import { docTypeById } from "../../context/doc_types";
import { historyKept } from "../../matters/retention";
import { newRunId } from "../../models/run_control";
import { byId, setShown, setText } from "../../shell/dom";
import { errorText } from "../../shell/errors";
import { tile } from "../../shell/icons";
import { flag, html } from "../../shell/markup";
import { sameRole, type Party } from "../../document/party";
import { holdsAccountData } from "../../shell/held_data";
import { currentScreen, showScreen } from "../../shell/screens";
import { openView, takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { plainFromPositions, positionsFromPlain } from "../core/editor_text";
import {
  DEFAULT_PLAYBOOK_NAME,
  MAX_LEARNING_DOCUMENTS,
  addPlaybook,
  learnPlaybook,
  savedText,
  seededSkips,
  unsavedText,
  type LearningDocument,
  type LearningOutcome,
} from "../core/learning";
import { clearTypeObservations } from "../core/observations";
import { playbookFor, playbookType, playbooks, savePlaybooks, withSkips, type Playbook } from "../core/playbook_store";
import { readLearningFile } from "./learning_files";
import { renderStyleSection, wireStyleSection } from "./style_section";
import { dateText as writtenDate } from "../../shell/dates";

const VIEW = "playbooks-screen";
const LEARN_LABEL = "Learn my positions";
const LEARNING_LABEL = "Reading your documents…";

// The learning set and the open editor live for one opening of the screen.
let documents: LearningDocument[] = [];
let targetType: string | null = null;
let actingFor: Party | null = null;
let editing: string | null = null;
// What the editor was filled with: a change to either field is the user's
// unsaved edit, which nothing else may write over.
let filledEditor: { name: string; text: string } | null = null;
let goHome: () => void = () => {};

interface Learning {
  name: string;
  // Given back to the learning set if the run fails; emptied when the
  // matters they were gathered from are deleted while it runs.
  documents: LearningDocument[];
  targetType: string | null;
  // The account it runs for.
  account: WorkTicket;
}

// The learning run out now. It is paid for (a strong model reading up to
// 150,000 characters), so it is not tied to the opening of the screen it was
// started on: leaving or reopening the screen lets it finish.
let running: Learning | null = null;
// How a run ended while the screen was not shown, for its next opening.
let arrived: { run: Learning; outcome: LearningOutcome } | null = null;
// A learned playbook storage refused: the next press of "Learn my
// positions" saves it again instead of paying for the same answer twice.
let unsaved: { run: Learning; playbook: Playbook; unsourced: number; unmatched: number } | null = null;

function failureText(outcome: LearningOutcome): string {
  if (outcome.status === "unsaved") return unsavedText(outcome.playbook.name, outcome.error);
  return outcome.status === "failed" ? outcome.error : "";
}

function learningNow(): boolean {
  return running?.account.isCurrent() === true;
}

export interface PlaybooksOpening {
  name?: string;
  targetType?: string | null;
  documents?: readonly LearningDocument[];
  // A playbook to open in the editor at once.
  edit?: string;
  // Start learning from the documents at once.
  learnNow?: boolean;
  // The party the user acts for on home: a document added here that names
  // it (or its role) starts with that side chosen.
  actingFor?: Party | null;
}

function learnedFromText(playbook: Playbook): string {
  const side = playbook.side ? ` · for the ${playbook.side}` : "";
  if (playbook.learnedFrom === 0) return `Customized checklist${side}`;
  return `Learned from ${playbook.learnedFrom} document${playbook.learnedFrom === 1 ? "" : "s"}${side}`;
}

function dateText(iso: string): string {
  return writtenDate(new Date(iso));
}

// The document's party that is the one the user acts for on home: the same
// name, else the same defined role.
function sideActedFor(document: LearningDocument): Party | null {
  const client = actingFor;
  if (!client) return null;
  const same = (a: string | null | undefined, b: string | null | undefined) =>
    !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();
  return (
    document.parties.find((party) => same(party.name, client.name)) ??
    document.parties.find((party) => sameRole(party.role, client.role)) ??
    null
  );
}

function sideLabel(party: Party): string {
  if (!party.role) return party.name;
  return party.name === party.role ? `the ${party.role}` : `the ${party.role} (${party.name})`;
}

// A form with blanks for the names defines no parties: its side is chosen
// from the roles the other documents of the set define.
function rolesOfTheSet(): Party[] {
  const roles = new Map<string, Party>();
  for (const other of documents)
    for (const party of other.parties)
      if (party.role && !roles.has(party.role.toLowerCase()))
        roles.set(party.role.toLowerCase(), { name: party.role, role: party.role });
  return [...roles.values()];
}

// The parties the side can be chosen from: the document's, and the party
// the user acts for in its matter when the document does not name it so.
function sideChoices(document: LearningDocument): Party[] {
  const parties = document.parties.length ? [...document.parties] : rolesOfTheSet();
  const side = document.side;
  if (side && !parties.some((party) => party.name === side.name && party.role === side.role)) parties.unshift(side);
  return parties;
}

function paperText(document: LearningDocument): string {
  if (document.origin === "own") return "Your own agreement or form: its terms teach your positions.";
  const did = document.kept.length + document.answers.length;
  if (!did) return "Their draft, which you only reviewed: it shows the topics, not your positions.";
  return `Their draft: your ${did} kept or answered ${did === 1 ? "change teaches" : "changes teach"} your positions; the draft shows the topics.`;
}

function sourceRow(document: LearningDocument, index: number) {
  const choices = sideChoices(document);
  const chosen = document.side
    ? choices.findIndex(
        (party) =>
          party === document.side || (party.name === document.side?.name && party.role === document.side?.role),
      )
    : -1;
  const options = choices.map((party, at) => html`<option value="${String(at)}">${sideLabel(party)}</option>`);
  return html`<div class="row no-ico pb-source"><span><span class="t">${document.name}</span><span class="s wrap">${paperText(document)}</span><label class="pb-side">You acted for <select data-side="${String(index)}" data-chosen="${String(chosen)}" ${flag("disabled", learningNow())}><option value="">Not stated</option>${options}</select></label></span></div>`;
}

function renderSources(): void {
  const sources = byId("pb-sources");
  if (sources)
    sources.innerHTML = documents.length
      ? html`${documents.map(sourceRow)}`.html
      : html`<p class="fine">No documents yet</p>`.html;
  for (const select of sources?.querySelectorAll<HTMLSelectElement>("select[data-side]") ?? []) {
    const chosen = Number(select.dataset.chosen);
    select.value = chosen >= 0 ? String(chosen) : "";
  }
  const learn = byId<HTMLButtonElement>("pb-learn");
  if (learn) learn.disabled = learningNow() || documents.length === 0;
  setText("pb-learn", learningNow() ? LEARNING_LABEL : LEARN_LABEL);
  const file = byId<HTMLInputElement>("pb-file");
  if (file) file.disabled = learningNow() || documents.length >= MAX_LEARNING_DOCUMENTS;
}

function renderList(): void {
  const list = byId("pb-list");
  if (!list) return;
  const all = playbooks();
  list.innerHTML = all.length
    ? html`${all.map(
        (playbook) =>
          html`<button class="row" type="button" data-playbook="${playbook.id}">${tile("book")}<span><span class="t">${playbook.name}</span><span class="s wrap">${learnedFromText(playbook)} · ${dateText(playbook.updated)}</span></span><span></span></button>`,
      )}`.html
    : html`<div class="row">${tile("book")}<span><span class="t">No custom playbooks yet</span><span class="s wrap">Kestrium uses its standard checklists until you customize or teach your own.</span></span><span></span></div>`
        .html;
  renderStyleSection();
}

function renderEditor(): void {
  const playbook = editing ? (playbooks().find((entry) => entry.id === editing) ?? null) : null;
  if (!playbook) editing = null;
  setShown("pb-editor", playbook !== null);
  setShown("pb-teach", playbook === null);
  const preview = byId("pb-preview");
  if (preview) {
    preview.innerHTML = playbook ? renderMarkdown(playbook.positions) : "";
    // "(Ex. 1, ¶4)" names a paragraph of an example, not of any document
    // open here: plain text, not a button that would open the wrong one.
    for (const chip of preview.querySelectorAll("button.cite")) chip.replaceWith(chip.textContent ?? "");
  }
  const name = byId<HTMLInputElement>("pb-name");
  const text = byId<HTMLTextAreaElement>("pb-text");
  if (name) name.value = playbook?.name ?? "";
  if (text) text.value = playbook ? plainFromPositions(playbook.positions) : "";
  filledEditor = playbook ? { name: name?.value ?? "", text: text?.value ?? "" } : null;
}

function editorChanged(): boolean {
  if (editing === null || filledEditor === null) return false;
  return (
    (byId<HTMLInputElement>("pb-name")?.value ?? "") !== filledEditor.name ||
    (byId<HTMLTextAreaElement>("pb-text")?.value ?? "") !== filledEditor.text
  );
}

function openEditor(id: string | null): void {
  editing = id;
  renderEditor();
}

export function openPlaybooks(opening: PlaybooksOpening = {}): void {
  openView(VIEW);
  // Copies: the side chosen here is this opening's, not the offer's.
  documents = (opening.documents ?? []).slice(0, MAX_LEARNING_DOCUMENTS).map((document) => ({ ...document }));
  targetType = opening.targetType ?? null;
  actingFor = opening.actingFor ?? null;
  editing = opening.edit ?? null;
  const name = byId<HTMLInputElement>("pb-new-name");
  if (name) name.value = opening.name ?? "";
  setText("pb-error", "");
  // A run that ended while the user was elsewhere is told here, once.
  const ended = arrived?.run.account.isCurrent() ? arrived : null;
  arrived = null;
  if (ended?.outcome.status === "saved") {
    editing ??= ended.outcome.playbook.id;
    setText(
      "pb-error",
      `Kestrium finished learning “${ended.outcome.playbook.name}” while you were away. It is saved. ${savedText(ended.outcome)}`.trim(),
    );
  } else if (ended) {
    // As when the user stays: the set is still there to try again.
    if (!documents.length && !opening.learnNow && ended.run.documents.length) {
      documents = [...ended.run.documents];
      targetType = ended.run.targetType;
      if (name && !name.value) name.value = ended.run.name === DEFAULT_PLAYBOOK_NAME ? "" : ended.run.name;
    }
    setText("pb-error", failureText(ended.outcome));
  }
  renderSources();
  renderList();
  renderEditor();
  showScreen("playbooks-screen");
  if (opening.learnNow) void learn();
}

// "Customize" on the built-in checklist: the user's own playbook for the type
// when there is one, else a copy of the checklist to edit. Answers the id
// the checklist picker should select when home returns.
// A playbook written for the other side is not the user's to customize for
// this one: a copy of the checklist is made instead.
export function customizeStarter(docType: string | null, side: string | null = null): string | null {
  const own = playbookFor(docType, playbooks(), side);
  if (own) {
    openPlaybooks({ edit: own.id });
    return own.id;
  }
  const starter = starterChecklist(docType);
  if (!starter) return null;
  // The lease checklist is the tenant's positions: copied, it stays the
  // tenant's, so a landlord's lawyer is not checked against it as "my
  // positions". A checklist for either side makes a copy for either side.
  const favoured = starter.side?.favouredRoles[0];
  const copySide = favoured ? `${favoured.charAt(0).toUpperCase()}${favoured.slice(1)}` : null;
  // Pressed again while acting for the other side: the copy already made.
  const copied = playbooks().find(
    (entry) => entry.learnedFrom === 0 && playbookType(entry) === starter.docType && (entry.side ?? null) === copySide,
  );
  if (copied) {
    openPlaybooks({ edit: copied.id });
    return copied.id;
  }
  const label = docTypeById(docType)?.label;
  const playbook = withSkips(
    {
      id: newRunId(),
      name: label ? `My ${label} positions` : `My ${starter.name.replace(/^Standard /, "")}`,
      positions: starter.positions,
      learnedFrom: 0,
      updated: new Date().toISOString(),
      docType: starter.docType,
      side: copySide,
    },
    seededSkips(starter.docType, historyKept()),
    historyKept(),
  );
  try {
    addPlaybook(playbook);
  } catch (error) {
    openPlaybooks();
    setText("pb-error", errorText(error));
    return null;
  }
  openPlaybooks({ edit: playbook.id });
  return playbook.id;
}

async function addFiles(input: HTMLInputElement): Promise<void> {
  const files = [...(input.files ?? [])];
  input.value = "";
  setText("pb-error", "");
  const shown = takeTicket(VIEW);
  const errors: string[] = [];
  for (const file of files) {
    if (documents.length >= MAX_LEARNING_DOCUMENTS) break;
    try {
      const document = await readLearningFile(file.name, new Uint8Array(await file.arrayBuffer()));
      if (!shown.isCurrent()) return;
      if (documents.length < MAX_LEARNING_DOCUMENTS) documents.push({ ...document, side: sideActedFor(document) });
    } catch (error) {
      errors.push(errorText(error));
    }
  }
  if (!shown.isCurrent()) return;
  setText("pb-error", errors.join(" "));
  renderSources();
}

function saveAgain(held: NonNullable<typeof unsaved>): void {
  try {
    addPlaybook(held.playbook);
  } catch (error) {
    setText("pb-error", unsavedText(held.playbook.name, errorText(error)));
    return;
  }
  unsaved = null;
  landOnScreen(held.run, {
    status: "saved",
    playbook: held.playbook,
    unsourced: held.unsourced,
    unmatched: held.unmatched,
  });
}

async function learn(): Promise<void> {
  if (unsaved && !unsaved.run.account.isCurrent()) unsaved = null;
  if (unsaved && !learningNow()) return saveAgain(unsaved);
  if (learningNow() || !documents.length) return;
  const name = byId<HTMLInputElement>("pb-new-name")?.value.trim() || DEFAULT_PLAYBOOK_NAME;
  const run: Learning = { name, documents, targetType, account: takeTicket() };
  running = run;
  setText("pb-error", "");
  renderSources();
  const outcome = await learnPlaybook({
    name,
    set: { documents: [...run.documents], targetType: run.targetType },
    keptHistory: historyKept,
  });
  if (running === run) running = null;
  if (!outcome || !run.account.isCurrent()) return;
  if (outcome.status === "unsaved")
    unsaved = { run, playbook: outcome.playbook, unsourced: outcome.unsourced, unmatched: outcome.unmatched ?? 0 };
  if (currentScreen() !== "playbooks-screen") {
    arrived = { run, outcome };
    return;
  }
  landOnScreen(run, outcome);
}

// The run's end on the screen as it is now, maybe a later opening than the
// one it started on, with other documents chosen or another playbook being
// edited.
function landOnScreen(run: Learning, outcome: LearningOutcome): void {
  const sameSet = documents === run.documents;
  if (outcome.status !== "saved") {
    if (!documents.length) {
      documents = [...run.documents];
      targetType = run.targetType;
    }
    renderSources();
    setText("pb-error", failureText(outcome));
    return;
  }
  if (sameSet) {
    documents = [];
    targetType = null;
  }
  renderSources();
  renderList();
  if (editorChanged()) {
    setText("pb-error", `“${outcome.playbook.name}” is learned and saved in your list. ${savedText(outcome)}`.trim());
    return;
  }
  openEditor(outcome.playbook.id);
  setText("pb-error", savedText(outcome));
}

function chooseSide(select: HTMLSelectElement): void {
  const document = documents[Number(select.dataset.side)];
  if (!document || learningNow()) return;
  const choice = select.value === "" ? null : (sideChoices(document)[Number(select.value)] ?? null);
  document.side = choice;
}

function save(): void {
  const list = playbooks();
  const playbook = list.find((entry) => entry.id === editing);
  if (!playbook) return;
  const name = byId<HTMLInputElement>("pb-name")?.value.trim();
  if (name) playbook.name = name;
  // The text as the editor showed it stands for the positions as they were:
  // plain text drops bold words, so rebuilt from it a playbook saved untouched
  // would change.
  const typed = byId<HTMLTextAreaElement>("pb-text")?.value ?? "";
  if (typed !== filledEditor?.text) playbook.positions = positionsFromPlain(typed);
  playbook.updated = new Date().toISOString();
  try {
    savePlaybooks(list);
  } catch (error) {
    setText("pb-error", errorText(error));
    return;
  }
  renderEditor();
  renderList();
  setText("pb-error", "Saved.");
}

function remove(): void {
  const list = playbooks();
  const playbook = list.find((entry) => entry.id === editing);
  if (!playbook) return;
  try {
    savePlaybooks(list.filter((entry) => entry !== playbook));
  } catch (error) {
    setText("pb-error", errorText(error));
    return;
  }
  clearTypeObservations(playbookType(playbook), historyKept());
  setText("pb-error", "");
  openEditor(null);
  renderList();
}

// The editor's unsaved edit and the documents chosen to learn from are the
// account's work, and taken from its matters (the offer gathers them from
// the open threads): they go with the account's time and with the matters.
function forgetScreen(): void {
  openView(VIEW);
  documents = [];
  targetType = null;
  actingFor = null;
  arrived = null;
  unsaved = null;
  // A run still out keeps going (its playbook is the account's), but a
  // failure no longer gives back documents taken from deleted matters.
  if (running) running.documents = [];
  const name = byId<HTMLInputElement>("pb-new-name");
  if (name) name.value = "";
  setText("pb-error", "");
  openEditor(null);
  renderSources();
}
holdsAccountData({
  name: "the playbook editor and the documents to learn from",
  owner: "playbooks/screen/playbooks_screen.ts",
  heldFor: "matters",
  forget: forgetScreen,
});

function leave(): void {
  documents = [];
  targetType = null;
  actingFor = null;
  editing = null;
  filledEditor = null;
  goHome();
}

// `home` refreshes the composer and shows home.
export function wirePlaybooksScreen(home: () => void): void {
  goHome = home;
  byId("pb-back")?.addEventListener("click", leave);
  wireStyleSection();
  const file = byId<HTMLInputElement>("pb-file");
  file?.addEventListener("change", () => void addFiles(file));
  byId("pb-sources")?.addEventListener("change", (event) => {
    const target = event.target;
    if (target instanceof HTMLSelectElement && target.dataset.side !== undefined) chooseSide(target);
  });
  byId("pb-learn")?.addEventListener("click", () => void learn());
  byId("pb-save")?.addEventListener("click", save);
  byId("pb-delete")?.addEventListener("click", remove);
  byId("pb-done")?.addEventListener("click", () => {
    setText("pb-error", "");
    openEditor(null);
  });
  byId("pb-list")?.addEventListener("click", (event) => {
    const id = (event.target as Element).closest("[data-playbook]")?.getAttribute("data-playbook");
    if (id) {
      setText("pb-error", "");
      openEditor(id);
    }
  });
}
