// One metered completion on the strong model for a piece of work the user
// asked for (an assessment of the other side's changes, a cover note, a
// playbook): the run is reported whatever its end, unless the account it ran
// for is gone by then.
import { TIERS } from "./catalogue";
import { makeCompletionContext, type Feature } from "./completion_context";
import { newRunId, newRunStats } from "./run_control";
import { reportRun } from "./run_report";
import { completeText, type TextResult } from "./text_completion";
import { takeTicket, type WorkTicket } from "../shell/work_ticket";

export interface ReportedRun {
  id: string;
  // The account the run was started for.
  account: WorkTicket;
}

// `read` turns the reply into the caller's result (throwing what stopped
// it); the run counts as finished when `finished` says so of that result.
export async function reportedRun<T>(
  feature: Feature,
  responseLimit: number,
  prompt: { system: string; user: string },
  read: (reply: TextResult, run: ReportedRun) => T,
  finished: (result: T) => boolean = () => true,
): Promise<T> {
  const run: ReportedRun = { id: newRunId(), account: takeTicket() };
  const stats = newRunStats();
  const started = performance.now();
  let outcome: "finished" | "failed" = "failed";
  try {
    const context = await makeCompletionContext(TIERS.strong, feature, run.id, stats, responseLimit);
    const result = read(await completeText(context, prompt.system, prompt.user), run);
    if (finished(result)) outcome = "finished";
    return result;
  } finally {
    // Another account's report, or nobody's, is no place for this run.
    if (run.account.isCurrent())
      reportRun({
        runId: run.id,
        kind: feature,
        outcome,
        milliseconds: performance.now() - started,
        calls: stats.calls,
        leftApp: false,
      });
  }
}
