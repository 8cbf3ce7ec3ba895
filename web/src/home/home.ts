// The home screen: the display after sign-in, and the attachment's chip,
// extra documents and action area.
import { currentSession } from "../account/service";
import { changesNote, chipMeta, greeting, initialOf, withReadableText, type Attachment } from "../document/attachment";
import { byId, setShown, setText, setVerbatimText } from "../shell/dom";
import { dropStoredLearning } from "../shell/history_bound";
import { closeIcon } from "../shell/icons";
import { home } from "./home_state";
import { considerTwoStepOffer } from "../account/two_step_offer";
import { refreshRecent } from "./recent";
import { platform } from "../shell/platform";
import { practiceState } from "../context/practice_state";
import { detectDocType } from "../context/doc_types";
import { findParties } from "../context/parties";
import { findGoverningLaw } from "../context/governing_law";
import { lawLine, sideOptions, sideSettledText } from "../context/side_choice";
import { fullLabel, namesOf } from "../answer/citations";
import { html } from "../shell/markup";
import { renderChecklist, resetChecklistChoice } from "./home_checklist";
import { readFile } from "../document/read_file";
import { screenTicket, showScreen } from "../shell/screens";
import { word } from "../shell/wording";
import { historyKept } from "../matters/retention";
import { StoppedByUser } from "../shell/errors";
import { takeTicket } from "../shell/work_ticket";
import { refreshWindowTitle } from "../shell/window_title";
import { routines } from "../style/core/routines";
import { routineRows } from "../style/screen/routine_rows";
import { renderProjectPanel, scanProjectFolder } from "../project/screen/project_panel";

export const ASK_PLACEHOLDER = "Ask a question, or say what you need";

function isDocument(attachment: Attachment | null): attachment is Attachment {
  return attachment !== null && attachment.kind !== "text";
}

export function renderExtras(): void {
  const list = byId("extras");
  if (!list) return;
  const rows = home.extras.map(
    (extra, i) =>
      html`<div class="extra"><span class="tag">Doc ${i + 2}</span><span>${extra.name}</span><button class="navbtn" type="button" data-remove-extra="${i}" aria-label="Remove ${extra.name}">${closeIcon}</button></div>`,
  );
  list.innerHTML = html`${rows}`.html;
}

// The saved routines, while no document is attached.
function renderRoutines(document: boolean): void {
  const list = routines();
  setShown("routines-wrap", !document && list.length > 0);
  const element = byId("routines-list");
  if (element) element.innerHTML = html`${routineRows(list)}`.html;
}

export function renderActionArea(): void {
  const attachment = home.attachment;
  renderProjectPanel();
  const document = isDocument(attachment);
  renderRoutines(document);
  setShown("doc-actions", document);
  setShown("starters", !attachment);
  setShown("drop-card", platform.desktop && !attachment);
  byId("composer")?.classList.toggle("compact", document && !home.showInstructions);
  setText("toggle-custom-ask", home.showInstructions ? "Hide specific instructions" : "Add specific instructions");
  if (!document) {
    setShown("changes-note", false);
    setShown("ctx-line", false);
    setShown("side-line", false);
    setShown("law-line", false);
    renderChecklist();
    return;
  }
  const changes = attachment.changed?.length ?? 0;
  setText("act-redline", changes ? "Go through their changes" : "Make my redline");
  const note = changesNote(changes, attachment.comments?.length ?? 0, attachment.authors ?? []);
  setVerbatimText("changes-note", note);
  setShown("changes-note", note !== "");
  setText("act-more", home.extras.length ? `Work with the ${home.extras.length + 1} documents` : "More options");
  renderClientLine();
  renderChecklist();
}

// Until the side is settled for this document, each detected party is one
// click ("I act for: Granite Bay (Discloser) · Halcyon (Recipient) · Decide
// later"); once it is, one line says whom Kestrium reads for, and the law
// the document chooses stands apart from the state the user practises in.
function renderClientLine(): void {
  const client = home.client;
  const settled = client !== null || home.sideDeferred;
  setShown("side-line", !settled);
  const choices = byId("side-choices");
  if (choices && !settled) {
    const options = sideOptions(home.parties);
    choices.innerHTML = html`${options.map(
      (option) =>
        html`<button class="side-pick${option.kind === "later" ? " later" : ""}" type="button" data-side="${option.kind === "party" ? String(option.index) : option.kind}">${option.label}</button> `,
    )}`.html;
  }
  setShown("ctx-line", settled);
  const text = byId("ctx-text");
  if (settled && text) {
    text.innerHTML = client
      ? html`For <b>${client.name}</b>${client.role ? html` (${client.role})` : []}`.html
      : html`${sideSettledText(null)}`.html;
  }
  setText("ctx-change", client ? "Change" : "Choose");
  byId("ctx-change")?.setAttribute(
    "aria-label",
    client ? "Change whose side you act for" : "Choose whose side you act for",
  );
  const names = namesOf(home.attachment);
  setVerbatimText(
    "law-line",
    lawLine(home.law, practiceState(), (id) => fullLabel(id, names)),
  );
  setShown("law-line", true);
}

// Whether the side is settled for the attached document (or needs none).
export function sideSettled(): boolean {
  return !isDocument(home.attachment) || home.client !== null || home.sideDeferred;
}

// The side was just settled: a review or redline that waited for it starts.
export function continueAfterSide(): void {
  const waiting = home.awaitingSide;
  home.awaitingSide = null;
  if (!waiting || !sideSettled()) return;
  setText("home-status", "");
  byId(`act-${waiting}`)?.click();
}

// A task waiting for the new deal or another document belongs to the
// attachment it was chosen for: with it go its prompt in the question box
// and its status line.
function forgetPendingTask(): void {
  if (home.pendingTask || home.awaitingSide) setText("home-status", "");
  home.pendingTask = null;
  home.awaitingSide = null;
  const ask = byId<HTMLTextAreaElement>("ask");
  if (ask) ask.placeholder = word(ASK_PLACEHOLDER);
}

export function setAttachment(attachment: Attachment): void {
  const readable = withReadableText(attachment);
  home.attachment = readable;
  home.extras = [];
  forgetPendingTask();
  home.showInstructions = false;
  setVerbatimText("att-name", readable.name);
  setText("att-meta", chipMeta(readable));
  setShown("attachment", true);
  home.docType = detectDocType(readable.name, readable.paragraphs);
  home.parties = readable.kind === "text" ? [] : findParties(readable.paragraphs);
  home.law = readable.kind === "text" ? null : findGoverningLaw(readable.paragraphs);
  home.client = null;
  home.sideDeferred = false;
  resetChecklistChoice();
  renderExtras();
  renderActionArea();
  refreshWindowTitle();
}

export function dropAttachment(): void {
  home.attachment = null;
  home.extras = [];
  home.docType = null;
  home.parties = [];
  home.law = null;
  home.client = null;
  home.sideDeferred = false;
  resetChecklistChoice();
  forgetPendingTask();
  home.showInstructions = false;
  setShown("attachment", false);
  renderExtras();
  renderActionArea();
  refreshWindowTitle();
}

// The file being read to become the attachment. The file chosen last wins:
// choosing another stops this one.
let fileReading: AbortController | null = null;

// Reads a file and makes it the attachment; a failure leaves the previous
// attachment in place and rejects with the user's message.
export async function openFileAsAttachment(name: string, bytes: Uint8Array): Promise<void> {
  fileReading?.abort();
  const reading = new AbortController();
  fileReading = reading;
  const ticket = takeTicket();
  const stop = () => reading.abort();
  ticket.signal.addEventListener("abort", stop);
  try {
    const attachment = await readFile(name, bytes, reading.signal);
    // A scan takes minutes: whoever signed out meanwhile takes their file
    // along, and a file chosen meanwhile replaces it.
    if (!ticket.isCurrent() || reading.signal.aborted) throw new StoppedByUser();
    setAttachment(attachment);
  } catch (error) {
    throw reading.signal.aborted ? new StoppedByUser() : error;
  } finally {
    ticket.signal.removeEventListener("abort", stop);
    if (fileReading === reading) fileReading = null;
  }
}

// Home shows only if the user is still where they were when it was asked
// for: a file dropped on home and read while they pressed Review must not
// pull them back from the answer screen once the session has been read.
export async function showHome(): Promise<void> {
  const asked = screenTicket();
  const session = await currentSession();
  if (!asked.isCurrent()) return;
  if (!session) {
    showScreen("signin");
    return;
  }
  setText("initials", initialOf(session.user?.email ?? ""));
  setText("greeting", greeting(new Date().getHours()));
  // While the history is off, nothing learned from the matters stays on disk.
  if (!historyKept()) dropStoredLearning();
  refreshRecent();
  renderActionArea();
  await considerTwoStepOffer();
  if (!asked.isCurrent()) return;
  showScreen("home");
  void scanProjectFolder();
}
