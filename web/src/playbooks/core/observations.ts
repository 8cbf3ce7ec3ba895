// What the client learns from how the user handles the counsel's proposals,
// per kind of agreement: topics kept, dropped and re-worded in redlines and
// review issues left unticked. Dropped topics become the topics later
// redlines leave alone; all of it hints the playbook learning.
//
// Observations are stored only while the matters history is kept on this
// computer; otherwise they live in memory for this run of the client, so the
// caller says each time whether they may be stored.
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
  editedTopics: TopicCounts;
  uncheckedReviews: TopicCounts;
}

export interface Observations {
  byKind: Record<string, TypeRecord>;
  styleCounts: TopicCounts;
  styleOfferDismissed: boolean;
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
  return { deals: 0, keptTopics: {}, skippedTopics: {}, editedTopics: {}, uncheckedReviews: {} };
}

function asRecord(value: unknown): TypeRecord {
  const entry = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  return {
    deals: typeof entry.deals === "number" && entry.deals > 0 ? Math.floor(entry.deals) : 0,
    keptTopics: counts(entry.keptTopics),
    skippedTopics: counts(entry.skippedTopics),
    editedTopics: counts(entry.editedTopics),
    uncheckedReviews: counts(entry.uncheckedReviews),
  };
}

export function parseObservations(text: string | null): Observations {
  const empty: Observations = { byKind: {}, styleCounts: {}, styleOfferDismissed: false };
  try {
    const value: unknown = JSON.parse(text ?? "{}");
    if (typeof value !== "object" || value === null || Array.isArray(value)) return empty;
    const entry = value as Record<string, unknown>;
    const byKind: Record<string, TypeRecord> = {};
    if (typeof entry.byKind === "object" && entry.byKind !== null) {
      for (const [type, record] of Object.entries(entry.byKind)) {
        if (RECORDED_TYPES.includes(type)) byKind[type] = asRecord(record);
      }
    }
    return { byKind, styleCounts: counts(entry.styleCounts), styleOfferDismissed: entry.styleOfferDismissed === true };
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

// After the first redline file of a redline screen's opening: the changes
// kept and dropped. Style evidence is counted by the caller that knows the
// style kinds (`styleKinds`), once per redline.
export function recordRedline(
  docType: string | null,
  kept: readonly HandledChange[],
  dropped: readonly HandledChange[],
  keptHistory: boolean,
  styleKinds: readonly string[] = [],
): void {
  if (styleKinds.length) {
    const all = observations(keptHistory);
    for (const kind of new Set(styleKinds)) add(all.styleCounts, kind, 1);
    save(all, keptHistory);
  }
  updateType(docType, keptHistory, (record) => {
    record.deals += 1;
    const keptTopics = new Set<string>();
    for (const change of kept) {
      const topic = canonicalTopic(change.topic ?? "");
      if (!topic) continue;
      keptTopics.add(topic);
      add(record.keptTopics, topic, 1);
      if (wasEdited(change)) add(record.editedTopics, topic, 1);
      add(record.skippedTopics, topic, -1);
    }
    for (const change of dropped) {
      const topic = canonicalTopic(change.topic ?? "");
      if (topic && !keptTopics.has(topic)) add(record.skippedTopics, topic, 1);
    }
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
      if (sameTopic(skipped, topic)) delete record.skippedTopics[skipped];
    }
  });
}

// A playbook of the type was deleted: what it had absorbed starts again.
export function clearTypeObservations(docType: string | null, keptHistory: boolean): void {
  updateType(docType, keptHistory, (record) => {
    record.skippedTopics = {};
    record.uncheckedReviews = {};
  });
}

export function leaveAloneTopicsFor(docType: string | null, keptHistory: boolean): string[] {
  if (!docType) return [];
  const record = observations(keptHistory).byKind[docType];
  return Object.entries(record?.skippedTopics ?? {})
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
  const lines = [
    kept.length ? `- Topics the attorney actively kept in redlines: ${kept.join(", ")}.` : "",
    skipped.length
      ? `- Topics the attorney declined to mark up (treat gently or note as acceptable fallback): ${skipped.join(", ")}.`
      : "",
    unticked.length ? `- Review clause topics the attorney unchecked: ${unticked.join(", ")}.` : "",
    edited.length ? `- Topics where the attorney custom-edited the wording: ${edited.join(", ")}.` : "",
  ].filter(Boolean);
  const synthesisNote = lines.length ? `\n\nObserved clause preferences on this device:\n${lines.join("\n")}` : "";
  return { kept, skipped, edited, unticked, offerClause, synthesisNote };
}

export function observedPreferences(docType: string | null, keptHistory: boolean): ObservedPreferences {
  return preferencesOf(docType ? observations(keptHistory).byKind[docType] : undefined);
}
