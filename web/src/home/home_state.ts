// What home holds between requests: the attachment, its extra documents, the
// chosen client and the pending actions.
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
  parties: [] as Party[],
  client: null as Party | null,
  // A task waiting for the documents or the description it needs.
  pendingTask: null as Task | null,
  pendingStarter: null as "redline" | "review" | "summary" | null,
  pendingRoutine: false,
  showInstructions: false,
};

export const MAX_EXTRAS = 4;
