// What was last done with each file of the connected folder, by hashes only,
// so the project card stays right across visits. It is stored only while the
// matters history is kept on this computer; otherwise it lives in memory for
// the current account's time here, like the observations.
import { historyBound } from "../../shell/history_bound";
import { stored } from "../../shell/stored_data";

export type ProjectAction = "ask" | "summary" | "review" | "redline";

const STRENGTH: Record<ProjectAction, number> = { ask: 1, summary: 2, review: 3, redline: 4 };

export interface SnapshotEntry {
  pathHash: string;
  lastSeenHash: string;
  // Empty while the file has not been worked on.
  workedHash: string;
  lastAction: ProjectAction | null;
  lastWorkedAt: number | null;
  docTypeId: string | null;
}

export interface ProjectSnapshot {
  rootHash: string;
  files: Record<string, SnapshotEntry>;
  updatedAt: number;
}

function isAction(value: unknown): value is ProjectAction {
  return typeof value === "string" && value in STRENGTH;
}

// The stronger of two actions; either alone when the other is missing.
export function strongerAction(
  first: ProjectAction | null | undefined,
  second: ProjectAction | null | undefined,
): ProjectAction | null {
  if (!first) return second ?? null;
  if (!second) return first;
  return STRENGTH[second] > STRENGTH[first] ? second : first;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// Stored data is read field by field: a value without a root hash and a files
// map counts as none, and an entry's odd fields fall back to empty.
export function parseSnapshot(raw: string | null): ProjectSnapshot | null {
  if (!raw) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { rootHash, files, updatedAt } = value as Record<string, unknown>;
  if (typeof rootHash !== "string" || typeof files !== "object" || files === null || Array.isArray(files)) return null;
  const entries: Record<string, SnapshotEntry> = {};
  for (const [key, item] of Object.entries(files as Record<string, unknown>)) {
    if (typeof item !== "object" || item === null) continue;
    const entry = item as Record<string, unknown>;
    entries[key] = {
      pathHash: key,
      lastSeenHash: text(entry.lastSeenHash),
      workedHash: text(entry.workedHash),
      lastAction: isAction(entry.lastAction) ? entry.lastAction : null,
      lastWorkedAt: typeof entry.lastWorkedAt === "number" ? entry.lastWorkedAt : null,
      docTypeId: typeof entry.docTypeId === "string" ? entry.docTypeId : null,
    };
  }
  return { rootHash, files: entries, updatedAt: typeof updatedAt === "number" ? updatedAt : 0 };
}

// The card is rebuilt from the next scan, so a write lost costs little.
const snapshot = historyBound<ProjectSnapshot | null>(stored.projectSnapshot.name, parseSnapshot, (text) =>
  localStorage.setItem(stored.projectSnapshot.name, text),
);

export function readSnapshot(kept: boolean): ProjectSnapshot | null {
  return snapshot.read(kept);
}

export function writeSnapshot(value: ProjectSnapshot, kept: boolean): void {
  snapshot.write(value, kept);
}

export function dropStoredSnapshot(): void {
  snapshot.dropStored();
}

// Disconnecting, clearing the history and signing out forget it, stored or not.
export function forgetSnapshot(): void {
  snapshot.forget();
}

export interface WorkedOn {
  // The folder the file was opened from: a file of another folder than the
  // snapshot's is not marked, whatever its path.
  rootHash: string;
  pathHash: string;
  contentHash: string;
  action: ProjectAction;
  docTypeId: string | null;
}

// The snapshot after a file was worked on; null without a snapshot.
export function withWorkedOn(snapshot: ProjectSnapshot | null, worked: WorkedOn, now: number): ProjectSnapshot | null {
  if (!snapshot || snapshot.rootHash !== worked.rootHash) return null;
  const previous = snapshot.files[worked.pathHash];
  const sameContent = previous !== undefined && previous.workedHash === worked.contentHash;
  const entry: SnapshotEntry = {
    pathHash: worked.pathHash,
    lastAction: sameContent ? strongerAction(previous.lastAction, worked.action) : worked.action,
    lastSeenHash: worked.contentHash || previous?.lastSeenHash || "",
    workedHash: worked.contentHash || previous?.workedHash || "",
    lastWorkedAt: now,
    docTypeId: worked.docTypeId ?? previous?.docTypeId ?? null,
  };
  return { ...snapshot, files: { ...snapshot.files, [worked.pathHash]: entry }, updatedAt: now };
}

export function markWorkedOn(worked: WorkedOn, kept: boolean): void {
  const next = withWorkedOn(readSnapshot(kept), worked, Date.now());
  if (next) writeSnapshot(next, kept);
}
