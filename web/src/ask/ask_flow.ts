// The counsel's main loop: a request becomes a turn of a thread, its answer
// streams in, and the run leaves its receipt, details, report and history.
import { clearCitedParagraph, lastAnswerElement, workingHtml } from "../answer/thread_view";
import type { Attachment } from "../document/attachment";
import { turnSide, type Party } from "../document/party";
import { NO_CHECKLIST, STARTER_VALUE, checklistOfChoice } from "../context/checklist_choice";
import { cleanName } from "../export/export_names";
import { saveMattersHistory } from "../matters/history";
import { historyKept } from "../matters/retention";
import { considerPlaybookOffer } from "../playbooks/core/offer";
import { theirChangeAnswers } from "../playbooks/core/examples";
import { forgetSkip, recordRedline } from "../playbooks/core/observations";
import { forgetPlaybookSkip, recordPlaybookRedline } from "../playbooks/core/playbook_store";
import { matterFor } from "../matters/matter_documents";
import { newThreadId, threads, type ProposedChange, type Thread, type Turn } from "../matters/threads";
import { alwaysStrongest, chooseModel, type RequestKind } from "../models/model_choice";
import { beginRun, newRunId, newRunStats, stopRun } from "../models/run_control";
import { STOPPED } from "../models/stream_reader";
import { changesInput, openChangesScreen } from "../redline/screen/changes_screen";
import { wordOriginal } from "../redline/core/redline_file";
import { openRedlineScreen } from "../redline/screen/redline_screen";
import { checkAnswerCitations } from "../research/screen/answer_citations";
import { byId, setText } from "../shell/dom";
import { errorText } from "../shell/errors";
import { currentScreen, screenTicket, showScreen } from "../shell/screens";
import { takeTicket } from "../shell/work_ticket";
import { considerOffers, considerStyleOffer } from "../style/core/offers";
import { styleKindsOf } from "../style/core/style_kinds";
import type { ProjectAction } from "../project/core/snapshot";
import { markProjectFileWorkedOn } from "../project/core/worked_on";
import { renderCurrentThread, renderThreadShown } from "./answer_view";
import { questionFor, standingContext, standingText } from "./messages";
import { runRequest, type RequestResult } from "./request_runner";
import { ATTACHED_TEXT_LIMIT, attachedCharacters, classify, titleFromText, type RequestOptions } from "./requests";
import type { Mark } from "./run_record";
import { finishTurn } from "./turn_finisher";

export interface AskRequest {
  text: string;
  // The open thread for a follow-up; null starts a new one.
  thread: Thread | null;
  attachment: Attachment | null;
  extras: readonly Attachment[];
  client: Party | null;
  // What a new thread records: the detected type (documents only) and the
  // checklist picker's value.
  docTypeId: string | null;
  checklist: string;
  options: RequestOptions;
}

// How a request ended, for the screen that asked: a message to show, and
// whether the thread it would have joined is gone (the first turn of a new
// thread was stopped or failed). A stopped new thread sends the asker back
// to its own screen; a failure stays on the answer screen, where its error
// is shown. "left" is a run that ended after the user had left the answer
// screen it showed on, or after its account or matters were gone: there is
// nothing to show and nowhere to go.
export type AskOutcome =
  | { kind: "answered" }
  | { kind: "refused"; message: string }
  | { kind: "busy" }
  | { kind: "stopped"; threadGone: boolean }
  | { kind: "failed"; threadGone: boolean; message: string }
  | { kind: "left" };

const LEFT: AskOutcome = { kind: "left" };

const SOMETHING_WENT_WRONG = "Something went wrong. Please try again.";
// One request runs at a time; a press on another thread while it runs is
// told so rather than seeming to do nothing.
export const STILL_ANSWERING = "Kestrium is still working on another request. Try again when it's done.";

function removeTurn(thread: Thread, turn: Turn): void {
  thread.turns = thread.turns.filter((t) => t !== turn);
  if (!thread.turns.length) {
    threads.list = threads.list.filter((t) => t !== thread);
    if (threads.current === thread) threads.current = null;
  }
}

// A request from home on a document that has a matter continues it, with
// the file as attached now (its bytes back for a redline in place) and the
// side, checklist and type as home has them now (no side is a choice too:
// read neutrally), first in the list as a new one would be.
function joinMatter(request: AskRequest): Thread | null {
  const matter = matterFor(threads.list, request.attachment, request.extras);
  if (!matter || !request.attachment) return null;
  matter.attachment = request.attachment;
  matter.extras = [...request.extras];
  Object.assign(matter, checklistOfChoice(request.checklist));
  if (request.attachment.kind !== "text") matter.docTypeId = request.docTypeId;
  matter.client = request.client;
  // The playbook offer counts a document each time work on it starts from
  // home, as it did when that made a new thread.
  delete matter.counted;
  threads.list = [matter, ...threads.list.filter((thread) => thread !== matter)];
  return matter;
}

function openThread(request: AskRequest): Thread {
  if (request.thread) return request.thread;
  const joined = joinMatter(request);
  if (joined) return joined;
  const thread: Thread = {
    id: newThreadId(),
    title: request.attachment ? cleanName(request.attachment.name) : titleFromText(request.text),
    attachment: request.attachment,
    extras: [...request.extras],
    ...checklistOfChoice(request.checklist),
    docTypeId: request.attachment && request.attachment.kind !== "text" ? request.docTypeId : null,
    client: request.client,
    lastOpened: Date.now(),
    turns: [],
  };
  threads.list.unshift(thread);
  return thread;
}

function showWorking(thread: Thread, followUp: boolean): void {
  // The paragraph the last answer's citation pointed at is not this one's.
  clearCitedParagraph("doc-pane");
  renderCurrentThread();
  const after = byId("after");
  // An action pressed under the answer hides with that block while the
  // request runs: the keyboard goes on from the follow-up box, not the page.
  const active = document.activeElement;
  const focusGoes = !active || active === document.body || Boolean(after?.contains(active));
  if (after) after.hidden = true;
  if (followUp && focusGoes) byId("follow")?.focus({ preventScroll: true });
  setText("answer-error", "");
  const answerElement = lastAnswerElement();
  if (answerElement)
    answerElement.innerHTML = workingHtml(thread.attachment ? "Reading the document…" : "Thinking…").html;
  showScreen("answer-screen", !followUp);
  if (followUp) lastAnswerElement()?.closest(".sheet")?.scrollIntoView({ behavior: "smooth" });
}

// What a finished request did to a file from the project folder.
function projectAction(kind: string, options: RequestOptions): ProjectAction {
  if (kind === "redline" || kind === "review") return kind;
  return options.summary ? "summary" : "ask";
}

export async function askCounsel(request: AskRequest): Promise<AskOutcome> {
  if (threads.busy) return { kind: "busy" };
  const { text, options } = request;
  const followUp = request.thread !== null;
  if (!followUp && !text.trim() && !request.attachment)
    return { kind: "refused", message: "Type a request, or add a document first." };
  const kind = classify(text, request.attachment !== null, followUp, options);
  const structuredReview = kind === "review" && !options.task && !options.fromRoutine;
  if (
    request.attachment &&
    attachedCharacters(request.attachment, request.extras) > ATTACHED_TEXT_LIMIT &&
    !structuredReview &&
    kind !== "redline"
  ) {
    return {
      kind: "refused",
      message: "That's too much text for this kind of request. Try a review or a redline of one document.",
    };
  }

  // The matters this run writes into: gone when the account's time here
  // ends or every recent matter is deleted.
  const matters = takeTicket("matters");
  const thread = openThread(request);
  threads.current = thread;
  thread.lastOpened = Date.now();
  const choice = chooseModel({
    kind: kind as RequestKind,
    text,
    hasDocument: thread.attachment !== null,
    pastedText: thread.attachment?.kind === "text",
    bestQuality: options.bestQuality ?? alwaysStrongest(),
  });

  threads.busy = true;
  const runId = newRunId();
  beginRun(runId);
  const stats = newRunStats();
  // A review or a redline of a document says on its answer whom it read for:
  // the side of this moment, which a later change on the thread does not rewrite.
  const readsForASide =
    thread.attachment !== null &&
    thread.attachment.kind !== "text" &&
    (structuredReview || (kind === "redline" && !options.task));
  const turn: Turn = {
    question: questionFor(text, kind, options),
    answer: "",
    details: "",
    choice,
    kind,
    ...(readsForASide ? { side: thread.client ? { ...thread.client } : null } : {}),
  };
  thread.turns.push(turn);
  showWorking(thread, followUp);
  // The answer screen as this run shows it: leaving it leaves the run's end
  // nothing to show and nowhere to take the user.
  const shown = screenTicket();
  const open = () => matters.isCurrent() && threads.current === thread;

  const started = performance.now();
  const startedAt = new Date().toISOString();
  const marks: Mark[] = [
    { at: 0, text: structuredReview ? "Review started" : kind === "redline" ? "Redline started" : "Request started" },
  ];
  const onVisibility = () =>
    marks.push({ at: performance.now() - started, text: document.hidden ? "Left Kestrium" : "Came back to Kestrium" });
  document.addEventListener("visibilitychange", onVisibility);

  let result: RequestResult;
  try {
    result = await runRequest({
      thread,
      turn,
      text,
      followUp,
      options,
      structuredReview,
      standing: standingContext(thread),
      model: choice.model,
      runId,
      stats,
      marks,
      started,
      shown: open,
    });
  } catch (error) {
    result = {
      outcome: "failed",
      answer: "",
      error: errorText(error) || SOMETHING_WENT_WRONG,
      receipt: null,
      route: null,
    };
  }
  const finished = result.outcome === "finished";
  marks.push({ at: performance.now() - started, text: finished ? "Answer ready" : "Stopped with an error" });
  document.removeEventListener("visibilitychange", onVisibility);
  threads.busy = false;
  stopRun();

  // Matters that are gone take nothing more: no turn, report, run history
  // or save.
  if (!matters.isCurrent()) return LEFT;
  // A user who walked away and came back to this thread, still being
  // written, sees it end as if they had never left: not a dead working row,
  // nor findings a failure withdrew.
  const ends = shown.isCurrent() || (open() && currentScreen() === "answer-screen");
  if (result.error === STOPPED) {
    removeTurn(thread, turn);
    if (!ends) return LEFT;
    if (threads.current) renderCurrentThread();
    return { kind: "stopped", threadGone: !thread.turns.length };
  }
  finishTurn({
    thread,
    turn,
    kind,
    options,
    structuredReview,
    choice,
    runId,
    stats,
    marks,
    startedAt,
    totalMs: performance.now() - started,
    result,
  });
  if (!finished) {
    removeTurn(thread, turn);
    if (!ends) return LEFT;
    renderThreadShown(thread);
    return { kind: "failed", threadGone: !thread.turns.length, message: result.error || SOMETHING_WENT_WRONG };
  }
  markProjectFileWorkedOn(thread.attachment, projectAction(kind, options), thread.docTypeId, historyKept());
  considerPlaybookOffer(thread, options.task ? "ask" : kind, threads.list, historyKept());
  considerOffers(thread, turn.question, options.task ? "ask" : kind, historyKept());
  // The thread outlives a walk to another screen: its answer is kept and
  // shown whenever it is open, but only the screen that asked moves on.
  if (threads.current === thread) renderCurrentThread();
  void saveMattersHistory();
  void checkAnswerCitations(thread, turn, { automatic: true, rerender: renderCurrentThread });
  if (!shown.isCurrent()) return LEFT;
  if (turn.changes?.length || turn.leftAlone?.length) openThreadRedline(thread, turn);
  return { kind: "answered" };
}

// A follow-up in the open thread; its errors show on the answer screen.
export async function askFollowUp(text: string, options: RequestOptions = {}): Promise<void> {
  const thread = threads.current;
  if (!thread) return;
  const outcome = await askCounsel({
    text,
    thread,
    attachment: thread.attachment,
    extras: thread.extras,
    client: thread.client,
    docTypeId: thread.docTypeId,
    checklist: thread.playbookId ?? (thread.useStarter ? STARTER_VALUE : NO_CHECKLIST),
    options,
  });
  if (outcome.kind === "answered") {
    const box = byId<HTMLTextAreaElement>("follow");
    if (box) box.value = "";
  } else if (outcome.kind === "refused" || outcome.kind === "failed") {
    setText("answer-error", outcome.message);
  } else if (outcome.kind === "busy") {
    setText("answer-error", STILL_ANSWERING);
  }
}

function backToThread(): void {
  renderCurrentThread();
  showScreen("answer-screen");
}

function topicsOf(changes: readonly ProposedChange[]): string[] {
  return changes.flatMap((change) => (change.topic ? [change.topic] : []));
}

export function openThreadRedline(thread: Thread, turn: Turn): void {
  const addAnyway = thread.playbookId !== null || thread.docTypeId !== null;
  // The edits were proposed for the side of their moment; a side chosen on
  // the thread since does not rewrite whom they were read for.
  const side = turnSide(turn, thread.client);
  openRedlineScreen({
    name: thread.title,
    paragraphs: thread.attachment?.paragraphs ?? [],
    changes: turn.changes ?? [],
    leftAlone: turn.leftAlone ?? [],
    original: wordOriginal(thread.attachment),
    client: side,
    context: standingText(standingContext(thread)),
    back: backToThread,
    onChanged: () => void saveMattersHistory(),
    // The first file made on this opening: what was kept and dropped teaches
    // the topics later redlines leave alone, and how the user reworded the
    // kept changes teaches their writing style.
    // A proposal's kept and dropped topics are counted once, however often
    // its screen is reopened; each opening's edits still show the style.
    onCreated: (kept, dropped) => {
      markProjectFileWorkedOn(thread.attachment, "redline", thread.docTypeId, historyKept());
      const first = !turn.redlineMade;
      turn.redlineMade = true;
      recordRedline(
        first ? thread.docTypeId : null,
        kept,
        dropped,
        historyKept(),
        styleKindsOf(kept),
        side?.role ?? null,
      );
      if (first && thread.playbookId)
        recordPlaybookRedline(thread.playbookId, topicsOf(dropped), topicsOf(kept), historyKept());
      if (first) void saveMattersHistory();
      considerStyleOffer(thread.id, historyKept());
    },
    ...(addAnyway
      ? {
          onAddAnyway: (topic: string) => {
            if (thread.playbookId) forgetPlaybookSkip(thread.playbookId, topic, historyKept());
            forgetSkip(thread.docTypeId, topic, historyKept());
            showScreen("answer-screen");
            void askFollowUp(`Add the change I usually skip: ${topic}.`, { redline: true, onlyTopic: topic });
          },
        }
      : {}),
  });
}

export function openThreadChanges(thread: Thread): void {
  const attachment = thread.attachment;
  if (!attachment) return;
  openChangesScreen(
    changesInput(attachment, thread.client, standingText(standingContext(thread)), backToThread, (rows) => {
      markProjectFileWorkedOn(attachment, "redline", thread.docTypeId, historyKept());
      thread.answers = theirChangeAnswers(rows);
      void saveMattersHistory();
    }),
  );
}
