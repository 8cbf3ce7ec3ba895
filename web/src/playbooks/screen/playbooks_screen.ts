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
import { html } from "../../shell/markup";
import { showScreen } from "../../shell/screens";
import { openView, takeTicket } from "../../shell/work_ticket";
import { plainFromPositions, positionsFromPlain } from "../core/editor_text";
import {
  DEFAULT_PLAYBOOK_NAME,
  MAX_LEARNING_DOCUMENTS,
  addPlaybook,
  learnPlaybook,
  seededSkips,
  withSkips,
  type LearningDocument,
} from "../core/learning";
import { clearTypeObservations } from "../core/observations";
import { playbookFor, playbookType, playbooks, savePlaybooks, type Playbook } from "../core/playbook_store";
import { readLearningFile } from "./learning_files";
import { renderStyleSection, wireStyleSection } from "./style_section";

const VIEW = "playbooks-screen";
const LEARN_LABEL = "Learn my positions";

// The learning set and the open editor live for one opening of the screen.
let documents: LearningDocument[] = [];
let targetType: string | null = null;
let editing: string | null = null;
let learning = false;
let goHome: () => void = () => {};

export interface PlaybooksOpening {
  name?: string;
  targetType?: string | null;
  documents?: readonly LearningDocument[];
  // A playbook to open in the editor at once.
  edit?: string;
  // Start learning from the documents at once.
  learnNow?: boolean;
}

function learnedFromText(playbook: Playbook): string {
  if (playbook.learnedFrom === 0) return "Customized checklist";
  return `Learned from ${playbook.learnedFrom} document${playbook.learnedFrom === 1 ? "" : "s"}`;
}

function dateText(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleDateString();
}

function renderSources(): void {
  const sources = byId("pb-sources");
  if (sources)
    sources.innerHTML = documents.length
      ? html`${documents.map((document) => html`<div class="row no-ico"><span class="t">${document.name}</span></div>`)}`
          .html
      : html`<p class="fine">No documents yet</p>`.html;
  const learn = byId<HTMLButtonElement>("pb-learn");
  if (learn) learn.disabled = learning || documents.length === 0;
  const file = byId<HTMLInputElement>("pb-file");
  if (file) file.disabled = learning || documents.length >= MAX_LEARNING_DOCUMENTS;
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
  if (preview) preview.innerHTML = playbook ? renderMarkdown(playbook.positions) : "";
  if (!playbook) return;
  const name = byId<HTMLInputElement>("pb-name");
  if (name) name.value = playbook.name;
  const text = byId<HTMLTextAreaElement>("pb-text");
  if (text) text.value = plainFromPositions(playbook.positions);
}

function openEditor(id: string | null): void {
  editing = id;
  renderEditor();
}

export function openPlaybooks(opening: PlaybooksOpening = {}): void {
  openView(VIEW);
  documents = [...(opening.documents ?? [])].slice(0, MAX_LEARNING_DOCUMENTS);
  targetType = opening.targetType ?? null;
  editing = opening.edit ?? null;
  learning = false;
  const name = byId<HTMLInputElement>("pb-new-name");
  if (name) name.value = opening.name ?? "";
  setText("pb-learn", LEARN_LABEL);
  setText("pb-error", "");
  renderSources();
  renderList();
  renderEditor();
  showScreen("playbooks-screen");
  if (opening.learnNow) void learn();
}

// "Customize" on the built-in checklist: the user's own playbook for the type
// when there is one, else a copy of the checklist to edit. Answers the id
// the checklist picker should select when home returns.
export function customizeStarter(docType: string | null): string | null {
  const own = playbookFor(docType);
  if (own) {
    openPlaybooks({ edit: own.id });
    return own.id;
  }
  const starter = starterChecklist(docType);
  if (!starter) return null;
  const label = docTypeById(docType)?.label;
  const playbook = withSkips(
    {
      id: newRunId(),
      name: label ? `My ${label} positions` : `My ${starter.name.replace(/^Standard /, "")}`,
      positions: starter.positions,
      learnedFrom: 0,
      updated: new Date().toISOString(),
      docType: starter.docType,
    },
    seededSkips(starter.docType, historyKept()),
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
      if (documents.length < MAX_LEARNING_DOCUMENTS) documents.push(document);
    } catch (error) {
      errors.push(errorText(error));
    }
  }
  if (!shown.isCurrent()) return;
  setText("pb-error", errors.join(" "));
  renderSources();
}

async function learn(): Promise<void> {
  if (learning || !documents.length) return;
  const name = byId<HTMLInputElement>("pb-new-name")?.value.trim() || DEFAULT_PLAYBOOK_NAME;
  const shown = takeTicket(VIEW);
  learning = true;
  setText("pb-error", "");
  setText("pb-learn", "Reading your documents…");
  renderSources();
  const outcome = await learnPlaybook({
    name,
    set: { documents: [...documents], targetType },
    keptHistory: historyKept(),
    stillWanted: shown.isCurrent,
  });
  if (!shown.isCurrent() || !outcome) return;
  learning = false;
  setText("pb-learn", LEARN_LABEL);
  if (outcome.status === "failed") {
    renderSources();
    setText("pb-error", outcome.error);
    return;
  }
  documents = [];
  targetType = null;
  renderSources();
  renderList();
  openEditor(outcome.playbook.id);
}

function save(): void {
  const list = playbooks();
  const playbook = list.find((entry) => entry.id === editing);
  if (!playbook) return;
  const name = byId<HTMLInputElement>("pb-name")?.value.trim();
  if (name) playbook.name = name;
  playbook.positions = positionsFromPlain(byId<HTMLTextAreaElement>("pb-text")?.value ?? "");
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

function leave(): void {
  documents = [];
  targetType = null;
  editing = null;
  goHome();
}

// `home` refreshes the composer and shows home.
export function wirePlaybooksScreen(home: () => void): void {
  goHome = home;
  byId("pb-back")?.addEventListener("click", leave);
  wireStyleSection();
  const file = byId<HTMLInputElement>("pb-file");
  file?.addEventListener("change", () => void addFiles(file));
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
