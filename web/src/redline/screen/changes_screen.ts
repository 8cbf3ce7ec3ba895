// The other side's tracked changes, one row per changed paragraph: the
// counsel's view of each, the user's answer (accept, reject or counter), and
// the response written as tracked changes on top of theirs in their own file.
//
// The answers on screen, the response file and the email about it agree:
// once the user asks for a response the answers are theirs alone (a late
// assessment only adds its view), nothing can be answered while the file or
// the accept-all email is being made, any later answer forgets the file, and
// the email is drafted from the edits that went into it.
import { cardLabel, clauseOf, openClickedCitation, renderDocumentPane } from "../../answer/thread_view";
import {
  wordFileB64,
  type Attachment,
  type AttachmentParagraph,
  type ChangedParagraph,
  type DocumentComment,
} from "../../document/attachment";
import type { Party } from "../../document/party";
import { counted } from "../../shell/counted";
import { deliverExport, revealExport, savedFileLine } from "../../shell/delivery";
import { byId, scrollIntoSight, setText, setVerbatimText } from "../../shell/dom";
import { errorText, isCancellation } from "../../shell/errors";
import { holdsAccountData } from "../../shell/held_data";
import { flag, html, type Markup } from "../../shell/markup";
import { platform } from "../../shell/platform";
import { showScreen } from "../../shell/screens";
import { openView, takeTicket } from "../../shell/work_ticket";
import { coverNote } from "../../tasks/cover_note";
import type { CoverNoteKind, CoverNoteRequest } from "../../tasks/cover_note_prompts";
import {
  ACCEPTED_NOTE,
  UNANSWERED_NOTE,
  answerOf,
  counterGap,
  assessmentStatus,
  type AssessedState,
  offerLabel,
  responseEdits,
  responseOffer,
  type ResponseOffer,
} from "../core/answers";
import { applySuggestions, assessChanges, type ChangeRow, type Decision } from "../core/assessment";
import { displayDiffHtml, paragraphLabel } from "../core/display_diff";
import { responseMarks, stepTo } from "../core/pane_marks";
import { WORD_MIME, createRedlineFile, type FileChange, type RedlineFile } from "../core/redline_file";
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
  responseLegend,
} from "./marked_pane";

export interface ChangesScreenInput {
  name: string;
  paragraphs: readonly AttachmentParagraph[];
  changed: readonly ChangedParagraph[];
  comments: readonly DocumentComment[];
  authors: readonly string[];
  originalB64: string | null;
  client: Party | null;
  // Party and state, and the checklist when one applies.
  context: string;
  back: () => void;
  // Told when the user's response file is made, with the rows it answers,
  // for the records kept about the document it answers.
  onCreated?: (rows: readonly ChangeRow[]) => void;
}

interface ChangesScreenState extends ChangesScreenInput {
  rows: ChangeRow[];
  generalComments: DocumentComment[];
  // "late": the assessment came back after the user asked for a response
  // or chose to leave the rest unanswered, so it only added its view of
  // each change.
  assessed: AssessedState;
  sent: number | null;
  // The user has asked for a response (a file or the accept-all email).
  responded: boolean;
  // The user chose to leave the changes not yet decided unanswered.
  leaveRest: boolean;
}

// A response file and the edits it was made from.
interface Response {
  file: RedlineFile;
  edits: FileChange[];
}

const VIEW = "changes-screen";
const PANE = "ch-doc-pane";
const NO_ORIGINAL =
  "To answer their changes, open their Word file in Kestrium again — this conversation no longer has the original file.";
const effectWords = () => ({ hurts: html`Hurts your client`, neutral: html`Neutral`, helps: html`Helps your client` });
const decisionWords = () => ({ accept: html`Accept`, reject: html`Reject`, counter: html`Counter` });

let state: ChangesScreenState | null = null;
let response: Response | null = null;
// What the main button has set going; the answers wait for it.
let busy: "creating" | "drafting" | null = null;
// The row next and previous start from, and what the pane shows of it.
const linked = newLinkedPane("ch");
const cards = newCardsDrawing();

// Their changes, the assessment and the response file are a matter's.
holdsAccountData({
  name: "the changes screen's assessment and response",
  owner: "redline/screen/changes_screen.ts",
  heldFor: "matters",
  forget: () => {
    openView(VIEW);
    state = null;
    response = null;
    busy = null;
    forgetLinked(linked);
    forgetCards(cards);
  },
});

export function buildChangesState(input: ChangesScreenInput): ChangesScreenState {
  const changedIds = new Set(input.changed.map((change) => change.id));
  return {
    ...input,
    rows: input.changed.map((change) => ({
      id: change.id,
      before: change.before,
      after: change.after,
      comments: input.comments.filter((comment) => comment.paragraph === change.id),
      decision: "undecided",
      counter: "",
      touched: false,
    })),
    generalComments: input.comments.filter(
      (comment) => comment.paragraph === null || !changedIds.has(comment.paragraph),
    ),
    assessed: "waiting",
    sent: null,
    responded: false,
    leaveRest: false,
  };
}

export function changesSummary(current: ChangesScreenState): string {
  const comments = current.rows.reduce((sum, row) => sum + row.comments.length, 0) + current.generalComments.length;
  const commentsPart = comments ? ` and ${counted(comments, "comment")}` : "";
  const from = current.authors.length ? ` from ${current.authors.slice(0, 2).join(" and ")}` : "";
  const status = assessmentStatus(current.rows, current.assessed);
  return `${counted(current.rows.length, "change")}${commentsPart}${from}. ${status}`;
}

function createLabel(offer: ResponseOffer): string {
  if (busy === "creating") return "Creating…";
  if (busy === "drafting") return "Drafting the email…";
  if (response) return platform.desktop ? "Open response in Word" : "Share my response again";
  return offerLabel(offer);
}

function noteHtml(comment: DocumentComment): Markup {
  return html`<p class="their-note"><b>${comment.author ? comment.author : html`Comment`}</b>: ${comment.text}</p>`;
}

// A row the assessment left out says so, once the assessment is over.
function effectHtml(row: ChangeRow, assessed: ChangesScreenState["assessed"]): Markup {
  if (row.effect) return html`<span class="${`effect ${row.effect}`}">${effectWords()[row.effect]}</span>`;
  return assessed === "waiting"
    ? html`<span class="effect wait">Checking…</span>`
    : html`<span class="effect none">Not assessed</span>`;
}

function undecidedText(row: ChangeRow, leaveRest: boolean): string {
  const gap = counterGap(row);
  const why =
    gap === "empty"
      ? "Not decided — your counter-proposal is empty"
      : gap === "theirs"
        ? "Not decided — your counter-proposal is still their text"
        : "Not decided";
  return leaveRest ? `${why} — left unanswered` : why;
}

function rowHtml(row: ChangeRow, index: number, current: ChangesScreenState): Markup {
  const { assessed } = current;
  const words = decisionWords();
  const decisions = (["accept", "reject", "counter"] as const).map(
    (decision) =>
      html`<button type="button" aria-pressed="${String(row.decision === decision)}" data-decide="${decision}" data-index="${index}" ${flag("disabled", busy !== null)}>${words[decision]}</button>`,
  );
  const undecided = answerOf(row) === "undecided";
  // A counter's note follows its box as the user types (see onCounterInput).
  const note =
    undecided || row.decision === "counter"
      ? html`<p class="undecided-note" ${flag("hidden", !undecided)}>${undecidedText(row, current.leaveRest)}</p>`
      : [];
  const on = currentMark(linked, index);
  return html`<article class="${`theirs${row.touched ? " touched" : ""}${undecided ? " undecided" : ""}${on.cls}`}" data-card="${index}" ${on.attr}>
    <div class="chg-head"><button type="button" class="cite" data-cite="${row.id}">${cardLabel(row.id, current.paragraphs)}</button>${effectHtml(row, assessed)}</div>
    <p class="diff">${displayDiffHtml(row.before, row.after)}</p>
    ${row.why ? html`<p class="why">${row.why}</p>` : []}
    ${row.comments.map(noteHtml)}
    ${note}<div class="seg" role="group" aria-label="Your answer to this change">${decisions}</div>
    ${
      row.decision === "counter"
        ? html`<label class="chg-label" for="ch-counter-${index}">Your counter-proposal</label><textarea class="chg-edit" id="ch-counter-${index}" data-index="${index}" rows="6" ${flag(
            "readonly",
            busy !== null,
          )}>${row.counter}</textarea>`
        : []
    }
  </article>`;
}

function render(): void {
  if (!state) return;
  setVerbatimText("ch-title", state.name);
  setText("ch-summary", changesSummary(state));
  setText(
    "ch-receipt",
    state.sent === null
      ? ""
      : `Sent the ${counted(state.sent, "changed paragraph")} and their comments to the AI service · zero data retention, nothing kept there.`,
  );
  const list = byId("ch-list");
  if (list) {
    const general = state.generalComments.length
      ? html`<article class="theirs"><div class="chg-head"><span class="cite">General comments</span></div>${state.generalComments.map(noteHtml)}</article>`
      : html``;
    const shown = state;
    const head = state.generalComments.length ? [general.html] : [];
    // A keyboard user answering row after row keeps the focus on the answer
    // just pressed, though its card is drawn again.
    const focused = document.activeElement;
    const answer =
      focused instanceof HTMLButtonElement && list.contains(focused) && focused.dataset.decide
        ? `[data-decide="${focused.dataset.decide}"][data-index="${focused.dataset.index ?? ""}"]`
        : null;
    drawCards(list, [...head, ...state.rows.map((row, index) => rowHtml(row, index, shown).html)], cards);
    if (answer) list.querySelector<HTMLButtonElement>(answer)?.focus({ preventScroll: true });
  }
  drawPane();
  renderCreate(state);
}

// The main button, and the choice to leave the rest unanswered beside it
// while some change is not decided.
function renderCreate(current: ChangesScreenState): void {
  const offer = responseOffer(current.rows, current.leaveRest);
  const create = byId<HTMLButtonElement>("ch-create");
  if (create) create.disabled = busy !== null || (response === null && offer.kind === "undecided");
  setText("ch-create", createLabel(offer));
  const undecided = offer.kind === "undecided" ? offer.left : offer.counts.undecided;
  const leave = byId<HTMLButtonElement>("ch-leave");
  if (leave) {
    leave.hidden = undecided === 0 || response !== null;
    leave.disabled = busy !== null;
    leave.setAttribute("aria-pressed", String(current.leaveRest));
  }
}

// The document beside the list: their changes and our answers drawn in each
// paragraph, and where next and previous stand.
function drawPane(): void {
  if (state)
    drawLinked(
      linked,
      state.paragraphs,
      responseMarks(state.paragraphs, state.rows).marks,
      state.rows.length,
      responseLegend(),
    );
}

function goTo(index: number, how: { card: boolean; paragraph: boolean; focus: boolean }): void {
  const row = state?.rows[index];
  if (state && row) goToCard(linked, index, row.id, state.rows.length, how);
}

function removePack(): void {
  byId("ch-pack")?.remove();
}

function forgetResponse(): void {
  response = null;
  removePack();
}

// Lands only on the opening it was started for, and fills in answers only
// while the user has neither asked for a response nor chosen to leave the
// rest unanswered.
async function assess(shown: ChangesScreenState): Promise<void> {
  const ticket = takeTicket(VIEW);
  try {
    const { sent, suggestions } = await assessChanges(shown.name, shown.context, shown.rows);
    if (!ticket.isCurrent()) return;
    // Rows the user chose to leave unanswered stay so.
    applySuggestions(shown.rows, suggestions, !shown.responded && !shown.leaveRest);
    shown.sent = sent;
    // Filling nothing in, it says so, whatever the user presses next.
    shown.assessed = shown.responded || shown.leaveRest ? "late" : "done";
  } catch (error) {
    if (!ticket.isCurrent()) return;
    shown.assessed = "failed";
    setText("ch-error", `Couldn't check the changes: ${errorText(error)} You can still answer them yourself.`);
  } finally {
    if (ticket.isCurrent()) render();
  }
}

// The screen's input from an attached Word file, as its reader listed it.
export function changesInput(
  attachment: Attachment,
  client: Party | null,
  context: string,
  back: () => void,
  onCreated?: (rows: readonly ChangeRow[]) => void,
): ChangesScreenInput {
  return {
    ...(onCreated ? { onCreated } : {}),
    name: attachment.name,
    paragraphs: attachment.paragraphs,
    changed: attachment.changed ?? [],
    comments: attachment.comments ?? [],
    authors: attachment.authors ?? [],
    originalB64: wordFileB64(attachment),
    client,
    context,
    back,
  };
}

export function openChangesScreen(input: ChangesScreenInput): void {
  openView(VIEW);
  state = buildChangesState(input);
  busy = null;
  forgetResponse();
  setText("ch-error", input.originalB64 ? "" : NO_ORIGINAL);
  renderDocumentPane(
    "changes-screen",
    PANE,
    input.name,
    input.paragraphs,
    input.changed.map((change) => change.id),
  );
  openLinked(linked);
  render();
  showScreen("changes-screen");
  void assess(state);
}

// The note says plainly which changes the response leaves unanswered.
function responseRequest(current: ChangesScreenState, changes: CoverNoteRequest["changes"]): CoverNoteRequest {
  const unanswered = changes.filter((change) => change.reason.startsWith(UNANSWERED_NOTE));
  return {
    docName: current.name,
    client: current.client,
    mode: "response",
    changes,
    ...(unanswered.length
      ? {
          unanswered: unanswered.length,
          unansweredParas: unanswered.map(
            (change) => clauseOf(change.para, current.paragraphs) ?? paragraphLabel(change.para),
          ),
        }
      : {}),
  };
}

// The changes a note describes: the edits in the response file. The
// counsel's reasons are for the user only: they may tell the client, never
// the other side.
export function responseNoteChanges(
  kind: CoverNoteKind,
  rows: readonly ChangeRow[],
  edits: readonly FileChange[],
  paragraphs: readonly AttachmentParagraph[] = [],
): CoverNoteRequest["changes"] {
  const rowsById = new Map(rows.map((row) => [row.id, row]));
  return edits.map((edit) => {
    const row = rowsById.get(edit.id);
    return {
      para: edit.id,
      clause: clauseOf(edit.id, paragraphs),
      before: row?.after ?? "",
      after: edit.text,
      reason: kind === "client" && row?.why ? `${edit.reason} (for you: ${row.why})` : edit.reason,
    };
  });
}

function draftResponseNote(buttonId: string, kind: CoverNoteKind): void {
  if (!state || !response) return;
  const request = responseRequest(state, responseNoteChanges(kind, state.rows, response.edits, state.paragraphs));
  void coverNote(kind, request, response.file.url, buttonId);
}

function unansweredText(count: number): string {
  return count === 1
    ? "One of their changes is left unanswered, with a note in the margin saying so."
    : `${count} of their changes are left unanswered, each with a note in the margin saying so.`;
}

function showPack(): void {
  if (byId("ch-pack") || !response) return;
  const unanswered = response.edits.filter((edit) => edit.reason === UNANSWERED_NOTE).length;
  const pack = document.createElement("div");
  pack.id = "ch-pack";
  pack.className = "done-panel";
  pack.innerHTML = html`<p class="t">Your response is ready</p>
    <p class="s wrap">Your answers are tracked changes on top of theirs, with a margin note on each.${
      unanswered ? html` ${unansweredText(unanswered)}` : []
    }</p>
    <p class="s wrap" id="ch-pack-file">${savedFileLine(response.file.url)}</p>
    ${platform.desktop ? html`<button type="button" class="secondary" id="ch-reveal">Show in folder</button>` : []}
    <button type="button" class="secondary" id="ch-cover">Draft the email to opposing counsel</button>
    <button type="button" class="secondary" id="ch-client">Draft a note to your client</button>`.html;
  byId("ch-list")?.after(pack);
  const file = response.file;
  pack.querySelector("#ch-reveal")?.addEventListener("click", () => void revealExport(file.url).catch(showOpenError));
  pack.querySelector("#ch-cover")?.addEventListener("click", () => draftResponseNote("ch-cover", "counsel"));
  pack.querySelector("#ch-client")?.addEventListener("click", () => draftResponseNote("ch-client", "client"));
  scrollIntoSight(pack);
}

async function draftAcceptAll(current: ChangesScreenState): Promise<void> {
  const request = responseRequest(
    current,
    current.rows.map((row) => ({
      para: row.id,
      clause: clauseOf(row.id, current.paragraphs),
      before: row.before,
      after: row.after,
      reason: row.decision === "accept" ? ACCEPTED_NOTE : UNANSWERED_NOTE,
    })),
  );
  await coverNote("counsel", request, null, "ch-create");
}

function showOpenError(error: unknown): void {
  const text = errorText(error);
  if (!isCancellation(text)) setText("ch-error", `Couldn't open the response: ${text}`);
}

async function createResponse(): Promise<void> {
  const current = state;
  if (!current || busy) return;
  const offer = responseOffer(current.rows, current.leaveRest);
  if (!response && offer.kind === "undecided") return;
  const ticket = takeTicket(VIEW);
  current.responded = true;
  setText("ch-error", "");
  if (!response && offer.kind === "email") {
    // The cover-note helper labels and disables the button meanwhile.
    busy = "drafting";
    try {
      await draftAcceptAll(current);
    } finally {
      if (ticket.isCurrent()) {
        busy = null;
        render();
      }
    }
    return;
  }
  if (!response) {
    if (!current.originalB64) {
      setText("ch-error", "Couldn't create the response: Open their Word file in Kestrium again to answer it.");
      return;
    }
    const edits = responseEdits(current.rows, current.leaveRest);
    busy = "creating";
    render();
    try {
      const file = await createRedlineFile(
        current.name,
        current.paragraphs,
        edits,
        { b64: current.originalB64, word: true },
        { label: "Kestrium response", strict: true },
      );
      if (ticket.isCurrent()) {
        response = { file, edits };
        current.onCreated?.(current.rows);
      }
    } catch (error) {
      const text = errorText(error);
      if (ticket.isCurrent() && !isCancellation(text)) setText("ch-error", `Couldn't create the response: ${text}`);
    } finally {
      if (ticket.isCurrent()) {
        busy = null;
        render();
      }
    }
  }
  if (!response || !ticket.isCurrent()) return;
  const made = response;
  try {
    await deliverExport(made.file.url, WORD_MIME, made.file.name);
  } catch (error) {
    if (ticket.isCurrent()) showOpenError(error);
  }
  if (ticket.isCurrent() && response === made) showPack();
}

function onListClick(event: Event): void {
  if (!state) return;
  const target = event.target as Element;
  const card = clickedCard(target);
  if (card && state.rows[card.index]) goTo(card.index, { card: false, paragraph: card.onWords, focus: false });
  if (openClickedCitation(target, PANE, state.name, state.paragraphs)) return;
  const button = target.closest<HTMLButtonElement>("[data-decide]");
  const row = state.rows[Number(button?.dataset.index)];
  if (!button || button.disabled || !row || busy) return;
  row.decision = button.dataset.decide as Decision;
  row.touched = true;
  if (row.decision === "counter" && !row.counter) row.counter = row.after;
  forgetResponse();
  render();
}

function onCounterInput(event: Event): void {
  const box = event.target as HTMLTextAreaElement;
  const row = state?.rows[Number(box.dataset.index)];
  if (!state || !row || !box.classList.contains("chg-edit") || box.readOnly || busy) return;
  row.counter = box.value;
  row.touched = true;
  forgetResponse();
  // Not a whole render, which would take the caret away; only the buttons,
  // and the row's mark of whether its counter says anything yet.
  const undecided = answerOf(row) === "undecided";
  const article = box.closest("article");
  article?.classList.toggle("undecided", undecided);
  const note = article?.querySelector<HTMLElement>(".undecided-note");
  if (note) {
    note.hidden = !undecided;
    if (undecided) note.textContent = undecidedText(row, state.leaveRest);
  }
  renderCreate(state);
  drawPane();
}

function onPaneClick(event: Event): void {
  if (!state) return;
  const id = clickedParagraph(PANE, event.target as Element);
  const index = id === null ? -1 : state.rows.findIndex((row) => row.id === id);
  if (index >= 0) goTo(index, { card: true, paragraph: false, focus: true });
}

function step(by: 1 | -1): void {
  if (state) goTo(stepTo(state.rows.length, linked.current, by), { card: true, paragraph: true, focus: false });
}

export function wireChangesScreen(): void {
  byId("ch-list")?.addEventListener("click", onListClick);
  byId("ch-list")?.addEventListener("input", onCounterInput);
  byId(PANE)?.addEventListener("click", onPaneClick);
  byId(PANE)?.addEventListener("keydown", (event) => paneKey(PANE, event));
  byId("ch-prev")?.addEventListener("click", () => step(-1));
  byId("ch-next")?.addEventListener("click", () => step(1));
  byId("ch-back")?.addEventListener("click", () => {
    removePack();
    state?.back();
  });
  byId("ch-create")?.addEventListener("click", () => void createResponse());
  byId("ch-leave")?.addEventListener("click", () => {
    if (!state || busy) return;
    state.leaveRest = !state.leaveRest;
    forgetResponse();
    render();
  });
}
