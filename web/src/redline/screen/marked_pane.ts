// The document beside the redline and changes screens, drawn as the file
// will read in Word's markup view, and linked both ways with the cards: a
// card's paragraph is found in the document, a changed paragraph's card is
// found in the list, and next/previous walk the changes in both at once.
//
// The pane itself (its paragraphs, their labels) is the answer screen's
// document pane; this only redraws the text of the changed paragraphs, and
// only those whose marks changed since the last drawing, so a click on a
// long redline touches one paragraph.
import { scrollPaneTo } from "../../answer/thread_view";
import type { AttachmentParagraph } from "../../document/attachment";
import { byId, scrollIntoSight } from "../../shell/dom";
import { html, type Markup } from "../../shell/markup";
import { markKey, paneMarkHtml, type PaneMark } from "../core/pane_marks";

// What a screen remembers of its pane's drawing: the sheet it drew into (a
// rebuilt pane is a new sheet, drawn afresh) and each paragraph's marks.
export interface PaneDrawing {
  sheet: Element | null;
  drawn: Map<string, string>;
}

export function newDrawing(): PaneDrawing {
  return { sheet: null, drawn: new Map() };
}

const STATE_TITLES: Record<PaneMark["state"], string> = {
  kept: "Changed by your redline",
  dropped: "Change dropped: the paragraph stays as it is",
  theirs: "Their change, accepted",
  open: "Their change, not decided yet",
  answered: "Their change, with your answer",
};

function paragraphElement(paneId: string, id: string): HTMLElement | null {
  return document.getElementById(`${paneId}-p-${id}`);
}

// The margin's ✎ becomes a button to the paragraph's card, named by the
// label the margin already shows.
function jumpButton(row: HTMLElement, mark: PaneMark): void {
  const margin = row.querySelector(".n");
  if (!margin) return;
  let button = margin.querySelector<HTMLButtonElement>("button.pane-jump");
  if (!button) {
    // The whole label, whatever its parts (a clause number and its ¶).
    margin.querySelector('span[title="Changed"]')?.remove();
    const label = (margin.textContent ?? "").replace(/\s+/g, " ").trim();
    button = document.createElement("button");
    button.type = "button";
    button.className = "pane-jump";
    button.dataset.jump = mark.id;
    button.dataset.label = label;
    button.textContent = "✎";
    // Out of the Tab order until it is the pane's one stop (see roveTo).
    button.tabIndex = -1;
    margin.append(" ", button);
  }
  const label = button.dataset.label ?? "";
  button.setAttribute(
    "aria-label",
    mark.state === "dropped"
      ? `Show the dropped change to ${label}`
      : mark.state === "open"
        ? `Show the change to ${label}, not decided yet`
        : `Show the change to ${label}`,
  );
  button.title = STATE_TITLES[mark.state];
}

// The document goes with the account's time: the pane is emptied (and drawn
// afresh at the next opening).
function letGoOfPane(paneId: string, drawing: PaneDrawing): void {
  const pane = byId(paneId);
  if (pane) pane.replaceChildren();
  drawing.sheet = null;
  drawing.drawn.clear();
}

// A new opening starts on no change: a paragraph found at the last one (the
// pane is kept while the document is the same) is no longer marked.
function clearFound(paneId: string): void {
  for (const found of byId(paneId)?.querySelectorAll(".doc-p.cited") ?? []) found.classList.remove("cited");
}

// Redraws the changed paragraphs whose marks differ from the last drawing,
// and puts back the plain words of any paragraph no longer marked.
export function drawPaneMarks(
  paneId: string,
  marks: readonly PaneMark[],
  plainText: (id: string) => string | undefined,
  drawing: PaneDrawing,
  legend: Markup,
): void {
  const pane = byId(paneId);
  const sheet = pane && !pane.hidden ? pane.querySelector(".doc-sheet") : null;
  if (!sheet) {
    drawing.sheet = null;
    drawing.drawn.clear();
    return;
  }
  if (sheet !== drawing.sheet) {
    drawing.sheet = sheet;
    drawing.drawn.clear();
  }
  // The same sheet may be opened again for a file that says something else.
  const note = sheet.querySelector(".doc-note");
  if (note && note.innerHTML !== legend.html) note.innerHTML = legend.html;
  const now = new Set<string>();
  for (const mark of marks) {
    now.add(mark.id);
    const key = markKey(mark);
    if (drawing.drawn.get(mark.id) === key) continue;
    const row = paragraphElement(paneId, mark.id);
    const text = row?.querySelector(".t");
    if (!row || !text) continue;
    text.innerHTML = paneMarkHtml(mark).html;
    row.dataset.mark = mark.state;
    jumpButton(row, mark);
    drawing.drawn.set(mark.id, key);
  }
  for (const id of [...drawing.drawn.keys()]) {
    if (now.has(id)) continue;
    drawing.drawn.delete(id);
    const row = paragraphElement(paneId, id);
    const text = row?.querySelector(".t");
    if (row && text) {
      text.textContent = plainText(id) ?? "";
      delete row.dataset.mark;
    }
  }
}

// Functions, so the words follow the platform's wording once it is chosen.
// The redline reads the document with its own tracked changes accepted, and
// draws only ours: a lawyer must not take its words for the agreed text.
export const redlineLegend = (theirChanges = 0): Markup =>
  html`Read on this computer, as Word will show your redline: <del class="by-us">struck</del> words come out, <ins class="by-us">underlined</ins> words go in. A change you turn off leaves its paragraph as it is (its ✎ greyed).${
    theirChanges === 1
      ? html` This document also carries tracked changes of its own in one paragraph, not drawn here: its words read with them accepted.`
      : theirChanges > 1
        ? html` This document also carries tracked changes of its own in ${theirChanges} paragraphs, not drawn here: its words read with them accepted.`
        : []
  }`;

export const responseLegend = (): Markup =>
  html`Read on this computer, as Word will show your response. Their changes: <del class="by-them">struck</del> out, <ins class="by-them">underlined</ins> in. Your answers on top, with double lines: <del class="by-us">struck</del> out, <ins class="by-us">underlined</ins> in. A change you have not decided yet has a dashed brass edge: it is their change, still open, not accepted.`;

// The paragraph a click in the pane landed on, when it has a card.
export function clickedParagraph(paneId: string, target: Element): string | null {
  const jump = target.closest<HTMLElement>("[data-jump]");
  if (jump) return jump.dataset.jump ?? null;
  const row = target.closest<HTMLElement>(".doc-p[data-mark]");
  if (!row) return null;
  // Selecting words to copy them is not a click on the paragraph.
  const selection = window.getSelection?.();
  if (selection && !selection.isCollapsed && row.contains(selection.anchorNode)) return null;
  return row.id.startsWith(`${paneId}-p-`) ? row.id.slice(paneId.length + 3) : null;
}

// The card the user is on: highlighted, brought into sight, and its
// paragraph found in the document.
function showCurrent(
  listId: string,
  paneId: string,
  index: number,
  id: string | null,
  how: { card: boolean; paragraph: boolean; focus: boolean },
): void {
  const list = byId(listId);
  for (const card of list?.querySelectorAll(".current") ?? []) {
    card.classList.remove("current");
    card.removeAttribute("aria-current");
  }
  const card = list?.querySelector<HTMLElement>(`[data-card="${index}"]`);
  if (!card) return;
  card.classList.add("current");
  card.setAttribute("aria-current", "true");
  if (how.card) scrollIntoSight(card, "center");
  if (how.focus) card.querySelector<HTMLElement>(".cite")?.focus({ preventScroll: true });
  if (how.paragraph && id !== null) scrollPaneTo(paneId, id);
  else if (id !== null) markFound(paneId, id);
}

// The paragraph the user clicked in the document: marked, where it is.
function markFound(paneId: string, id: string): void {
  clearFound(paneId);
  paragraphElement(paneId, id)?.classList.add("cited");
}

// "Change 3 of 12 · ¶17 · Cure period": where next and previous have brought
// the user, named as the card names its paragraph.
function drawNav(prefix: string, count: number, current: number): void {
  const nav = byId(`${prefix}-nav`);
  if (!nav) return;
  // One change needs no walking through, as none does.
  nav.hidden = count < 2;
  const prev = byId<HTMLButtonElement>(`${prefix}-prev`);
  const next = byId<HTMLButtonElement>(`${prefix}-next`);
  // A step that reaches either end would leave the keyboard's focus on a
  // button just disabled, and so nowhere: it moves to the other one.
  const from = document.activeElement;
  if (prev) prev.disabled = count === 0 || current === 0;
  if (next) next.disabled = count === 0 || current === count - 1;
  if (prev && next && !nav.hidden) {
    if (from === next && next.disabled && !prev.disabled) prev.focus();
    else if (from === prev && prev.disabled && !next.disabled) next.focus();
  }
  const position = byId(`${prefix}-pos`);
  if (!position) return;
  const label = byId(`${prefix}-list`)?.querySelector(`[data-card="${current}"] .cite`)?.textContent?.trim();
  position.textContent =
    count === 0
      ? ""
      : current < 0 || current >= count
        ? `${count} ${count === 1 ? "change" : "changes"}`
        : `Change ${current + 1} of ${count}${label ? ` · ${label}` : ""}`;
}

// A screen's document and card list, linked: the pane's drawing and the card
// the user is on (-1 for none), and the paragraph it names.
export interface LinkedPane {
  readonly prefix: "rl" | "ch";
  readonly paneId: string;
  readonly listId: string;
  readonly drawing: PaneDrawing;
  current: number;
  currentId: string | null;
}

export function newLinkedPane(prefix: "rl" | "ch"): LinkedPane {
  return {
    prefix,
    paneId: `${prefix}-doc-pane`,
    listId: `${prefix}-list`,
    drawing: newDrawing(),
    current: -1,
    currentId: null,
  };
}

// A long redline's document would put hundreds of ✎ between the keyboard and
// the cards: it has one Tab stop, the current card's ✎ (else the first), and
// the arrow keys move between them.
function roveTo(paneId: string, id: string | null): void {
  const pane = byId(paneId);
  if (!pane) return;
  const chosen =
    (id === null ? null : paragraphElement(paneId, id)?.querySelector<HTMLButtonElement>("button.pane-jump")) ??
    pane.querySelector<HTMLButtonElement>("button.pane-jump");
  for (const held of pane.querySelectorAll<HTMLButtonElement>('button.pane-jump[tabindex="0"]'))
    if (held !== chosen) held.tabIndex = -1;
  if (chosen && chosen.tabIndex !== 0) chosen.tabIndex = 0;
}

// ArrowDown / ArrowUp on a ✎: the next or previous changed paragraph's.
export function paneKey(paneId: string, event: KeyboardEvent): void {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  const from = (event.target as Element).closest<HTMLButtonElement>("button.pane-jump");
  if (!from) return;
  const buttons = [...(byId(paneId)?.querySelectorAll<HTMLButtonElement>("button.pane-jump") ?? [])];
  const to = buttons[buttons.indexOf(from) + (event.key === "ArrowDown" ? 1 : -1)];
  event.preventDefault();
  if (!to) return;
  from.tabIndex = -1;
  to.tabIndex = 0;
  to.focus();
}

// After each render: the changed paragraphs drawn, and where next and
// previous stand.
export function drawLinked(
  linked: LinkedPane,
  paragraphs: readonly AttachmentParagraph[],
  marks: readonly PaneMark[],
  cards: number,
  legend: Markup,
): void {
  const texts = new Map(paragraphs.map((paragraph) => [paragraph.id, paragraph.text]));
  drawPaneMarks(linked.paneId, marks, (id) => texts.get(id), linked.drawing, legend);
  roveTo(linked.paneId, linked.currentId);
  drawNav(linked.prefix, cards, linked.current);
}

// The user is on this card now: from the list, the document or next/previous.
export function goToCard(
  linked: LinkedPane,
  index: number,
  id: string,
  cards: number,
  how: { card: boolean; paragraph: boolean; focus: boolean },
): void {
  linked.current = index;
  linked.currentId = id;
  roveTo(linked.paneId, id);
  showCurrent(linked.listId, linked.paneId, index, id, how);
  drawNav(linked.prefix, cards, linked.current);
}

// A new opening: on no card, no paragraph marked as found.
export function openLinked(linked: LinkedPane): void {
  linked.current = -1;
  linked.currentId = null;
  roveTo(linked.paneId, null);
  clearFound(linked.paneId);
}

export function forgetLinked(linked: LinkedPane): void {
  linked.current = -1;
  linked.currentId = null;
  letGoOfPane(linked.paneId, linked.drawing);
  drawNav(linked.prefix, 0, -1);
}

// The card and the paragraph a click on the list lands on: the card's
// citation finds its paragraph (or opens it in a sheet, the caller's part);
// a click on its words finds it in the document only.
export function clickedCard(target: Element): { index: number; onWords: boolean } | null {
  const index = Number(target.closest<HTMLElement>("[data-card]")?.dataset.card);
  return Number.isInteger(index) ? { index, onWords: !target.closest("button, textarea, label, a") } : null;
}

// A card's classes and attribute for being the current one.
export function currentMark(linked: LinkedPane, index: number): { cls: string; attr: Markup } {
  return index === linked.current ? { cls: " current", attr: html`aria-current="true"` } : { cls: "", attr: html`` };
}
