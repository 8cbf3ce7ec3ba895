// The counsel's main loop: a request becomes a turn of a thread, its answer
// streams in, and the run leaves its receipt, details, report and history.
import { callFunction } from "../account/service";
import { invoke } from "../platform/bridge";
import { buildInfo } from "../shell/build_info";
import { byId, setText } from "../shell/dom";
import { errorText } from "../shell/errors";
import { cleanName } from "../shell/export_names";
import { dropAttachment } from "../shell/home";
import { home } from "../shell/home_state";
import { hooks } from "../shell/hooks";
import { showScreen } from "../shell/screens";
import { answerBodyHtml, lastAnswerElement, renderThread, workingHtml } from "../shell/thread_view";
import { REVIEW_HEADINGS_INSTRUCTION, reviewDocument } from "./chunked_review";
import { makeCompletionContext, type Feature } from "./completion_context";
import type { ChatMessage } from "./completion_types";
import { sumReceipts, type Receipt } from "./costs";
import { meteredCompletion } from "./metered_completion";
import { alwaysStrongest, chooseModel, type RequestKind } from "./model_choice";
import { DOCUMENT_READ, SYSTEM_PROMPT, packDocuments } from "./prompts";
import { parseReview } from "./review_parser";
import { beginRun, newRunId, newRunStats, stopRun } from "./run_control";
import { detailsText, recordRunHistory, type Mark } from "./run_record";
import { STOPPED } from "./stream_reader";
import {
  ATTACHED_TEXT_LIMIT,
  attachedCharacters,
  classify,
  newThreadId,
  threads,
  titleFromText,
  type DataReceipt,
  type RequestOptions,
  type Thread,
  type Turn,
} from "./threads";

// What later parts supply: the standing context texts (party and state,
// checklist, writing style) and the redline proposal. Until they exist the
// texts are empty and a redline is refused with a plain message.
export const counselParts = {
  partyAndState: (_thread: Thread) => "",
  checklist: (_thread: Thread) => "",
  writingStyle: () => "",
  proposeRedline: async (_thread: Thread, _instruction: string): Promise<{ answer: string; receipt: Receipt | null }> => {
    throw new Error("Redlines are not available in this build yet.");
  },
};

interface RoadResult {
  outcome: "finished" | "blocked" | "failed";
  answer: string;
  error: string | null;
  receipt: Receipt | null;
  review?: Turn["review"];
}

let afterArea: () => void = () => {};

export function setAfterArea(render: () => void): void {
  afterArea = render;
}

export function renderCurrentThread(): void {
  if (threads.current) renderThread(threads.current, afterArea);
}

function setWorkingStatus(text: string): void {
  const status = lastAnswerElement()?.querySelector(".working .status");
  if (status) status.textContent = text;
}

function questionFor(text: string, kind: string, options: RequestOptions): string {
  const typed = text.trim();
  if (typed) return typed;
  if (options.task) return options.task.label;
  if (kind === "redline") return options.fromReview ? "Redline the issues I checked." : "Redline this document.";
  return "Review this document.";
}

async function ownKeyProvider(): Promise<DataReceipt["via"]> {
  try {
    const status = await invoke<{ provider: "vercel" | "digitalocean" | null; has_key: boolean }>("get_own_key_status");
    return status.has_key && status.provider ? status.provider : "service";
  } catch {
    return "service";
  }
}

async function reviewRoad(thread: Thread, text: string, model: string, runId: string, stats: ReturnType<typeof newRunStats>): Promise<RoadResult> {
  const context = await makeCompletionContext(model, "review", runId, stats, 8000);
  const instruction = `${text.trim()}${counselParts.partyAndState(thread)}${counselParts.checklist(thread)}\n\n${REVIEW_HEADINGS_INSTRUCTION}`;
  const attachment = thread.attachment;
  const result = await reviewDocument(context, attachment?.paragraphs ?? [], attachment?.name ?? "", instruction, setWorkingStatus);
  if (result.status === "blocked") return { outcome: "blocked", answer: "", error: result.reason, receipt: null };
  return { outcome: "finished", answer: result.text, error: null, receipt: result.receipt, review: parseReview(result.text) };
}

async function askRoad(
  thread: Thread,
  turn: Turn,
  text: string,
  followUp: boolean,
  options: RequestOptions,
  model: string,
  runId: string,
  stats: ReturnType<typeof newRunStats>,
  marks: Mark[],
  started: number,
): Promise<RoadResult> {
  const feature = (turn.kind === "draft" ? "draft" : turn.kind === "followup" ? "followup" : "ask") as Feature;
  const context = await makeCompletionContext(model, feature, runId, stats, turn.kind === "draft" ? 8000 : 6000);
  const messages: ChatMessage[] = [{ role: "system", content: SYSTEM_PROMPT }];
  if (thread.attachment) {
    messages.push({ role: "user", content: packDocuments(thread.attachment, thread.extras) + counselParts.checklist(thread) });
    messages.push({ role: "assistant", content: DOCUMENT_READ });
  }
  for (const earlier of thread.turns.slice(0, -1)) {
    messages.push({ role: "user", content: earlier.q }, { role: "assistant", content: earlier.a });
  }
  let last = options.task
    ? `${options.task.instruction}${text.trim() ? `\n\n${options.task.id === "form" ? "The new deal" : "Also"}: ${text.trim()}` : ""}`
    : text.trim() || "Review this.";
  if (!(followUp && !options.task)) last += counselParts.partyAndState(thread);
  last += counselParts.writingStyle();
  messages.push({ role: "user", content: last });

  let answer = "";
  let frame: number | null = null;
  const repaint = () => {
    frame = null;
    const element = lastAnswerElement();
    if (element && threads.busy) element.innerHTML = `${answerBodyHtml({ ...turn, a: answer }, thread.turns.length - 1)}${workingHtml("Writing…")}`;
  };
  context.onEvent = (event) => {
    if (event.type !== "delta") return;
    if (!answer) marks.push({ at: performance.now() - started, text: "First text arrived" });
    answer += event.text;
    frame ??= requestAnimationFrame(repaint);
  };
  const result = await meteredCompletion(context, messages);
  if (frame !== null) cancelAnimationFrame(frame);
  if (result.status === "blocked") return { outcome: "blocked", answer: "", error: result.reason, receipt: null };
  return { outcome: "finished", answer, error: null, receipt: sumReceipts([result.receipt]) };
}

function removeTurn(thread: Thread, turn: Turn): void {
  thread.turns = thread.turns.filter((t) => t !== turn);
  if (!thread.turns.length) {
    threads.list = threads.list.filter((t) => t !== thread);
    if (threads.current === thread) threads.current = null;
  }
}

export async function askCounsel(text: string, followUp: boolean, options: RequestOptions = {}): Promise<void> {
  if (threads.busy) return;
  const inPlay = followUp ? (threads.current?.attachment ?? null) : home.attachment;
  if (!followUp && !text.trim() && !inPlay) {
    setText("home-error", "Type a request, or add a document first.");
    return;
  }
  const kind = classify(text, inPlay !== null, followUp, options);
  const structuredReview = kind === "review" && !options.task && !options.fromRoutine;
  const extras = followUp ? (threads.current?.extras ?? []) : home.extras;
  if (inPlay && attachedCharacters(inPlay, extras) > ATTACHED_TEXT_LIMIT && !structuredReview && kind !== "redline") {
    setText(followUp ? "answer-error" : "home-error", "That's too much text for this kind of request. Try a review or a redline of one document.");
    return;
  }

  let thread = threads.current;
  if (!followUp || !thread) {
    thread = {
      id: newThreadId(),
      title: home.attachment ? cleanName(home.attachment.name) : titleFromText(text),
      attachment: home.attachment,
      extras: [...home.extras],
      playbookId: null,
      useStarter: false,
      docTypeId: null,
      client: home.client,
      lastOpened: Date.now(),
      turns: [],
    };
    threads.list.unshift(thread);
    threads.current = thread;
  }
  thread.lastOpened = Date.now();
  const choice = chooseModel({
    kind: kind as RequestKind,
    text,
    hasDocument: thread.attachment !== null,
    pastedText: thread.attachment?.kind === "text",
    bestQuality: options.bestQuality ?? alwaysStrongest(),
  });

  threads.busy = true;
  beginRun();
  const runId = newRunId();
  const stats = newRunStats();
  const turn: Turn = { q: questionFor(text, kind, options), a: "", details: "", choice, kind };
  thread.turns.push(turn);
  renderCurrentThread();
  const after = byId("after");
  if (after) after.hidden = true;
  setText("answer-error", "");
  const answerElement = lastAnswerElement();
  if (answerElement) answerElement.innerHTML = workingHtml(thread.attachment ? "Reading the document…" : "Thinking…");
  showScreen("answer-screen", !followUp);
  if (followUp) lastAnswerElement()?.closest(".sheet")?.scrollIntoView({ behavior: "smooth" });

  const started = performance.now();
  const startedAt = new Date().toISOString();
  const marks: Mark[] = [{ at: 0, text: structuredReview ? "Review started" : kind === "redline" ? "Redline started" : "Request started" }];
  const onVisibility = () => marks.push({ at: performance.now() - started, text: document.hidden ? "Left Kestrium" : "Came back to Kestrium" });
  document.addEventListener("visibilitychange", onVisibility);

  let result: RoadResult;
  try {
    if (kind === "redline") {
      const proposal = await counselParts.proposeRedline(thread, text);
      result = { outcome: "finished", answer: proposal.answer, error: null, receipt: proposal.receipt };
    } else if (structuredReview) {
      result = await reviewRoad(thread, text, choice.model, runId, stats);
    } else {
      result = await askRoad(thread, turn, text, followUp, options, choice.model, runId, stats, marks, started);
    }
  } catch (error) {
    result = { outcome: "failed", answer: "", error: errorText(error) || "Something went wrong. Please try again.", receipt: null };
  }
  const finished = result.outcome === "finished";
  marks.push({ at: performance.now() - started, text: finished ? "Answer ready" : "Stopped with an error" });
  document.removeEventListener("visibilitychange", onVisibility);
  threads.busy = false;
  stopRun();

  if (result.error === STOPPED) {
    removeTurn(thread, turn);
    if (!thread.turns.length) {
      setText("home-status", "Stopped.");
      await hooks.showHome();
    } else {
      renderCurrentThread();
    }
    return;
  }

  const docsInPlay = structuredReview || kind === "redline" ? [thread.attachment] : [thread.attachment, ...thread.extras];
  const receipt: DataReceipt = {
    at: Date.now(),
    via: await ownKeyProvider(),
    docs: docsInPlay
      .filter((doc): doc is NonNullable<typeof doc> => doc !== null)
      .map((doc) => ({ name: doc.name, pages: doc.pages, paragraphs: doc.paragraphs.length, chars: doc.chars })),
  };
  const totalMs = performance.now() - started;
  const leftApp = marks.some((mark) => mark.text === "Left Kestrium");
  turn.details = detailsText({
    finished,
    marks,
    kind: options.task ? `task:${options.task.id}` : kind,
    playbookName: null,
    clientSet: thread.client !== null,
    document: thread.attachment
      ? { kind: thread.attachment.kind, pages: thread.attachment.pages, paragraphs: thread.attachment.paragraphs.length, chars: thread.attachment.chars }
      : null,
    choice,
    stats,
    totalMs,
    receipt: result.receipt,
    error: result.error,
  });
  const details = byId("measure");
  if (details) details.textContent = turn.details;
  if (stats.calls > 0) {
    void callFunction("report-run", {
      run_id: runId,
      kind: options.task ? options.task.kind : kind,
      outcome: result.outcome,
      seconds: Math.round(totalMs / 1000),
      calls: stats.calls,
      left_app: leftApp,
      app_build: buildInfo.buildStamp,
    }).catch(() => {});
  }
  recordRunHistory({
    when: startedAt,
    kind,
    pages: thread.attachment?.pages ?? null,
    paragraphs: thread.attachment?.paragraphs.length ?? 0,
    chars: thread.attachment?.chars ?? 0,
    outcome: result.outcome,
    seconds: Math.round(totalMs / 1000),
    leftApp,
    workedWhileAway: stats.chunksWhileAway > 0,
    modelCost: result.receipt?.total ?? null,
    model: stats.models.size ? [...stats.models].join("+") : choice.model,
    inputUnits: result.receipt?.inputUnits ?? 0,
    outputUnits: result.receipt?.outputUnits ?? 0,
  });

  if (!finished) {
    removeTurn(thread, turn);
    if (threads.current) renderCurrentThread();
    else if (!thread.turns.length) await hooks.showHome();
    setText(threads.current ? "answer-error" : "home-error", result.error || "Something went wrong. Please try again.");
    return;
  }
  turn.a = result.answer;
  turn.receipt = receipt;
  turn.cost = result.receipt;
  if (result.review !== undefined) turn.review = result.review;
  renderCurrentThread();
  for (const id of ["follow", "ask"]) {
    const box = byId<HTMLTextAreaElement>(id);
    if (box) box.value = "";
  }
  dropAttachment();
  await hooks.saveHistory();
}
