// The account service hears that a run happened and how it went, never what
// it was about. A report that fails to arrive is not the user's problem.
import { callFunction } from "../account/service";
import { buildInfo } from "../shell/build_info";

export interface RunReport {
  runId: string;
  kind: string;
  outcome: "finished" | "failed" | "blocked";
  milliseconds: number;
  calls: number;
  leftApp: boolean;
}

export function reportRun(report: RunReport): void {
  void callFunction("report-run", {
    run_id: report.runId,
    kind: report.kind,
    outcome: report.outcome,
    seconds: Math.round(report.milliseconds / 1000),
    calls: report.calls,
    left_app: report.leftApp,
    app_build: buildInfo.buildStamp,
  }).catch(() => {});
}
