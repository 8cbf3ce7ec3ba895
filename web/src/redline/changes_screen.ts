// The other side's tracked changes, one row per changed paragraph: the
// counsel's view of each, the user's answer (accept, reject or counter), and
// the response written as tracked changes on top of theirs in their own file.
import { openClickedCitation, renderDocumentPane } from "../answer/thread_view";
import { wordFileB64, type Attachment, type AttachmentParagraph, type ChangedParagraph, type DocumentComment } from "../document/attachment";
import type { Party } from "../document/party";
import { counted } from "../shell/counted";
import { deliverExport, revealExport } from "../shell/delivery";
import { byId, scrollIntoSight, setText, setVerbatimText } from "../shell/dom";
import { errorText, isCancellation } from "../shell/errors";
import { html, trustedMarkup, type Markup } from "../shell/markup";
import { platform } from "../shell/platform";
import { showScreen } from "../shell/screens";
import { openView, takeTicket } from "../shell/work_ticket";
import { coverNote } from "../tasks/cover_note";
import type { CoverNoteKind, CoverNoteRequest } from "../tasks/cover_note_prompts";
import { assessChanges, type ChangeRow, type Decision } from "./assessment";
import { displayDiffHtml, paragraphLabel } from "./display_diff";
import { WORD_MIME, createRedlineFile, type FileChange, type RedlineFile } from "./redline_file";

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
}

interface ChangesScreenState extends ChangesScreenInput {
  rows: ChangeRow[];
  generalComments: DocumentComment[];
  assessed: "waiting" | "done" | "failed";
  sent: number | null;
}

const PANE = "ch-doc-pane";
const NO_ORIGINAL = "To answer their changes, open their Word file in Kestrium again — this conversation no longer has the original file.";
const effectWords = () => ({ hurts: html`Hurts your client`, neutral: html`Neutral`, helps: html`Helps your client` });
const decisionWords = () => ({ accept: html`Accept`, reject: html`Reject`, counter: html`Counter` });

let state: ChangesScreenState | null = null;
let response: RedlineFile | null = null;

export function buildChangesState(input: ChangesScreenInput): ChangesScreenState {
  const changedIds = new Set(input.changed.map((change) => change.id));
  return {
    ...input,
    rows: input.changed.map((change) => ({
      id: change.id,
      before: change.before,
      after: change.after,
      comments: input.comments.filter((comment) => comment.paragraph === change.id),
      decision: "accept",
      counter: "",
      touched: false,
    })),
    generalComments: input.comments.filter((comment) => comment.paragraph === null || !changedIds.has(comment.paragraph)),
    assessed: "waiting",
    sent: null,
  };
}

export function answered(rows: readonly ChangeRow[]): number {
  return rows.filter((row) => row.decision !== "accept").length;
}

// Every answer other than accept becomes a tracked change of ours.
export function responseEdits(rows: readonly ChangeRow[]): FileChange[] {
  return rows
    .filter((row) => row.decision !== "accept")
    .map((row) => ({
      id: row.id,
      text: (row.decision === "reject" ? row.before : row.counter || row.after).trim(),
      reason: row.decision === "reject" ? "We can't accept this change." : "Our proposed wording.",
    }));
}

export function changesSummary(current: ChangesScreenState): string {
  const comments = current.rows.reduce((sum, row) => sum + row.comments.length, 0) + current.generalComments.length;
  const commentsPart = comments ? ` and ${counted(comments, "comment")}` : "";
  const from = current.authors.length ? ` from ${current.authors.slice(0, 2).join(" and ")}` : "";
  const status = {
    waiting: "Checking what each one means for your client…",
    failed: "Choose Accept, Reject or Counter for each.",
    done: "Suggestions are filled in — change any you disagree with. The reasons shown here are for you only; they don't go in the file.",
  }[current.assessed];
  return `${counted(current.rows.length, "change")}${commentsPart}${from}. ${status}`;
}

function createLabel(rows: readonly ChangeRow[]): string {
  if (response) return platform.desktop ? "Open response in Word" : "Share my response again";
  const count = answered(rows);
  return count ? `Create my response (${count} answered)` : "Accept all & draft reply email";
}

function noteHtml(comment: DocumentComment): Markup {
  return html`<p class="their-note"><b>${comment.author ? comment.author : html`Comment`}</b>: ${comment.text}</p>`;
}

function effectHtml(row: ChangeRow, assessed: ChangesScreenState["assessed"]): Markup {
  if (row.effect) return html`<span class="${`effect ${row.effect}`}">${effectWords()[row.effect]}</span>`;
  return assessed === "waiting" ? html`<span class="effect wait">Checking…</span>` : html``;
}

function rowHtml(row: ChangeRow, index: number, assessed: ChangesScreenState["assessed"]): Markup {
  const words = decisionWords();
  const decisions = (["accept", "reject", "counter"] as const).map(
    (decision) =>
      html`<button type="button" aria-pressed="${String(row.decision === decision)}" data-decide="${decision}" data-index="${index}">${words[decision]}</button>`,
  );
  return html`<article class="${row.touched ? "theirs touched" : "theirs"}">
    <div class="chg-head"><button type="button" class="cite" data-cite="${row.id}">${paragraphLabel(row.id)}</button>${effectHtml(row, assessed)}</div>
    <p class="diff">${trustedMarkup(displayDiffHtml(row.before, row.after))}</p>
    ${row.why ? html`<p class="why">${row.why}</p>` : []}
    ${row.comments.map(noteHtml)}
    <div class="seg" role="group" aria-label="Your answer to this change">${decisions}</div>
    ${
      row.decision === "counter"
        ? html`<label class="chg-label" for="ch-counter-${index}">Your counter-proposal</label><textarea class="chg-edit" id="ch-counter-${index}" data-index="${index}" rows="6">${
            row.counter || row.after
          }</textarea>`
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
    const current = state;
    list.innerHTML = general.html + state.rows.map((row, index) => rowHtml(row, index, current.assessed).html).join("");
  }
  const create = byId<HTMLButtonElement>("ch-create");
  if (create) create.disabled = false;
  setText("ch-create", createLabel(state.rows));
}

function removePack(): void {
  byId("ch-pack")?.remove();
}

function forgetResponse(): void {
  response = null;
  removePack();
}

async function assess(shown: ChangesScreenState): Promise<void> {
  const account = takeTicket();
  try {
    shown.sent = await assessChanges(shown.name, shown.context, shown.rows);
    shown.assessed = "done";
  } catch (error) {
    if (!account.isCurrent()) return;
    shown.assessed = "failed";
    if (state === shown) setText("ch-error", `Couldn't check the changes: ${errorText(error)} You can still answer them yourself.`);
  } finally {
    if (state === shown && account.isCurrent()) render();
  }
}

// The screen's input from an attached Word file, as its reader listed it.
export function changesInput(attachment: Attachment, client: Party | null, context: string, back: () => void): ChangesScreenInput {
  return {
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
  state = buildChangesState(input);
  forgetResponse();
  setText("ch-error", input.originalB64 ? "" : NO_ORIGINAL);
  renderDocumentPane(
    "changes-screen",
    PANE,
    input.name,
    input.paragraphs,
    input.changed.map((change) => change.id),
  );
  render();
  openView("changes-screen");
  showScreen("changes-screen");
  void assess(state);
}

function responseRequest(current: ChangesScreenState, changes: CoverNoteRequest["changes"]): CoverNoteRequest {
  return { docName: current.name, client: current.client, mode: "response", changes };
}

function draftResponseNote(buttonId: string, kind: CoverNoteKind): void {
  if (!state || !response) return;
  const rows = new Map(state.rows.map((row) => [row.id, row]));
  const request = responseRequest(
    state,
    responseEdits(state.rows).map((edit) => {
      const row = rows.get(edit.id);
      return {
        para: edit.id,
        before: row?.after ?? "",
        after: edit.text,
        reason: row?.why ? `${edit.reason} (for you: ${row.why})` : edit.reason,
      };
    }),
  );
  void coverNote(kind, request, response.url, buttonId);
}

function showPack(): void {
  if (byId("ch-pack") || !response) return;
  const pack = document.createElement("div");
  pack.id = "ch-pack";
  pack.className = "done-panel";
  pack.innerHTML = html`<p class="t">Your response is ready</p>
    <p class="s wrap">Your answers are tracked changes on top of theirs, with a margin note on each.</p>
    ${platform.desktop ? html`<button type="button" class="secondary" id="ch-reveal">Show in folder</button>` : []}
    <button type="button" class="secondary" id="ch-cover">Draft the email to opposing counsel</button>
    <button type="button" class="secondary" id="ch-client">Draft a note to your client</button>`.html;
  byId("ch-list")?.after(pack);
  const file = response;
  pack.querySelector("#ch-reveal")?.addEventListener("click", () => void revealExport(file.url).catch(() => {}));
  pack.querySelector("#ch-cover")?.addEventListener("click", () => draftResponseNote("ch-cover", "counsel"));
  pack.querySelector("#ch-client")?.addEventListener("click", () => draftResponseNote("ch-client", "client"));
  scrollIntoSight(pack);
}

async function draftAcceptAll(current: ChangesScreenState): Promise<void> {
  const request = responseRequest(
    current,
    current.rows.map((row) => ({ para: row.id, before: row.before, after: row.after, reason: "Accepted their proposed revision." })),
  );
  await coverNote("counsel", request, null, "ch-create");
}

async function createResponse(): Promise<void> {
  const current = state;
  if (!current) return;
  const account = takeTicket();
  setText("ch-error", "");
  if (answered(current.rows) === 0) {
    await draftAcceptAll(current);
    if (state === current) render();
    return;
  }
  try {
    if (!response) {
      if (!current.originalB64) throw new Error("Open their Word file in Kestrium again to answer it.");
      const create = byId<HTMLButtonElement>("ch-create");
      if (create) create.disabled = true;
      setText("ch-create", "Creating…");
      const edits = responseEdits(current.rows);
      const file = await createRedlineFile(current.name, current.paragraphs, edits, current.originalB64, "Kestrium response", true);
      if (state !== current || !account.isCurrent()) return;
      // An answer changed while the file was written is not in it: that file
      // is not the user's response, and Create writes it afresh.
      if (JSON.stringify(responseEdits(current.rows)) !== JSON.stringify(edits)) return;
      response = file;
    }
    render();
    await deliverExport(response.url, WORD_MIME, response.name);
    showPack();
  } catch (error) {
    const text = errorText(error);
    if (state !== current || !account.isCurrent()) return;
    if (isCancellation(text)) showPack();
    else setText("ch-error", `Couldn't create the response: ${text}`);
  } finally {
    if (state === current && account.isCurrent()) render();
  }
}

function onListClick(event: Event): void {
  if (!state) return;
  const target = event.target as Element;
  if (openClickedCitation(target, PANE, state.name, state.paragraphs)) return;
  const button = target.closest<HTMLElement>("[data-decide]");
  const row = state.rows[Number(button?.dataset.index)];
  if (!button || !row) return;
  row.decision = button.dataset.decide as Decision;
  row.touched = true;
  if (row.decision === "counter" && !row.counter) row.counter = row.after;
  forgetResponse();
  render();
}

function onCounterInput(event: Event): void {
  const box = event.target as HTMLTextAreaElement;
  const row = state?.rows[Number(box.dataset.index)];
  if (!state || !row || !box.classList.contains("chg-edit")) return;
  row.counter = box.value;
  row.touched = true;
  forgetResponse();
  // Not a whole render, which would take the caret away; only the button
  // that no longer has a file to open.
  setText("ch-create", createLabel(state.rows));
}

export function wireChangesScreen(): void {
  byId("ch-list")?.addEventListener("click", onListClick);
  byId("ch-list")?.addEventListener("input", onCounterInput);
  byId("ch-back")?.addEventListener("click", () => {
    removePack();
    state?.back();
  });
  byId("ch-create")?.addEventListener("click", () => void createResponse());
}
