// The answer screen's thread: each request as a bubble, each answer as a
// sheet with citation buttons, reviews with ticks, the receipt line, and the
// document beside it on wide desktop windows.
import { receiptLine, receiptRows } from "./receipt_text";
import { runningAnswerBody } from "./running_answer";
import { threadCostText } from "../models/cost_text";
import { MARK_LABELS, SEVERITY_LABELS, type ParsedReview } from "../review/review_parser";
import type { LiveView } from "../review/review_stream";
import type { Thread, Turn } from "../matters/threads";
import { renderInlineMarkdown, renderMarkdown } from "./answer_markdown";
import type { AttachmentParagraph } from "../document/attachment";
import { answerSideText, recordedSide } from "../document/party";
import { documentRefs } from "../shell/clause_refs";
import {
  displayedRef,
  fullLabel,
  namesOf,
  NO_NAMES,
  paragraphMark,
  withCitations,
  type ParagraphNames,
} from "./citations";
import { copyText } from "../shell/delivery";
import { byId, scrollIntoSight } from "../shell/dom";
import { documentIcon, lockIcon } from "../shell/icons";
import { html, trustedMarkup, type Markup } from "../shell/markup";
import { platform } from "../shell/platform";
import { screenTicket } from "../shell/screens";
import type { WorkTicket } from "../shell/work_ticket";
import { openSheet } from "../shell/sheet";

const PANE = "doc-pane";
// Each pane's last drawing: its key, and the paragraphs it was drawn from
// (held weakly: another document of the same name and length is drawn anew).
const paneKeys = new Map<string, { key: string; from: WeakRef<readonly AttachmentParagraph[]> }>();
// A paragraph marked as cited belongs to the screen's opening it was clicked
// on: a pane kept for the next request or screen must not point at it.
const citedOn = new Map<string, WorkTicket>();

export function clearCitedParagraph(paneId: string): void {
  citedOn.delete(paneId);
  for (const cited of byId(paneId)?.querySelectorAll(".doc-p.cited") ?? []) cited.classList.remove("cited");
}

function trimFinalBracket(detail: string): string {
  return detail.replace(/\]\.$/, "]");
}

// Sanitised answer text, safe to insert as it is.
function markdown(text: string, names: ParagraphNames): Markup {
  return trustedMarkup(renderMarkdown(text, names));
}

function inlineMarkdown(text: string, names: ParagraphNames): Markup {
  return trustedMarkup(renderInlineMarkdown(text, names));
}

// `turnIndex` null: a review still arriving, whose ticks and copy button
// wait for the whole review (it is read again then, and its ticks with it).
function reviewHtml(review: ParsedReview, turnIndex: number | null, builtIn: boolean, names: ParagraphNames): Markup {
  const parts: Markup[] = [];
  if (review.intro) parts.push(markdown(review.intro, names));
  for (const severity of ["must", "should", "note"] as const) {
    const issues = review.issues.map((issue, i) => ({ issue, i })).filter(({ issue }) => issue.severity === severity);
    if (!issues.length) continue;
    parts.push(
      html`<div class="rv-group ${severity}">${SEVERITY_LABELS[severity]} <span class="count">${issues.length}</span></div>`,
    );
    for (const { issue, i } of issues) {
      parts.push(
        html`<div class="issue"><button type="button" class="tick" role="checkbox" aria-checked="${String(issue.checked)}" aria-label="Include in the redline: ${issue.title}" ${
          turnIndex === null ? html`disabled` : html`data-tick="${turnIndex}:${i}"`
        }></button><div><div class="issue-title">${issue.title}</div><div class="issue-detail">${inlineMarkdown(trimFinalBracket(issue.detail), names)}</div></div></div>`,
      );
    }
  }
  if (review.playbook.length) {
    parts.push(html`<div class="rv-group">${builtIn ? "Against standard checklist" : "Against your playbook"}</div>`);
    const words = builtIn
      ? { match: "match", fallback: "acceptable fallback", off: "departs from checklist" }
      : { match: "match", fallback: "within your fallback", off: "off your playbook" };
    const score = (["match", "fallback", "off"] as const)
      .map((mark) => [mark, review.playbook.filter((row) => row.mark === mark).length] as const)
      .filter(([, count]) => count)
      .map(([mark, count], i) => html`${i ? " · " : ""}<b>${count}</b> ${words[mark]}`);
    parts.push(html`<p class="score">${score}</p>`);
    const symbols = { match: "✓", fallback: "~", off: "✕" };
    for (const row of review.playbook) {
      parts.push(
        html`<div class="pb-row"><span class="pb-mark ${row.mark}">${symbols[row.mark]}</span> <span class="pb-word ${row.mark}">${MARK_LABELS[row.mark]}</span> <b>${row.topic}</b> ${inlineMarkdown(trimFinalBracket(row.detail), names)}</div>`,
      );
    }
  }
  if (review.questions.length) {
    parts.push(html`<div class="rv-group">Questions for your client</div>`);
    parts.push(html`<ol>${review.questions.map((q) => html`<li>${inlineMarkdown(q, names)}</li>`)}</ol>`);
    if (turnIndex !== null)
      parts.push(html`<button type="button" class="quiet" data-copyq="${turnIndex}">Copy the questions</button>`);
  }
  if (review.rest) parts.push(html`<div class="review-rest">${markdown(review.rest, names)}</div>`);
  return html`${parts}`;
}

// What a review still being written has found so far. A review in parts
// says how much of the document that covers.
export function liveReviewHtml(view: LiveView, builtIn: boolean, names = NO_NAMES): Markup {
  const { review } = view;
  const found = review.issues.length + review.playbook.length + review.questions.length;
  const note =
    view.parts > 1 && view.landed > 0
      ? found
        ? html`<p class="fine live-note">Found so far in ${view.landed} of ${view.parts} parts of the document. They are combined into one review when every part is back.</p>`
        : html`<p class="fine live-note">Nothing found yet in ${view.landed} of ${view.parts} parts of the document.</p>`
      : [];
  return html`<div class="live-review">${note}${reviewHtml(view.review, null, builtIn, names)}</div>`;
}

// `names`: the clause references of the thread's documents (`threadNames`).
export function answerBodyHtml(turn: Turn, turnIndex: number, builtIn = false, names = NO_NAMES): Markup {
  if (turn.review) return reviewHtml(turn.review, turnIndex, builtIn, names);
  return turn.answer ? markdown(turn.answer, names) : html``;
}

export function threadNames(thread: Thread): ParagraphNames {
  return namesOf(thread.attachment, thread.extras);
}

export function workingHtml(status: string): Markup {
  return html`<div class="working"><span class="spinner"></span><span class="status" role="status" aria-live="polite">${status}</span><button type="button" class="stop-btn" data-stop-run>Stop</button></div>`;
}

// Whom a finished review or redline read the document for. A matter saved
// before sides were recorded, or a damaged one, says nothing.
function sideRead(turn: Turn): Markup {
  const party = recordedSide(turn);
  if (!turn.answer || party === undefined) return html``;
  return html`<p class="side-read${party ? "" : " neutral"}">${answerSideText(party)}</p>`;
}

function turnHtml(thread: Thread, turn: Turn, index: number, names: ParagraphNames): Markup {
  const doc =
    index === 0 && thread.attachment ? html`<span class="doc">${documentIcon} ${thread.attachment.name}</span>` : [];
  const receipt =
    turn.answer && turn.receipt
      ? html`<button type="button" class="receipt" data-receipt="${index}">${lockIcon} ${receiptLine(turn.receipt)}</button>`
      : [];
  return html`<div class="ask">${doc}${turn.question}</div><article class="sheet"><div class="byline"><span class="mark-badge">K</span> Kestrium</div>${sideRead(turn)}<div class="answer">${
    runningAnswerBody(turn) ?? answerBodyHtml(turn, index, thread.useStarter && !thread.playbookId, names)
  }</div>${receipt}</article>`;
}

// The last answer element, where a running request paints.
export function lastAnswerElement(): HTMLElement | null {
  const answers = byId("thread")?.querySelectorAll<HTMLElement>(".answer");
  return answers?.length ? (answers[answers.length - 1] as HTMLElement) : null;
}

function changedIds(thread: Thread): string[] {
  return (thread.attachment?.changed ?? []).map((change) => change.id);
}

export function renderDocumentPane(
  screenId: string,
  paneId: string,
  name: string,
  paragraphs: readonly AttachmentParagraph[],
  changed: readonly string[],
): void {
  const pane = byId(paneId);
  const screen = byId(screenId);
  const visible = platform.desktop && paragraphs.length > 0;
  if (pane) pane.hidden = !visible;
  screen?.classList.toggle("with-doc", visible);
  if (!pane || !visible) {
    paneKeys.delete(paneId);
    return;
  }
  if (!citedOn.get(paneId)?.isCurrent()) clearCitedParagraph(paneId);
  const key = `${name}|${paragraphs.length}|${changed.join(",")}`;
  // A pane emptied since (its account's time ended) is drawn again.
  const last = paneKeys.get(paneId);
  if (last?.key === key && last.from.deref() === paragraphs && pane.firstElementChild) return;
  paneKeys.set(paneId, { key, from: new WeakRef(paragraphs) });
  const refs = documentRefs(paragraphs);
  const changedSet = new Set(changed);
  const note =
    changed.length === 0
      ? "Read on this computer. Click a ¶ on the right to find it here."
      : changed.length === 1
        ? "Read on this computer. The paragraph marked ✎ has changes."
        : `Read on this computer. The ${changed.length} paragraphs marked ✎ have changes.`;
  const rows = paragraphs.map((p) => {
    const isChanged = changedSet.has(p.id);
    return html`<p class="doc-p${isChanged ? " changed" : ""}" id="${paneId}-p-${p.id}"><span class="n">${marginLabel(p.id, refs)}${isChanged ? html` <span title="Changed">✎</span>` : []}</span><span class="t">${p.text}</span></p>`;
  });
  pane.innerHTML =
    html`<div class="doc-sheet"><div class="doc-head"><div class="doc-name">${name}</div><div class="doc-note fine">${note}</div></div><div class="doc-body">${rows}</div></div>`.html;
}

// The margin beside a paragraph: its clause (without the word "Section",
// which its own text shows, and "Article" cut to fit) over its ¶, or the ¶
// alone.
function marginLabel(id: string, refs: ReadonlyMap<string, string>): Markup {
  const ref = refs.get(id);
  if (!ref) return html`${paragraphMark(id)}`;
  return html`<span class="ref">${ref.replace(/^(?:Section|Clause|§) /, "").replace(/^Article /, "Art. ")}</span> <span class="para">${paragraphMark(id)}</span>`;
}

// A card's label on the redline and changes screens: the clause with its ¶
// beside it ("3.2(b) ¶17"), or the ¶ alone, then the topic.
export function cardLabel(id: string, paragraphs: readonly AttachmentParagraph[], topic?: string): Markup {
  const ref = clauseOf(id, paragraphs);
  const mark = paragraphMark(id).replace(/\u00a0/g, " ");
  const name = ref ? html`${ref} <span class="para">${mark}</span>` : html`${mark}`;
  return topic ? html`${name} · ${topic}` : name;
}

// The clause a cover note names a change by ("8.1(a)", "§ 3"); undefined
// for an unnumbered paragraph.
export function clauseOf(id: string, paragraphs: readonly AttachmentParagraph[]): string | undefined {
  const ref = documentRefs(paragraphs).get(id);
  return ref ? displayedRef(ref) : undefined;
}

// Scrolls the pane to a cited paragraph; false when the pane cannot show it.
export function scrollPaneTo(paneId: string, id: string): boolean {
  if (/^d\d+-/.test(id)) return false;
  const pane = byId(paneId);
  // Below 900 pixels the pane is laid out of sight (the two-pane rule).
  const wide = window.matchMedia?.("(min-width: 900px)").matches ?? true;
  if (!pane || pane.hidden || !wide || pane.offsetParent === null || getComputedStyle(pane).display === "none")
    return false;
  const target = document.getElementById(`${paneId}-p-${id}`);
  if (!target) return false;
  clearCitedParagraph(paneId);
  target.classList.add("cited");
  citedOn.set(paneId, screenTicket());
  scrollIntoSight(target, "center");
  return true;
}

// `text` null: the paragraph is not there to show. When the document is
// (`documentHere`), the counsel cited a paragraph it does not have, which is
// the counsel's mistake and said so; otherwise the document has gone.
export function openParagraphSheet(
  label: string,
  documentName: string,
  text: string | null,
  documentHere = false,
): void {
  const missing = documentHere
    ? html`Kestrium cited ${label}, which this document doesn't have.`
    : html`That paragraph isn't in this conversation's document any more.`;
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">${label}</h2><p class="sheet-sub">${documentName}</p><div class="para-text">${
      text ?? missing
    }</div>`,
  );
}

// A cited paragraph found in the document beside the answer, or else shown
// in a sheet of its own.
export function showCitationIn(
  paneId: string,
  documentName: string,
  paragraphs: readonly AttachmentParagraph[],
  id: string,
): void {
  if (scrollPaneTo(paneId, id)) return;
  const paragraph = paragraphs.find((p) => p.id === id);
  const names = { main: documentRefs(paragraphs), extras: [] };
  openParagraphSheet(fullLabel(id, names), documentName, paragraph?.text ?? null, paragraphs.length > 0);
}

// Opens the paragraph a clicked citation button names; false when the click
// was not on one.
export function openClickedCitation(
  target: Element,
  paneId: string,
  documentName: string,
  paragraphs: readonly AttachmentParagraph[],
): boolean {
  const id = target.closest("[data-cite]")?.getAttribute("data-cite");
  if (!id) return false;
  showCitationIn(paneId, documentName, paragraphs, id);
  return true;
}

export function showCitation(thread: Thread, id: string): void {
  const prefix = id.match(/^d(\d+)-(.+)$/);
  if (!prefix) {
    showCitationIn(PANE, thread.attachment?.name ?? "This conversation", thread.attachment?.paragraphs ?? [], id);
    return;
  }
  // Further documents have no pane: their paragraphs show in the sheet.
  const extra = thread.extras[Number(prefix[1]) - 2];
  const paragraph = extra?.paragraphs.find((p) => p.id === prefix[2]);
  openParagraphSheet(
    fullLabel(id, threadNames(thread)),
    extra?.name ?? "This conversation",
    paragraph?.text ?? null,
    Boolean(extra?.paragraphs.length),
  );
}

let paneThreadId: number | null = null;

export function renderThread(thread: Thread, afterArea: () => void): void {
  const title = byId("top-title");
  if (title) title.textContent = thread.title;
  const list = byId("thread");
  const names = threadNames(thread);
  if (list) {
    const total = threadCostText(thread.turns);
    list.innerHTML = html`${thread.turns.map((turn, i) => turnHtml(thread, turn, i, names))}${
      total ? html`<p class="thread-cost" id="thread-cost">${total}</p>` : []
    }`.html;
  }
  const doc = thread.attachment;
  renderDocumentPane("answer-screen", PANE, doc?.name ?? "", doc?.paragraphs ?? [], changedIds(thread));
  // Another matter starts at the top of its document, even when it is the
  // same document the previous one was read at.
  if (paneThreadId !== thread.id) {
    paneThreadId = thread.id;
    const pane = byId(PANE);
    if (pane) pane.scrollTop = 0;
  }
  afterArea();
}

export function questionsText(review: ParsedReview): string {
  return review.questions
    .map((q, i) => `${i + 1}. ${withCitations(q.replace(/\*\*/g, ""), () => "").trim()}`)
    .join("\n");
}

export interface ThreadActions {
  current(): Thread | null;
  stop(): void;
  ticked(): void;
  historyKept(): boolean;
}

export function wireThreadClicks(actions: ThreadActions): void {
  byId("thread")?.addEventListener("click", (event) => {
    const target = event.target as Element;
    const thread = actions.current();
    if (target.closest("[data-stop-run]")) {
      actions.stop();
      return;
    }
    if (!thread) return;
    const cite = target.closest("[data-cite]")?.getAttribute("data-cite");
    if (cite) {
      showCitation(thread, cite);
      return;
    }
    const tick = target.closest("[data-tick]");
    if (tick) {
      const [turnIndex, issueIndex] = (tick.getAttribute("data-tick") ?? "").split(":").map(Number);
      const issue = thread.turns[turnIndex as number]?.review?.issues[issueIndex as number];
      if (issue) {
        issue.checked = !issue.checked;
        tick.setAttribute("aria-checked", String(issue.checked));
        actions.ticked();
      }
      return;
    }
    const copy = target.closest("[data-copyq]");
    if (copy) {
      const review = thread.turns[Number(copy.getAttribute("data-copyq"))]?.review;
      if (review) {
        copyText(questionsText(review)).then(
          () => (copy.textContent = "Copied"),
          () => (copy.textContent = "Couldn't copy"),
        );
      }
      return;
    }
    const receiptButton = target.closest("[data-receipt]");
    if (receiptButton) {
      const turn = thread.turns[Number(receiptButton.getAttribute("data-receipt"))];
      const receipt = turn?.receipt;
      if (!receipt) return;
      const rows = receiptRows(receipt, actions.historyKept(), turn.cost);
      openSheet(
        html`<h2 class="sheet-title" id="sheet-title">What left your iPhone</h2><div class="list">${rows.map(
          ([label, value]) =>
            html`<div class="row no-ico"><span><span class="t">${label}</span><span class="s wrap">${value}</span></span></div>`,
        )}</div>`,
      );
    }
  });
}
