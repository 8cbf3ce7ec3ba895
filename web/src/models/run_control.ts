// One stop control for the user's run: its calls share its signal, so Stop
// reaches every call in flight or still to come. The end of the account's
// time here stops the run too, and stops work outside any run.
import { takeTicket } from "../shell/work_ticket";

interface Run {
  id: string;
  controller: AbortController;
  unlink: () => void;
}

let run: Run | null = null;

export function beginRun(runId: string): void {
  stopRun();
  const controller = new AbortController();
  const account = takeTicket().signal;
  const stop = () => controller.abort();
  account.addEventListener("abort", stop, { once: true });
  run = { id: runId, controller, unlink: () => account.removeEventListener("abort", stop) };
}

export function stopRun(): void {
  if (!run) return;
  run.unlink();
  run.controller.abort();
  run = null;
}

// What a call made for `runId` stops with: its run's signal while that run
// is on, else the account's (a rewording or an assessment is no part of a
// run, and a run that ends must not stop it).
export function stopSignal(runId: string): AbortSignal {
  return run?.id === runId ? run.controller.signal : takeTicket().signal;
}

export interface RunStats {
  calls: number;
  chunks: number;
  chunksWhileAway: number;
  firstTextAt: number | null;
  models: Set<string>;
}

export function newRunStats(): RunStats {
  return { calls: 0, chunks: 0, chunksWhileAway: 0, firstTextAt: null, models: new Set() };
}

// One id per user action; it also keeps a routed run on one model.
export function newRunId(): string {
  const id =
    typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
      ? crypto.randomUUID()
      : `${Date.now()}-${Math.random().toString(16).slice(2)}`;
  return id.slice(0, 64);
}
