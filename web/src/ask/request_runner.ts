// Runs one request of a thread and says how it went and which route it took:
// a redline proposed in sections, a structured review in sections, or an
// ordinary request streamed into the thread as it arrives.
import { answerBodyHtml, lastAnswerElement, liveReviewHtml, threadNames, workingHtml } from "../answer/thread_view";
import { drawRunningAnswer } from "../answer/running_answer";
import type { LeftAloneTopic, ProposedChange, Thread, Turn } from "../matters/threads";
import {
  makeCompletionContext,
  type Feature,
  type Route,
  type RoutedCompletionContext,
} from "../models/completion_context";
import type { OwnServer } from "../models/own_key_transport";
import { sumReceipts, type Receipt } from "../models/costs";
import { meteredCompletion } from "../models/metered_completion";
import { EMPTY_ANSWER } from "../models/text_completion";
import type { RunStats } from "../models/run_control";
import { reviewDocument } from "../review/chunked_review";
import { parseReview } from "../review/review_parser";
import { LiveReview } from "../review/review_stream";
import { STOPPED } from "../models/stream_reader";
import { errorText } from "../shell/errors";
import { historyKept } from "../matters/retention";
import { leaveAloneTopicsFor } from "../playbooks/core/observations";
import { leaveAloneTopics, playbookById } from "../playbooks/core/playbook_store";
import { proposeChanges } from "../redline/core/proposals";
import { html, type Markup } from "../shell/markup";
import { askMessages, reviewInstruction, type StandingContext } from "./messages";
import { mergeTopicProposal, redlineAnswer, redlineInstruction } from "./redline_request";
import type { RequestOptions } from "./requests";
import type { Mark } from "./run_record";
import { keyDatesFrom, splitDatesAnswer, streamingDatesText, type KeyDate } from "../tasks/key_dates";

export interface RequestResult {
  outcome: "finished" | "blocked" | "failed";
  answer: string;
  error: string | null;
  receipt: Receipt | null;
  review?: Turn["review"];
  dates?: KeyDate[];
  changes?: ProposedChange[];
  leftAlone?: LeftAloneTopic[];
  // Null when no completion was asked for.
  route: Route | null;
  // The user's own model server the request went to, on that route.
  server?: OwnServer | null;
}

// The budget stopped the request before anything was sent.
function blockedResult(reason: string, context: RoutedCompletionContext): RequestResult {
  return { outcome: "blocked", answer: "", error: reason, receipt: null, route: context.route, server: context.server };
}

export interface RequestPlan {
  thread: Thread;
  turn: Turn;
  text: string;
  followUp: boolean;
  options: RequestOptions;
  structuredReview: boolean;
  standing: StandingContext;
  model: string;
  runId: string;
  stats: RunStats;
  marks: Mark[];
  started: number;
  // Whether the thread is still the open one, so the last answer on the
  // answer screen is this request's to paint.
  shown(): boolean;
}

function workingStatus(plan: RequestPlan): (text: string) => void {
  return (text) => {
    if (!plan.shown()) return;
    const status = lastAnswerElement()?.querySelector(".working .status");
    if (status) status.textContent = text;
  };
}

// Each frame draws the answer and its working row again; a keyboard user on
// Stop keeps it.
function paintAnswer(element: HTMLElement, markup: Markup): void {
  const focused = document.activeElement;
  const onStop = focused instanceof HTMLElement && focused.matches("[data-stop-run]") && element.contains(focused);
  element.innerHTML = markup.html;
  if (onStop) element.querySelector<HTMLElement>("[data-stop-run]")?.focus({ preventScroll: true });
}

// Said when a review fails after some of its findings were on screen: the
// review fails whole, so what it had found so far goes with it.
function withdrawnText(findings: number): string {
  return findings === 1
    ? "The finding shown while it ran is withdrawn: a review that stops part-way can't say what the rest of the document holds."
    : `The ${findings} findings shown while it ran are withdrawn: a review that stops part-way can't say what the rest of the document holds.`;
}

async function runReview(plan: RequestPlan): Promise<RequestResult> {
  const instruction = reviewInstruction(plan.text, plan.standing);
  const { thread } = plan;
  const attachment = thread.attachment;
  const builtIn = thread.useStarter && !thread.playbookId;

  // Findings are painted at most once a frame, and only when a line or a
  // part has come in; a render of the thread meanwhile (a return to it)
  // draws them as they stand.
  const live = new LiveReview();
  let status = "Reading the document…";
  let frame: number | null = null;
  const names = threadNames(thread);
  // What the screen last drew: the findings a failure withdraws are those
  // the user may have read, not those still waiting for the next frame.
  let shown = 0;
  const body = () => {
    const view = live.view();
    shown = view.review.issues.length + view.review.playbook.length;
    return html`${liveReviewHtml(view, builtIn, names)}${workingHtml(status)}`;
  };
  const release = drawRunningAnswer(plan.turn, body);
  const repaint = () => {
    frame = null;
    if (!plan.shown()) return;
    const element = lastAnswerElement();
    if (element) paintAnswer(element, body());
  };
  const paint = () => {
    frame ??= requestAnimationFrame(repaint);
  };
  const showStatus = workingStatus(plan);
  const watch = {
    text: (piece: string) => {
      if (live.add(piece)) paint();
    },
    part: (index: number, total: number, text: string) => {
      live.landed(index, total, text);
      paint();
    },
  };
  let result: Awaited<ReturnType<typeof reviewDocument>>;
  let context: RoutedCompletionContext;
  try {
    context = await makeCompletionContext(plan.model, "review", plan.runId, plan.stats, 8000);
    result = await reviewDocument(
      context,
      attachment?.paragraphs ?? [],
      attachment?.name ?? "",
      instruction,
      (text) => {
        status = text;
        showStatus(text);
      },
      watch,
    );
  } catch (error) {
    const text = errorText(error);
    if (!shown || text === STOPPED) throw error;
    throw new Error(`${text} ${withdrawnText(shown)}`);
  } finally {
    release();
    if (frame !== null) cancelAnimationFrame(frame);
  }
  if (result.status === "blocked") {
    return blockedResult(shown ? `${result.reason} ${withdrawnText(shown)}` : result.reason, context);
  }
  return {
    outcome: "finished",
    answer: result.text,
    error: null,
    receipt: result.receipt,
    review: parseReview(result.text),
    route: context.route,
    server: context.server,
  };
}

async function runRedline(plan: RequestPlan): Promise<RequestResult> {
  const { thread, options } = plan;
  const instruction = redlineInstruction(thread, plan.text, options, plan.standing);
  // A topic asked for by name is never left alone.
  const leaveAlone =
    options.onlyTopic !== undefined
      ? []
      : [
          ...new Set([
            ...leaveAloneTopics(playbookById(thread.playbookId), historyKept()),
            ...leaveAloneTopicsFor(thread.docTypeId, historyKept(), thread.client?.role ?? null),
          ]),
        ];
  // A render of the thread while the changes are proposed (a return to it)
  // draws the working row as it stands, with its Stop.
  let status = "Reading the document…";
  const showStatus = workingStatus(plan);
  const release = drawRunningAnswer(plan.turn, () => workingHtml(status));
  let proposal: Awaited<ReturnType<typeof proposeChanges>>;
  try {
    proposal = await proposeChanges(
      thread.attachment?.paragraphs ?? [],
      instruction,
      plan.runId,
      plan.stats,
      (text) => {
        status = text;
        showStatus(text);
      },
      leaveAlone,
    );
  } finally {
    release();
  }
  const { changes, leftAlone } =
    options.onlyTopic !== undefined ? mergeTopicProposal(thread, options.onlyTopic, proposal) : proposal;
  return {
    outcome: "finished",
    answer: redlineAnswer(changes.length, leftAlone),
    error: null,
    receipt: proposal.receipt,
    changes,
    leftAlone,
    route: proposal.route,
    server: proposal.server ?? null,
  };
}

async function runAsk(plan: RequestPlan): Promise<RequestResult> {
  const { thread, turn } = plan;
  // A task or routine runs as its own kind; only the kinds a completion knows
  // are features of their own.
  const feature: Feature =
    turn.kind === "draft" || turn.kind === "followup" || turn.kind === "review" ? turn.kind : "ask";
  const keyDates = plan.options.task?.id === "keydates";

  // The answer is painted at most once a frame, however fast it streams; a
  // render of the thread meanwhile (a return to it) draws it as it stands.
  let answer = "";
  let frame: number | null = null;
  const names = threadNames(thread);
  const waiting = thread.attachment ? "Reading the document…" : "Thinking…";
  const body = () =>
    answer
      ? html`${answerBodyHtml(
          { ...turn, answer: keyDates ? streamingDatesText(answer) : answer },
          thread.turns.indexOf(turn),
          false,
          names,
        )}${workingHtml("Writing…")}`
      : workingHtml(waiting);
  const release = drawRunningAnswer(turn, body);
  const repaint = () => {
    frame = null;
    if (!plan.shown()) return;
    const element = lastAnswerElement();
    if (element) paintAnswer(element, body());
  };
  try {
    const context = await makeCompletionContext(
      plan.model,
      feature,
      plan.runId,
      plan.stats,
      turn.kind === "draft" ? 8000 : 6000,
    );
    context.onEvent = (event) => {
      if (event.type !== "delta") return;
      if (!answer) plan.marks.push({ at: performance.now() - plan.started, text: "First text arrived" });
      answer += event.text;
      frame ??= requestAnimationFrame(repaint);
    };
    const result = await meteredCompletion(
      context,
      askMessages(thread, plan.text, plan.followUp, plan.options, plan.standing),
    );
    if (result.status === "blocked") return blockedResult(result.reason, context);
    const receipt = sumReceipts([result.receipt]);
    // Saved, a blank turn would read as Kestrium having nothing to say.
    if (!answer.trim()) throw new Error(EMPTY_ANSWER);
    if (keyDates) {
      const split = splitDatesAnswer(answer);
      return {
        outcome: "finished",
        answer: split.text,
        dates: keyDatesFrom(split.data),
        error: null,
        receipt,
        route: context.route,
        server: context.server,
      };
    }
    return { outcome: "finished", answer, error: null, receipt, route: context.route, server: context.server };
  } finally {
    release();
    if (frame !== null) cancelAnimationFrame(frame);
  }
}

// Throws what the request failed with; "stopped" when the user stopped it.
export async function runRequest(plan: RequestPlan): Promise<RequestResult> {
  if (plan.turn.kind === "redline") return runRedline(plan);
  return plan.structuredReview ? runReview(plan) : runAsk(plan);
}
