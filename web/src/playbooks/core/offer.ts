// The offer to build a playbook, made after the second agreement of a kind
// the user reviewed or redlined here without one: how many of each kind were
// worked on, the user's "not now" and "never", and the documents already
// open that the playbook could be learned from.
import type { Attachment } from "../../document/attachment";
import { recordedSide, roleKey, sameRole, type Party } from "../../document/party";
import { docTypeById, docTypeFromName } from "../../context/doc_types";
import { findParties } from "../../context/parties";
import { holdsAccountData } from "../../shell/held_data";
import { historyBound, isPlainObject, storedJson } from "../../shell/history_bound";
import { stored } from "../../shell/stored_data";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { observedPreferences, RECORDED_TYPES } from "./observations";
import { playbookFor, playbooks } from "./playbook_store";
import { MAX_LEARNING_DOCUMENTS, type LearningDocument } from "./learning";
import { sourceParagraphs, type ChangeAnswer, type KeptChange, type SourceParagraph } from "./examples";

export interface OfferCount {
  done: number;
  snoozedUntil?: number;
  never?: boolean;
}

export type OfferState = Record<string, OfferCount>;

// What the offer needs of a thread: its document, the side the user acts
// for in it, and what the user did to it: the changes kept in the redlines
// they made, and their answers to the other side's changes. Saved matters
// come back from disk, so each of these is checked before it is used.
export interface OfferThread {
  id: number;
  docTypeId: string | null;
  playbookId: string | null;
  counted?: boolean;
  attachment: Pick<Attachment, "name" | "kind" | "paragraphs"> | null;
  client?: Party | null;
  turns?: readonly OfferTurn[];
  answers?: readonly unknown[];
}

export interface OfferTurn {
  changes?: readonly unknown[];
  redlineMade?: boolean;
  side?: unknown;
}

export interface PlaybookOffer {
  threadId: number;
  docType: string;
  // What the text was made from, to say it again as the matters change.
  label: string;
  done: number;
  clause: string;
  text: string;
  yes: string;
  never: string;
  name: string;
  documents: LearningDocument[];
  // The role the user acts for in the offer's thread, when known.
  side: string | null;
}

const MIN_DOCUMENT_CHARS = 80;

function parseOfferState(text: string | null): OfferState {
  const value = storedJson(text);
  if (!isPlainObject(value)) return {};
  const state: OfferState = {};
  for (const [type, entry] of Object.entries(value)) {
    if (!isPlainObject(entry)) continue;
    const { done, snoozedUntil, never } = entry;
    if (typeof done !== "number" || !Number.isFinite(done)) continue;
    state[type] = { done };
    if (typeof snoozedUntil === "number") state[type].snoozedUntil = snoozedUntil;
    if (never === true) state[type].never = true;
  }
  return state;
}

// How many agreements of each kind the user worked on is learned from the
// matters: on disk only while the history is kept. A write storage refuses
// is lost: an offer asked again is the worst that can come of it.
const offerCounts = historyBound(stored.playbookOffer.name, parseOfferState, (text) =>
  localStorage.setItem(stored.playbookOffer.name, text),
);

export function offerState(kept: boolean): OfferState {
  return offerCounts.read(kept);
}

function saveOfferState(state: OfferState, kept: boolean): void {
  offerCounts.write(state, kept);
}

export function ordinal(n: number): string {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  return `${n}${{ 1: "st", 2: "nd", 3: "rd" }[n % 10] ?? "th"}`;
}

function documentText(attachment: OfferThread["attachment"]): string {
  return (attachment?.paragraphs ?? [])
    .map((paragraph) => paragraph.text)
    .filter((text) => text.trim())
    .join("\n");
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

function record(value: unknown): Record<string, unknown> | null {
  return isPlainObject(value) ? value : null;
}

// The changes the user kept in the redlines they made from this thread
// (a proposal they never made a file from is only the counsel's).
export function keptChanges(thread: OfferThread, paragraphs: readonly SourceParagraph[]): KeptChange[] {
  const numbers = new Map(paragraphs.map((paragraph) => [paragraph.id, paragraph.number ?? null]));
  const kept: KeptChange[] = [];
  const role = isText(thread.client?.role) ? thread.client.role : null;
  for (const turn of thread.turns ?? []) {
    if (!record(turn) || turn.redlineMade !== true || !Array.isArray(turn.changes)) continue;
    // A redline made before the matter was taken up for another side kept
    // that side's positions, not the side the matter is now read for.
    const side = recordedSide(turn)?.role ?? null;
    if (role && side && !sameRole(side, role)) continue;
    for (const entry of turn.changes) {
      const change = record(entry);
      if (!change || change.keep !== true || !isText(change.id) || !isText(change.text) || !change.text.trim())
        continue;
      kept.push({
        id: change.id,
        number: numbers.get(change.id) ?? null,
        text: change.text,
        note: isText(change.reason) ? change.reason : "",
      });
    }
  }
  return kept;
}

export function changeAnswers(thread: OfferThread, paragraphs: readonly SourceParagraph[]): ChangeAnswer[] {
  const numbers = new Map(paragraphs.map((paragraph) => [paragraph.id, paragraph.number ?? null]));
  const answers: ChangeAnswer[] = [];
  for (const entry of Array.isArray(thread.answers) ? thread.answers : []) {
    const answer = record(entry);
    if (!answer || !isText(answer.id) || !isText(answer.theirs) || !isText(answer.text)) continue;
    if (answer.answer !== "rejected" && answer.answer !== "countered") continue;
    answers.push({
      id: answer.id,
      number: numbers.get(answer.id) ?? null,
      answer: answer.answer,
      theirs: answer.theirs,
      text: answer.text,
    });
  }
  return answers;
}

// The party the user acts for in the thread, as one of the document's
// parties where it is one (so the teaching screen's choice shows it).
function sideOf(client: Party | null | undefined, parties: readonly Party[]): Party | null {
  if (!client || !isText(client.name)) return null;
  const known = parties.find((party) => party.name.toLowerCase() === client.name.toLowerCase());
  return known ?? { name: client.name, role: isText(client.role) ? client.role : null };
}

// Documents of the type already open in the thread list, in its order:
// distinct file names, none too short to teach anything. Each is a document
// the user reviewed here, usually the other side's draft: it is labelled so,
// and what the user did to it is the evidence of their positions.
// With `side` (the role the user acts for in the thread the offer is made
// on), a matter where the user acted for another side is left out: its kept
// changes are that side's positions, and as most of the set they would
// make the playbook that side's.
export function gatherDocuments(
  docType: string,
  list: readonly OfferThread[],
  side: string | null = null,
): LearningDocument[] {
  const documents: LearningDocument[] = [];
  const names = new Set<string>();
  for (const thread of list) {
    if (documents.length >= MAX_LEARNING_DOCUMENTS) break;
    const role = isText(thread.client?.role) ? thread.client.role : null;
    if (side && role && !sameRole(role, side)) continue;
    const attachment = thread.attachment;
    if (!attachment || attachment.kind === "text" || !attachment.paragraphs.length) continue;
    if ((thread.docTypeId ?? docTypeFromName(attachment.name)?.id) !== docType) continue;
    const key = attachment.name.toLowerCase();
    if (names.has(key)) continue;
    const text = documentText(attachment);
    if (text.length < MIN_DOCUMENT_CHARS) continue;
    names.add(key);
    const paragraphs = sourceParagraphs(attachment.paragraphs);
    const parties = findParties(paragraphs);
    documents.push({
      name: attachment.name,
      paragraphs,
      origin: "reviewed",
      side: sideOf(thread.client, parties),
      parties,
      kept: keptChanges(thread, paragraphs),
      answers: changeAnswers(thread, paragraphs),
    });
  }
  return documents;
}

// What the offer will learn from, said before the user agrees: the changes
// the user kept and answered are their positions; the drafts they only
// reviewed show the topics.
export interface OfferEvidence {
  changes: number;
  side: string | null;
}

function learnsFrom(label: string, gathered: number, evidence: OfferEvidence): string {
  const whose = evidence.side ? ` for the ${evidence.side}` : "";
  if (evidence.changes === 0)
    return `Want me to build your ${label} playbook${whose} from the ${gathered} ${label}s you already opened? You only reviewed them, so they show the topics rather than your positions — add an agreement you signed or your own form on the next screen.`;
  const changes = evidence.changes === 1 ? "the change" : `the ${evidence.changes} changes`;
  return `Want me to build your ${label} playbook${whose} from ${changes} you kept or answered on the ${gathered} ${label}s you already opened — no extra uploads needed? Their drafts only show the topics.`;
}

export function offerTexts(
  label: string,
  done: number,
  clause: string,
  gathered: number,
  evidence: OfferEvidence = { changes: 0, side: null },
): { text: string; yes: string; never: string } {
  const lead = `That's the ${ordinal(done)} ${label} you've worked on here${clause}.`;
  const never = `Don't ask again for ${label}s`;
  if (gathered >= 2)
    return {
      text: `${lead} ${learnsFrom(label, gathered, evidence)}`,
      yes: "Build my playbook",
      never,
    };
  return {
    text: `${lead} Want me to learn your usual ${label} positions so I can redline the next one your way?`,
    yes: gathered === 1 ? "Review & build" : "Teach me",
    never,
  };
}

// The offer shown, for the thread it belongs to and the account it was made for.
let pending: { offer: PlaybookOffer; account: WorkTicket } | null = null;

export function pendingPlaybookOffer(): PlaybookOffer | null {
  if (pending && !pending.account.isCurrent()) pending = null;
  return pending?.offer ?? null;
}

export function offerBelongsTo(threadId: number): boolean {
  return pendingPlaybookOffer()?.threadId === threadId;
}

export function clearPlaybookOffer(): void {
  pending = null;
}
// The offer carries the documents of the matters it was made on.
holdsAccountData({
  name: "the playbook offer",
  owner: "playbooks/core/offer.ts",
  heldFor: "matters",
  forget: clearPlaybookOffer,
});

function evidenceOf(documents: readonly LearningDocument[]): OfferEvidence {
  const roles = new Set(documents.map((document) => roleKey(document.side?.role) ?? ""));
  const role = roles.size === 1 ? (documents[0]?.side?.role ?? null) : null;
  return {
    changes: documents.reduce((sum, document) => sum + document.kept.length + document.answers.length, 0),
    side: role,
  };
}

// After every finished request; tasks count as "ask".
export function considerPlaybookOffer(
  thread: OfferThread,
  kind: string,
  list: readonly OfferThread[],
  keptHistory: boolean,
): PlaybookOffer | null {
  const docType = thread.docTypeId;
  if (thread.counted || !docType) return null;
  if (kind !== "review" && kind !== "redline") return null;
  thread.counted = true;
  if (!RECORDED_TYPES.includes(docType)) return null;
  const state = offerState(keptHistory);
  const count = (state[docType] ??= { done: 0 });
  count.done += 1;
  saveOfferState(state, keptHistory);
  const own = playbooks();
  if (playbookFor(docType, own, thread.client?.role ?? null)) return null;
  if (thread.playbookId !== null && own.some((playbook) => playbook.id === thread.playbookId)) return null;
  if (count.never || count.done < 2 || count.done < (count.snoozedUntil ?? 0)) return null;
  const label = docTypeById(docType)?.label ?? docType;
  const side = isText(thread.client?.role) ? thread.client.role : null;
  const documents = gatherDocuments(docType, list, side);
  const clause = observedPreferences(docType, keptHistory).offerClause;
  const offer: PlaybookOffer = {
    threadId: thread.id,
    docType,
    label,
    done: count.done,
    clause,
    name: `My ${label} positions`,
    documents,
    side,
    ...offerTexts(label, count.done, clause, documents.length, evidenceOf(documents)),
  };
  pending = { offer, account: takeTicket() };
  return offer;
}

// The offer as it stands now: it is made when a review or a redline
// proposal finishes, before the user keeps or drops a single change, so what
// it learns from (and says it learns from) is gathered again when it is shown
// and when the user says yes.
export function currentOffer(offer: PlaybookOffer, list: readonly OfferThread[]): PlaybookOffer {
  const documents = gatherDocuments(offer.docType, list, offer.side);
  if (!documents.length) return offer;
  return {
    ...offer,
    documents,
    ...offerTexts(offer.label, offer.done, offer.clause, documents.length, evidenceOf(documents)),
  };
}

export function snoozeOffer(docType: string, keptHistory: boolean): void {
  const state = offerState(keptHistory);
  const count = (state[docType] ??= { done: 0 });
  count.snoozedUntil = count.done + 3;
  saveOfferState(state, keptHistory);
  if (pending?.offer.docType === docType) pending = null;
}

export function neverOffer(docType: string, keptHistory: boolean): void {
  const state = offerState(keptHistory);
  (state[docType] ??= { done: 0 }).never = true;
  saveOfferState(state, keptHistory);
  if (pending?.offer.docType === docType) pending = null;
}
