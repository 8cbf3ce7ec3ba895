// How often each kind of request was made, and the user's answers to the
// offer to save it as a routine.
import { stored } from "../../shell/stored_data";
import { historyBound, isPlainObject, storedJson } from "../../shell/history_bound";
import type { WorkflowCandidate } from "./routines";

export interface WorkflowCount {
  count: number;
  snoozedUntil?: number;
  never?: boolean;
}

export type WorkflowOffers = Record<string, WorkflowCount>;

const OFFER_AT = 2;
const SNOOZE = 3;

export function parseWorkflowOffers(value: unknown): WorkflowOffers {
  const state: WorkflowOffers = {};
  if (!isPlainObject(value)) return state;
  for (const [key, entry] of Object.entries(value)) {
    if (!isPlainObject(entry)) continue;
    const { count, snoozedUntil, never } = entry;
    if (typeof count !== "number" || !Number.isFinite(count) || count < 0) continue;
    state[key] = { count };
    if (typeof snoozedUntil === "number" && Number.isFinite(snoozedUntil)) state[key].snoozedUntil = snoozedUntil;
    if (never === true) state[key].never = true;
  }
  return state;
}

export const workflowCounts = historyBound(
  stored.workflowOffers.name,
  (text) => parseWorkflowOffers(storedJson(text)),
  (text) => localStorage.setItem(stored.workflowOffers.name, text),
);

// Counts the request in `state` (changed in place); answers whether to offer
// it. A kind already saved as a routine is neither counted nor offered.
export function countInto(state: WorkflowOffers, candidate: WorkflowCandidate, savedIds: readonly string[]): boolean {
  if (savedIds.includes(candidate.key)) return false;
  const entry = (state[candidate.key] ??= { count: 0 });
  entry.count += 1;
  return !entry.never && entry.count >= OFFER_AT && entry.count >= (entry.snoozedUntil ?? 0);
}

export function countWorkflow(
  candidate: WorkflowCandidate | null,
  savedIds: readonly string[],
  kept: boolean,
): WorkflowCandidate | null {
  if (!candidate || savedIds.includes(candidate.key)) return null;
  const state = workflowCounts.read(kept);
  const offered = countInto(state, candidate, savedIds);
  workflowCounts.write(state, kept);
  return offered ? candidate : null;
}

function answer(key: string, kept: boolean, change: (entry: WorkflowCount) => void): void {
  const state = workflowCounts.read(kept);
  change((state[key] ??= { count: 0 }));
  workflowCounts.write(state, kept);
}

export function snoozeWorkflow(key: string, kept: boolean): void {
  answer(key, kept, (entry) => (entry.snoozedUntil = entry.count + SNOOZE));
}

export function neverWorkflow(key: string, kept: boolean): void {
  answer(key, kept, (entry) => (entry.never = true));
}
