// What a finished run leaves: the turn's answer and data receipt, its
// details text, the run report to the account service and the local run
// history.
import type { Attachment } from "../document/attachment";
import type { DataReceipt, Thread, Turn } from "../matters/threads";
import type { Route } from "../models/completion_context";
import type { OwnServer } from "../models/own_key_transport";
import type { ModelChoice } from "../models/model_choice";
import type { RunStats } from "../models/run_control";
import { reportRun } from "../models/run_report";
import { playbookById } from "../playbooks/core/playbook_store";
import { byId } from "../shell/dom";
import type { RequestResult } from "./request_runner";
import type { RequestOptions } from "./requests";
import { detailsText, recordRunHistory, type Mark } from "./run_record";

export interface FinishedRun {
  thread: Thread;
  turn: Turn;
  kind: string;
  options: RequestOptions;
  structuredReview: boolean;
  choice: ModelChoice;
  runId: string;
  stats: RunStats;
  marks: Mark[];
  startedAt: string;
  totalMs: number;
  result: RequestResult;
}

function dataReceipt(
  documents: readonly (Attachment | null)[],
  route: Route | null,
  server: OwnServer | null,
): DataReceipt {
  return {
    at: Date.now(),
    via: route ?? "service",
    docs: documents
      .filter((doc): doc is Attachment => doc !== null)
      .map((doc) => ({ name: doc.name, pages: doc.pages, paragraphs: doc.paragraphs.length, chars: doc.chars })),
    ...(route === "own_server" && server
      ? { server: { address: server.address, onThisComputer: server.onThisComputer } }
      : {}),
  };
}

// Records the run whatever its outcome; a finished one also completes the
// turn.
export function finishTurn(run: FinishedRun): void {
  const { thread, turn, kind, options, result, stats, choice, totalMs } = run;
  const finished = result.outcome === "finished";
  const leftApp = run.marks.some((mark) => mark.text === "Left Kestrium");
  const attachment = thread.attachment;
  turn.details = detailsText({
    finished,
    marks: run.marks,
    kind: options.task ? `task:${options.task.id}` : kind,
    playbookName: playbookById(thread.playbookId)?.name ?? null,
    clientSet: thread.client !== null,
    document: attachment
      ? {
          kind: attachment.kind,
          pages: attachment.pages,
          paragraphs: attachment.paragraphs.length,
          chars: attachment.chars,
        }
      : null,
    choice,
    stats,
    totalMs,
    receipt: result.receipt,
    error: result.error,
    server: result.route === "own_server" ? (result.server ?? null) : null,
  });
  const details = byId("measure");
  if (details) details.textContent = turn.details;
  if (stats.calls > 0) {
    reportRun({
      runId: run.runId,
      kind: options.task ? options.task.kind : kind,
      outcome: result.outcome,
      milliseconds: totalMs,
      calls: stats.calls,
      leftApp,
    });
  }
  recordRunHistory({
    when: run.startedAt,
    kind,
    pages: attachment?.pages ?? null,
    paragraphs: attachment?.paragraphs.length ?? 0,
    chars: attachment?.chars ?? 0,
    outcome: result.outcome,
    seconds: Math.round(totalMs / 1000),
    leftApp,
    workedWhileAway: stats.chunksWhileAway > 0,
    modelCost: result.receipt?.modelCost ?? null,
    model: stats.models.size ? [...stats.models].join("+") : choice.model,
    inputUnits: result.receipt?.inputUnits ?? 0,
    outputUnits: result.receipt?.outputUnits ?? 0,
  });
  if (!finished) return;
  const documents = run.structuredReview || kind === "redline" ? [attachment] : [attachment, ...thread.extras];
  turn.answer = result.answer;
  turn.receipt = dataReceipt(documents, result.route, result.server ?? null);
  turn.cost = result.receipt;
  if (result.review !== undefined) turn.review = result.review;
  if (result.dates !== undefined) turn.dates = result.dates;
  if (result.changes !== undefined) turn.changes = result.changes;
  if (result.leftAlone !== undefined) turn.leftAlone = result.leftAlone;
}
