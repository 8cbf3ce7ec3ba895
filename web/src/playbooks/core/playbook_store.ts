// The user's playbooks, kept on this computer newest first, and the skip
// counts each one learns from the redlines made while it applied.
import { docTypeById, docTypeFromName } from "../../context/doc_types";
import { sameRole } from "../../document/party";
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
  // The side whose positions these are, as the contracts name it
  // ("Recipient", "Tenant"); null for either side (a customized built-in
  // checklist, a playbook stored before playbooks had a side, or examples
  // whose side was not given).
  side?: string | null;
  // Topic → how often a proposed change on it was dropped under this playbook.
  skipped?: Record<string, number>;
  // Topic → the redline (counted in `redlines`) it was last dropped in.
  skippedAt?: Record<string, number>;
  // Redlines made under this playbook.
  redlines?: number;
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
    side: typeof entry.side === "string" && entry.side.trim() ? entry.side.trim() : null,
  };
  if (isCountMap(entry.skipped)) playbook.skipped = { ...entry.skipped };
  if (isCountMap(entry.skippedAt)) playbook.skippedAt = { ...entry.skippedAt };
  if (typeof entry.redlines === "number" && entry.redlines > 0) playbook.redlines = Math.floor(entry.redlines);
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

// The user's playbook for a type (and the side they act for, when known):
// the first one for that side, else the first one for either side.
export function playbookFor(
  docType: string | null | undefined,
  list: readonly Playbook[] = playbooks(),
  side: string | null = null,
): Playbook | null {
  if (!docType) return null;
  const ofType = list.filter((playbook) => playbookType(playbook) === docType);
  if (!side) return ofType[0] ?? null;
  return ofType.find((playbook) => sameRole(playbook.side, side)) ?? ofType.find((p) => !p.side) ?? null;
}

// A playbook's skip counts are learned from the matters, in the counsel's
// own topic words (which may name a client: "acme corp indemnity
// carve-out"). Like observations they are stored, on the playbook, only while
// the history is kept; otherwise they are held here, for this run and the
// account that made them, and taken off every stored playbook.
export interface SkipMemory {
  skipped: Record<string, number>;
  skippedAt: Record<string, number>;
  redlines: number;
}

let skipsInMemory: { account: WorkTicket; byPlaybook: Map<string, SkipMemory> } | null = null;

function memorySkips(): Map<string, SkipMemory> {
  if (!skipsInMemory?.account.isCurrent()) skipsInMemory = { account: takeTicket(), byPlaybook: new Map() };
  return skipsInMemory.byPlaybook;
}

function dropStoredSkips(): void {
  const list = playbooks();
  if (!list.some((playbook) => playbook.skipped || playbook.skippedAt || playbook.redlines)) return;
  for (const playbook of list) {
    delete playbook.skipped;
    delete playbook.skippedAt;
    delete playbook.redlines;
  }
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
  return (kept ? playbook.skipped : memorySkips().get(playbook.id)?.skipped) ?? {};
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

// A dropped topic is remembered for this many redlines made under the
// playbook; dropped again within them its count grows, otherwise it is
// forgotten, as the observations of a type forget theirs.
export const PLAYBOOK_SKIP_MEMORY = 10;

// One redline under the playbook: the counts after it, each dropped topic
// dated, and the topics not dropped for `PLAYBOOK_SKIP_MEMORY` redlines
// forgotten. A skip stored before skips were dated counts as dropped in the
// latest redline.
export function skipMemoryAfter(memory: SkipMemory, dropped: readonly string[], kept: readonly string[]): SkipMemory {
  const redlines = memory.redlines + 1;
  const skipped = skipCountsAfter(memory.skipped, dropped, kept);
  const droppedNow = new Set(dropped.map(normalisedTopic).filter((topic) => skipped[topic] !== undefined));
  const skippedAt: Record<string, number> = {};
  for (const topic of Object.keys(skipped)) {
    const at = droppedNow.has(topic) ? redlines : Math.min(memory.skippedAt[topic] ?? memory.redlines, redlines);
    if (redlines - at >= PLAYBOOK_SKIP_MEMORY) delete skipped[topic];
    else skippedAt[topic] = at;
  }
  return { skipped, skippedAt, redlines };
}

function memoryOf(playbook: Playbook): SkipMemory {
  return { skipped: playbook.skipped ?? {}, skippedAt: playbook.skippedAt ?? {}, redlines: playbook.redlines ?? 0 };
}

function setSkips(playbook: Playbook, memory: SkipMemory): void {
  if (Object.keys(memory.skipped).length) {
    playbook.skipped = memory.skipped;
    playbook.skippedAt = memory.skippedAt;
  } else {
    delete playbook.skipped;
    delete playbook.skippedAt;
  }
  if (memory.redlines > 0) playbook.redlines = memory.redlines;
  else delete playbook.redlines;
}

// Changes a playbook's skip counts where they live now: on the stored
// playbook while the history is kept, in memory otherwise.
function updateSkips(id: string, kept: boolean, change: (memory: SkipMemory) => SkipMemory) {
  if (!kept) {
    if (!playbookById(id)) return;
    const memory = memorySkips();
    memory.set(id, change(memory.get(id) ?? { skipped: {}, skippedAt: {}, redlines: 0 }));
    return;
  }
  const list = playbooks();
  const playbook = list.find((entry) => entry.id === id);
  if (!playbook) return;
  setSkips(playbook, change(memoryOf(playbook)));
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
  if (kept) return { ...playbook, skipped, skippedAt: Object.fromEntries(Object.keys(skipped).map((t) => [t, 0])) };
  memorySkips().set(playbook.id, { skipped, skippedAt: {}, redlines: 0 });
  return playbook;
}

export function recordPlaybookRedline(
  id: string,
  dropped: readonly string[],
  keptTopics: readonly string[],
  kept: boolean,
): void {
  updateSkips(id, kept, (memory) => skipMemoryAfter(memory, dropped, keptTopics));
}

// The user asked for a left-alone change after all: the topic and every entry
// that is the same topic start again from nothing.
export function forgetPlaybookSkip(id: string, topic: string, kept: boolean): void {
  const wanted = normalisedTopic(topic);
  const stays = (entry: string) => entry !== wanted && !sameTopic(entry, wanted) && !sameTopic(wanted, entry);
  updateSkips(id, kept, (memory) => ({
    ...memory,
    skipped: Object.fromEntries(Object.entries(memory.skipped).filter(([entry]) => stays(entry))),
  }));
}
