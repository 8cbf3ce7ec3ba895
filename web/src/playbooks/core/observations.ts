// What the client learns from how the user handles the counsel's proposals,
// per kind of agreement: topics kept, dropped and re-worded in redlines and
// review issues left unticked. Dropped topics become the topics later
// redlines leave alone; all of it hints the playbook learning.
//
// Observations are stored only while the matters history is kept on this
// computer; otherwise they live in memory for this run of the client, so the
// caller says each time whether they may be stored.
import { roleKey } from "../../document/party";
import { historyBound } from "../../shell/history_bound";
import { stored } from "../../shell/stored_data";
import { LEAVE_ALONE_AT } from "./playbook_store";
import { canonicalTopic, sameTopic } from "./topics";

// Only the types that have a built-in checklist are recorded.
export const RECORDED_TYPES: readonly string[] = [
  "nda",
  "msa",
  "contractor",
  "employment",
  "lease",
  "license",
  "purchase",
  "settlement",
  "loan",
  "operating",
  "dpa",
];

export type TopicCounts = Record<string, number>;

export interface TypeRecord {
  deals: number;
  keptTopics: TopicCounts;
  skippedTopics: TopicCounts;
  // Topic → the redline (its `deals` number) in which it was last dropped;
  // a skip not repeated for `SKIP_MEMORY` redlines of the type is forgotten.
  skippedAt: TopicCounts;
  editedTopics: TopicCounts;
  uncheckedReviews: TopicCounts;
  // The same skip counts for each side the user acted for (its role, lower
  // case): what a recipient's lawyer turns down says nothing of what they
  // turn down for a discloser.
  bySide: Record<string, SideSkips>;
}

export interface SideSkips {
  deals: number;
  skippedTopics: TopicCounts;
  skippedAt: TopicCounts;
}

// A change as the redline screen reports it.
export interface HandledChange {
  topic?: string;
  text: string;
  proposed: string;
}

// A review issue as the ticks leave it.
export interface TickedIssue {
  severity: string;
  title: string;
  checked: boolean;
}

function counts(value: unknown): TopicCounts {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  return Object.fromEntries(
    Object.entries(value).filter(([, count]) => typeof count === "number" && Number.isFinite(count) && count > 0),
  ) as TopicCounts;
}

function emptyRecord(): TypeRecord {
  return {
    deals: 0,
    keptTopics: {},
    skippedTopics: {},
    skippedAt: {},
    editedTopics: {},
    uncheckedReviews: {},
    bySide: sideMap(),
  };
}

// Sides are the documents' defined roles, any words at all: kept where a
// role named "__proto__" or "constructor" is a key like any other.
function sideMap(): Record<string, SideSkips> {
  return Object.create(null) as Record<string, SideSkips>;
}

// Observations stored before the finer confidentiality and publicity topics
// counted every "Definition of Confidential Information", "Confidentiality
// term" or "Press release" drop under "confidentiality" or "release scope":
// those two skip counts cannot be told apart any more, and as leave-alone
// topics they would keep the counsel off the core of every NDA, so they are
// not carried over. Everything else is kept as it was.
export const TOPICS_VERSION = 2;
const TOO_BROAD_BEFORE: readonly string[] = ["confidentiality", "release scope"];

function asSkips(value: unknown, topicsVersion: number): SideSkips {
  const entry = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const deals = typeof entry.deals === "number" && entry.deals > 0 ? Math.floor(entry.deals) : 0;
  const skippedTopics = counts(entry.skippedTopics);
  if (topicsVersion < TOPICS_VERSION) for (const topic of TOO_BROAD_BEFORE) delete skippedTopics[topic];
  // A skip stored before skips were dated counts as dropped in the latest
  // redline: it is forgotten after as many redlines as a new one.
  const stamped = counts(entry.skippedAt);
  const skippedAt: TopicCounts = {};
  for (const topic of Object.keys(skippedTopics)) skippedAt[topic] = Math.min(stamped[topic] ?? deals, deals);
  return { deals, skippedTopics, skippedAt };
}

function asRecord(value: unknown, topicsVersion: number): TypeRecord {
  const entry = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const bySide = sideMap();
  if (typeof entry.bySide === "object" && entry.bySide !== null && !Array.isArray(entry.bySide)) {
    for (const [side, skips] of Object.entries(entry.bySide)) {
      const key = sideKey(side);
      if (!key) continue;
      // Two words for one side counted apart: the one counted longer stands.
      const counted = asSkips(skips, topicsVersion);
      if (!bySide[key] || counted.deals > bySide[key].deals) bySide[key] = counted;
    }
  }
  return {
    ...asSkips(entry, topicsVersion),
    keptTopics: counts(entry.keptTopics),
    editedTopics: counts(entry.editedTopics),
    uncheckedReviews: counts(entry.uncheckedReviews),
    bySide,
  };
}

// The key a side's counts are kept under: its role, whichever of the words
// contracts use for it ("Recipient", "Receiving Party").
export function sideKey(side: string | null | undefined): string | null {
  return roleKey(side);
}

export interface Observations {
  byKind: Record<string, TypeRecord>;
  styleCounts: TopicCounts;
  styleOfferDismissed: boolean;
  topicsVersion: number;
}

export function parseObservations(text: string | null): Observations {
  const empty: Observations = {
    byKind: {},
    styleCounts: {},
    styleOfferDismissed: false,
    topicsVersion: TOPICS_VERSION,
  };
  try {
    const value: unknown = JSON.parse(text ?? "{}");
    if (typeof value !== "object" || value === null || Array.isArray(value)) return empty;
    const entry = value as Record<string, unknown>;
    const version = typeof entry.topicsVersion === "number" ? entry.topicsVersion : 1;
    const byKind: Record<string, TypeRecord> = {};
    if (typeof entry.byKind === "object" && entry.byKind !== null) {
      for (const [type, record] of Object.entries(entry.byKind)) {
        if (RECORDED_TYPES.includes(type)) byKind[type] = asRecord(record, version);
      }
    }
    return {
      byKind,
      styleCounts: counts(entry.styleCounts),
      styleOfferDismissed: entry.styleOfferDismissed === true,
      topicsVersion: TOPICS_VERSION,
    };
  } catch {
    return empty;
  }
}

// Held while the history is off, for the account that made them.
const learned = historyBound(stored.observations.name, parseObservations, (text) =>
  localStorage.setItem(stored.observations.name, text),
);

export function observations(kept: boolean): Observations {
  return learned.read(kept);
}

function save(value: Observations, kept: boolean): void {
  learned.write(value, kept);
}

export function dropStoredObservations(): void {
  learned.dropStored();
}

export function forgetObservations(): void {
  learned.forget();
}

function updateType(docType: string | null, kept: boolean, change: (record: TypeRecord, all: Observations) => void) {
  if (!docType || !RECORDED_TYPES.includes(docType)) return;
  const all = observations(kept);
  const record = (all.byKind[docType] ??= emptyRecord());
  change(record, all);
  save(all, kept);
}

function add(map: TopicCounts, topic: string, by: 1 | -1): void {
  if (by < 0 && map[topic] === undefined) return;
  map[topic] = (map[topic] ?? 0) + by;
  if (map[topic] <= 0) delete map[topic];
}

export function wasEdited(change: HandledChange): boolean {
  return change.proposed.trim() !== change.text.trim();
}

// A dropped topic is remembered for this many redlines of its type; dropped
// again within them, its count grows, otherwise it is forgotten (and the
// counsel proposes it again). Without this a habit from years ago would
// keep a topic out of every redline for good.
export const SKIP_MEMORY = 10;

// The topics of a redline's changes, each once: two dropped changes on one
// topic in one redline are one decision about that topic, as a playbook's
// own counts take them.
function topicsOfChanges(changes: readonly HandledChange[]): Map<string, boolean> {
  const topics = new Map<string, boolean>();
  for (const change of changes) {
    const topic = canonicalTopic(change.topic ?? "");
    if (topic) topics.set(topic, topics.get(topic) === true || wasEdited(change));
  }
  return topics;
}

// After the first redline file made from a proposal (the caller makes sure
// a reopened screen does not count it again): the changes kept and dropped,
// each topic once. Style evidence is counted by the caller that knows the
// style kinds (`styleKinds`), once per redline.
// One redline's drops and keeps in a set of skip counts.
function countSkips(skips: SideSkips, keptTopics: ReadonlySet<string>, droppedTopics: Iterable<string>): void {
  skips.deals += 1;
  for (const topic of keptTopics) add(skips.skippedTopics, topic, -1);
  for (const topic of droppedTopics) {
    if (keptTopics.has(topic)) continue;
    add(skips.skippedTopics, topic, 1);
    skips.skippedAt[topic] = skips.deals;
  }
  for (const topic of Object.keys(skips.skippedTopics)) {
    if (skips.deals - (skips.skippedAt[topic] ?? skips.deals) >= SKIP_MEMORY) delete skips.skippedTopics[topic];
  }
  for (const topic of Object.keys(skips.skippedAt)) {
    if (skips.skippedTopics[topic] === undefined) delete skips.skippedAt[topic];
  }
}

export function recordRedline(
  docType: string | null,
  kept: readonly HandledChange[],
  dropped: readonly HandledChange[],
  keptHistory: boolean,
  styleKinds: readonly string[] = [],
  side: string | null = null,
): void {
  if (styleKinds.length) {
    const all = observations(keptHistory);
    for (const kind of new Set(styleKinds)) add(all.styleCounts, kind, 1);
    save(all, keptHistory);
  }
  updateType(docType, keptHistory, (record) => {
    const keptTopics = topicsOfChanges(kept);
    for (const [topic, edited] of keptTopics) {
      add(record.keptTopics, topic, 1);
      if (edited) add(record.editedTopics, topic, 1);
    }
    const droppedTopics = [...topicsOfChanges(dropped).keys()];
    const keptSet = new Set(keptTopics.keys());
    countSkips(record, keptSet, droppedTopics);
    const key = sideKey(side);
    if (key)
      countSkips((record.bySide[key] ??= { deals: 0, skippedTopics: {}, skippedAt: {} }), keptSet, droppedTopics);
  });
}

// The user answered "Not now" to the writing-style offer.
export function dismissStyleOffer(keptHistory: boolean): void {
  const all = observations(keptHistory);
  all.styleOfferDismissed = true;
  save(all, keptHistory);
}

// Before "Redline the issues I checked.": an unticked issue counts against
// its topic, a ticked one takes one back. Notes are not counted.
export function recordTicks(docType: string | null, issues: readonly TickedIssue[], keptHistory: boolean): void {
  updateType(docType, keptHistory, (record) => {
    for (const issue of issues) {
      if (issue.severity === "note") continue;
      const topic = canonicalTopic(issue.title);
      if (topic) add(record.uncheckedReviews, topic, issue.checked ? -1 : 1);
    }
  });
}

// The user added a left-alone change anyway.
export function forgetSkip(docType: string | null, topic: string, keptHistory: boolean): void {
  updateType(docType, keptHistory, (record) => {
    for (const skipped of Object.keys(record.skippedTopics)) {
      if (sameTopic(skipped, topic)) {
        delete record.skippedTopics[skipped];
        delete record.skippedAt[skipped];
      }
    }
    for (const skips of Object.values(record.bySide)) {
      for (const skipped of Object.keys(skips.skippedTopics)) {
        if (sameTopic(skipped, topic)) {
          delete skips.skippedTopics[skipped];
          delete skips.skippedAt[skipped];
        }
      }
    }
  });
}

// A playbook of the type was deleted: what it had absorbed starts again.
export function clearTypeObservations(docType: string | null, keptHistory: boolean): void {
  updateType(docType, keptHistory, (record) => {
    record.skippedTopics = {};
    record.skippedAt = {};
    record.uncheckedReviews = {};
    record.bySide = sideMap();
  });
}

// For the side the user acts for, that side's counts, and none for a side
// never counted while others were. A redline with no side, and any side
// while no side has been counted yet (the habits stored before sides were
// counted), use the type's.
export function leaveAloneTopicsFor(
  docType: string | null,
  keptHistory: boolean,
  side: string | null = null,
): string[] {
  if (!docType) return [];
  const record = observations(keptHistory).byKind[docType];
  const key = sideKey(side);
  const sides = Object.keys(record?.bySide ?? {}).length;
  const skips = key && sides ? record?.bySide[key] : record;
  return Object.entries(skips?.skippedTopics ?? {})
    .filter(([, count]) => count >= LEAVE_ALONE_AT)
    .map(([topic]) => topic);
}

export interface ObservedPreferences {
  kept: string[];
  skipped: string[];
  edited: string[];
  unticked: string[];
  // " — including …" for the playbook offer, or empty.
  offerClause: string;
  // The note that joins the learning prompt, or empty.
  synthesisNote: string;
}

function topList(map: TopicCounts): string[] {
  return Object.entries(map)
    .filter(([, count]) => count >= 1)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([topic]) => topic);
}

export function preferencesOf(record: TypeRecord | undefined): ObservedPreferences {
  const kept = topList(record?.keptTopics ?? {});
  const skipped = topList(record?.skippedTopics ?? {});
  const edited = topList(record?.editedTopics ?? {});
  const unticked = topList(record?.uncheckedReviews ?? {});
  const parts: string[] = [];
  if (kept.length) parts.push(kept.length === 1 ? "1 topic you kept" : `${kept.length} topics you kept`);
  if (skipped.length) parts.push(`${skipped.length} you skipped (${skipped.slice(0, 2).join(", ")})`);
  if (edited.length) parts.push(`your wording edits on ${edited.slice(0, 2).join(", ")}`);
  const offerClause = parts.length ? ` — including ${parts.join(" and ")}` : "";
  // A dropped proposal usually means it asked for more than the user
  // would, not that the other side's wording is acceptable to them.
  const lines = [
    kept.length ? `- Topics the attorney actively kept in redlines: ${kept.join(", ")}.` : "",
    ...skipped.map((topic) => `- ${topic}: the user usually declines proposals on this topic.`),
    unticked.length ? `- Review clause topics the attorney unchecked: ${unticked.join(", ")}.` : "",
    edited.length ? `- Topics where the attorney custom-edited the wording: ${edited.join(", ")}.` : "",
  ].filter(Boolean);
  const synthesisNote = lines.length ? `\n\nObserved clause preferences on this device:\n${lines.join("\n")}` : "";
  return { kept, skipped, edited, unticked, offerClause, synthesisNote };
}

// With a side, the topics turned down are that side's, as the redlines'
// leave-alone topics are (the type's while no side has been counted).
export function observedPreferences(
  docType: string | null,
  keptHistory: boolean,
  side: string | null = null,
): ObservedPreferences {
  const record = docType ? observations(keptHistory).byKind[docType] : undefined;
  const key = sideKey(side);
  if (!record || !key || !Object.keys(record.bySide).length) return preferencesOf(record);
  return preferencesOf({ ...record, skippedTopics: record.bySide[key]?.skippedTopics ?? {} });
}
