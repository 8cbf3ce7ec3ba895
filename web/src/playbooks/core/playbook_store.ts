// The user's playbooks, kept on this computer newest first, and the skip
// counts each one learns from the redlines made while it applied.
import { docTypeById, docTypeFromName } from "../../context/doc_types";
import { holdsAccountData } from "../../shell/held_data";
import { alsoDroppedWhileHistoryOff } from "../../shell/history_bound";
import { stored } from "../../shell/stored_data";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { normalisedTopic, sameTopic } from "./topics";

export interface Playbook {
  // The learning run's id, or a new random one.
  id: string;
  name: string;
  // Markdown in the checklist form: a heading per topic and its three
  // position bullets.
  positions: string;
  // Documents learned from; 0 for a customized built-in checklist.
  learnedFrom: number;
  updated: string;
  docType: string | null;
  // Topic → how often a proposed change on it was dropped under this playbook.
  skipped?: Record<string, number>;
}

// The count from which a topic is left alone in later redlines.
export const LEAVE_ALONE_AT = 2;

function isCountMap(value: unknown): value is Record<string, number> {
  return (
    typeof value === "object" &&
    value !== null &&
    !Array.isArray(value) &&
    Object.values(value).every((count) => typeof count === "number" && Number.isFinite(count))
  );
}

// Stored data is checked field by field: a hand-edited or older entry that
// does not have the shape is left out rather than trusted.
function asPlaybook(value: unknown): Playbook | null {
  if (typeof value !== "object" || value === null) return null;
  const entry = value as Record<string, unknown>;
  if (typeof entry.id !== "string" || !entry.id || typeof entry.name !== "string") return null;
  if (typeof entry.positions !== "string") return null;
  const playbook: Playbook = {
    id: entry.id,
    name: entry.name,
    positions: entry.positions,
    learnedFrom: typeof entry.learnedFrom === "number" && entry.learnedFrom >= 0 ? Math.floor(entry.learnedFrom) : 0,
    updated: typeof entry.updated === "string" ? entry.updated : "",
    docType: typeof entry.docType === "string" ? entry.docType : null,
  };
  if (isCountMap(entry.skipped)) playbook.skipped = { ...entry.skipped };
  return playbook;
}

export function playbooks(): Playbook[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(stored.playbooks.name) ?? "[]");
    if (!Array.isArray(list)) return [];
    return list.map(asPlaybook).filter((playbook): playbook is Playbook => playbook !== null);
  } catch {
    return [];
  }
}

// Throws when storage refuses the write; the learning run shows why.
export function savePlaybooks(list: readonly Playbook[]): void {
  localStorage.setItem(stored.playbooks.name, JSON.stringify(list));
}

export function playbookById(id: string | null | undefined): Playbook | null {
  return id ? (playbooks().find((playbook) => playbook.id === id) ?? null) : null;
}

// Its own type, else the type its name suggests.
export function playbookType(playbook: Pick<Playbook, "docType" | "name">): string | null {
  return docTypeById(playbook.docType)?.id ?? playbook.docType ?? docTypeFromName(playbook.name)?.id ?? null;
}

// The user's playbook for a type: the first one of that type.
export function playbookFor(
  docType: string | null | undefined,
  list: readonly Playbook[] = playbooks(),
): Playbook | null {
  if (!docType) return null;
  return list.find((playbook) => playbookType(playbook) === docType) ?? null;
}

// A playbook's skip counts are learned from the matters, in the counsel's
// own topic words (which may name a client: "acme corp indemnity
// carve-out"). Like observations they are stored, on the playbook, only while
// the history is kept; otherwise they are held here, for this run and the
// account that made them, and taken off every stored playbook.
let skipsInMemory: { account: WorkTicket; byPlaybook: Map<string, Record<string, number>> } | null = null;

function memorySkips(): Map<string, Record<string, number>> {
  if (!skipsInMemory?.account.isCurrent()) skipsInMemory = { account: takeTicket(), byPlaybook: new Map() };
  return skipsInMemory.byPlaybook;
}

function dropStoredSkips(): void {
  const list = playbooks();
  if (!list.some((playbook) => playbook.skipped)) return;
  for (const playbook of list) delete playbook.skipped;
  try {
    savePlaybooks(list);
  } catch {
    // Tried again at the next home display.
  }
}
alsoDroppedWhileHistoryOff(dropStoredSkips);
holdsAccountData({
  name: "playbook skip counts learned while the history is off",
  owner: "playbooks/core/playbook_store.ts",
  heldFor: "matters",
  forget: () => (skipsInMemory = null),
  dropStored: dropStoredSkips,
});

// The skip counts that apply to a playbook now.
export function skipsOf(playbook: Pick<Playbook, "id" | "skipped"> | null, kept: boolean): Record<string, number> {
  if (!playbook) return {};
  return (kept ? playbook.skipped : memorySkips().get(playbook.id)) ?? {};
}

export function leaveAloneTopics(playbook: Pick<Playbook, "id" | "skipped"> | null, kept: boolean): string[] {
  return Object.entries(skipsOf(playbook, kept))
    .filter(([, count]) => count >= LEAVE_ALONE_AT)
    .map(([topic]) => topic);
}

// Each distinct topic dropped and not also kept counts once more; a kept topic
// counts one less; a count that reaches 0 goes. Topics are the counsel's
// words, so they are counted in a map, where "constructor" is a topic like
// any other rather than a property every object has.
export function skipCountsAfter(
  skipped: Readonly<Record<string, number>>,
  dropped: readonly string[],
  kept: readonly string[],
): Record<string, number> {
  const next = new Map(Object.entries(skipped));
  const keptTopics = new Set(kept.map(normalisedTopic).filter(Boolean));
  for (const topic of new Set(dropped.map(normalisedTopic).filter(Boolean))) {
    if (!keptTopics.has(topic)) next.set(topic, (next.get(topic) ?? 0) + 1);
  }
  for (const topic of keptTopics) {
    const count = next.get(topic);
    if (count === undefined) continue;
    if (count <= 1) next.delete(topic);
    else next.set(topic, count - 1);
  }
  return Object.fromEntries(next);
}

function setSkips(playbook: Playbook, skipped: Record<string, number>): void {
  if (Object.keys(skipped).length) playbook.skipped = skipped;
  else delete playbook.skipped;
}

// Changes a playbook's skip counts where they live now: on the stored
// playbook while the history is kept, in memory otherwise.
function updateSkips(id: string, kept: boolean, change: (skipped: Record<string, number>) => Record<string, number>) {
  if (!kept) {
    if (!playbookById(id)) return;
    const memory = memorySkips();
    const skipped = change(memory.get(id) ?? {});
    if (Object.keys(skipped).length) memory.set(id, skipped);
    else memory.delete(id);
    return;
  }
  const list = playbooks();
  const playbook = list.find((entry) => entry.id === id);
  if (!playbook) return;
  setSkips(playbook, change(playbook.skipped ?? {}));
  try {
    savePlaybooks(list);
  } catch {
    // Skip counts are a convenience; a full storage loses only this update.
  }
}

// A new playbook's first counts (seeded from what the user turns down for
// its type), kept where the counts live now. Answers the playbook to store.
export function withSkips(playbook: Playbook, skipped: Record<string, number> | undefined, kept: boolean): Playbook {
  if (!skipped) return playbook;
  if (kept) return { ...playbook, skipped };
  memorySkips().set(playbook.id, skipped);
  return playbook;
}

export function recordPlaybookRedline(
  id: string,
  dropped: readonly string[],
  keptTopics: readonly string[],
  kept: boolean,
): void {
  updateSkips(id, kept, (skipped) => skipCountsAfter(skipped, dropped, keptTopics));
}

// The user asked for a left-alone change after all: the topic and every entry
// that is the same topic start again from nothing.
export function forgetPlaybookSkip(id: string, topic: string, kept: boolean): void {
  const wanted = normalisedTopic(topic);
  updateSkips(id, kept, (skipped) =>
    Object.fromEntries(
      Object.entries(skipped).filter(
        ([entry]) => entry !== wanted && !sameTopic(entry, wanted) && !sameTopic(wanted, entry),
      ),
    ),
  );
}
