// Matters: the threads of questions and answers the user works in, held
// for the life of the page.
import type { Attachment } from "../document/attachment";
import type { Party } from "../document/party";
import type { Route } from "../models/completion_context";
import type { Receipt } from "../models/costs";
import type { ModelChoice } from "../models/model_choice";
import type { ParsedReview } from "../review/review_parser";

export interface DataReceipt {
  at: number;
  via: Route;
  docs: { name: string; pages: number | null; paragraphs: number; chars: number }[];
  local?: boolean;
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
  changes?: unknown[];
  leftAlone?: string[];
  checks?: unknown;
  cost?: Receipt | null;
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
