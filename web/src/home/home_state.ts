// What home holds between requests: the attachment, its extra documents, what
// kind of document it is, its parties and the chosen client, the checklist
// choice and the pending actions.
import type { DocType } from "../context/doc_types";
import type { GoverningLaw } from "../context/governing_law";
import type { Attachment } from "../document/attachment";
import type { Party } from "../document/party";
import type { Task } from "../tasks/task_table";

export interface AskOptions {
  redline?: boolean;
  review?: boolean;
  summary?: boolean;
  fromRoutine?: boolean;
  task?: Task;
}

export const home = {
  attachment: null as Attachment | null,
  extras: [] as Attachment[],
  docType: null as DocType | null,
  parties: [] as Party[],
  client: null as Party | null,
  // The user chose to go on without a side for this attachment.
  sideDeferred: false,
  // The law the attached document chooses, when it names one.
  law: null as GoverningLaw | null,
  // The checklist the user picked for this attachment (null: not picked, so
  // the picker follows the document's type), and whether the picker is open.
  checklistChoice: null as string | null,
  checklistPickerOpen: false,
  // A playbook just made from the built-in checklist, for the picker to
  // select when home returns.
  justCreatedPlaybook: null as string | null,
  // A task waiting for the documents or the description it needs.
  pendingTask: null as Task | null,
  pendingStarter: null as "redline" | "review" | "summary" | null,
  // A review or redline started from a starter, waiting for the side to be
  // settled for the document just picked.
  awaitingSide: null as "redline" | "review" | null,
  // The instruction a routine put in the request box while its document is
  // picked.
  pendingRoutine: null as string | null,
  showInstructions: false,
};

export const MAX_EXTRAS = 4;
