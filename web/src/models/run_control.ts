// One stop control for the whole client: a run's calls share its signal, so
// Stop reaches every call in flight or still to come.
let controller: AbortController | null = null;

export function beginRun(): void {
  controller?.abort();
  controller = new AbortController();
}

export function stopRun(): void {
  controller?.abort();
  controller = null;
}

export function currentStopSignal(): AbortSignal | undefined {
  return controller?.signal;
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
