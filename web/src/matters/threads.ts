// Matters: the threads of questions and answers the user works in, held
// for the life of the page.
import type { Attachment } from "../document/attachment";
import type { Party } from "../document/party";
import type { Route } from "../models/completion_context";
import type { Receipt } from "../models/costs";
import type { ModelChoice } from "../models/model_choice";
import type { CitationCheck } from "../research/core/citation_checks";
import type { ParsedReview } from "../review/review_parser";

export interface DataReceipt {
  at: number;
  via: Route;
  docs: { name: string; pages: number | null; paragraphs: number; chars: number }[];
  local?: boolean;
  // On the user's own model server: its address, and whether it runs on
  // this computer.
  server?: { address: string; onThisComputer: boolean };
}

// A whole-paragraph replacement the counsel proposes; the user keeps or
// drops it and may reword it and its margin note (`reason`). `proposed` and
// `proposedReason` keep the counsel's first wording and note, for Undo;
// matters saved before the note could be edited have no `proposedReason`.
export interface ProposedChange {
  id: string;
  text: string;
  reason: string;
  topic?: string;
  keep: boolean;
  proposed: string;
  proposedReason?: string;
}

// A topic the counsel would have changed but left alone, because the user
// usually turns it down.
export interface LeftAloneTopic {
  topic: string;
  why: string;
}

export interface Turn {
  question: string;
  answer: string;
  details: string;
  choice: ModelChoice | null;
  kind: string;
  receipt?: DataReceipt;
  review?: ParsedReview | null;
  dates?: unknown[];
  changes?: ProposedChange[];
  leftAlone?: LeftAloneTopic[];
  checks?: CitationCheck[];
  cost?: Receipt | null;
  // For a review or redline of a document: the side it was read for, null
  // when it was read neutrally.
  side?: Party | null;
  // A redline file was made from these changes: what was kept and dropped
  // has been counted once, and a reopened screen does not count it again.
  redlineMade?: boolean;
}

// The user's answer to one of the other side's tracked changes in the
// response file they last made: what a playbook learns their position from.
export interface TheirChangeAnswer {
  id: string;
  answer: "rejected" | "countered";
  theirs: string;
  text: string;
}

export interface Thread {
  id: number;
  title: string;
  attachment: Attachment | null;
  extras: Attachment[];
  playbookId: string | null;
  useStarter: boolean;
  docTypeId: string | null;
  client: Party | null;
  lastOpened: number;
  turns: Turn[];
  counted?: boolean;
  answers?: TheirChangeAnswer[];
}

let nextId = 0;

export const threads = {
  list: [] as Thread[],
  current: null as Thread | null,
  busy: false,
};

export function newThreadId(): number {
  nextId += 1;
  return nextId;
}
