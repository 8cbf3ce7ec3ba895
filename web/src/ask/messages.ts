// The messages of an ordinary request: the system prompt, the documents with
// their paragraph ids, the thread's earlier turns and the request itself.
import { checklistPrompt, starterChecklist } from "../context/checklists";
import { NEUTRAL_READING, contextText, documentContextText } from "../context/context_text";
import { findGoverningLaw } from "../context/governing_law";
import { practiceState } from "../context/practice_state";
import type { ChatMessage } from "../models/completion_types";
import type { Thread } from "../matters/threads";
import { playbookPrompt } from "../playbooks/core/learning";
import { playbookById } from "../playbooks/core/playbook_store";
import { stylePrompt } from "../style/core/writing_style";
import { PLAYBOOK_SECTION_INSTRUCTION, REVIEW_HEADINGS_INSTRUCTION } from "../review/chunked_review";
import { DOCUMENT_READ, SYSTEM_PROMPT, packDocuments } from "./prompts";
import type { RequestOptions } from "./requests";

// The question as the thread shows it, when the box was left empty.
export function questionFor(text: string, kind: string, options: RequestOptions): string {
  const typed = text.trim();
  if (typed) return typed;
  if (options.task) return options.task.label;
  if (kind === "redline") return options.fromReview ? "Redline the issues I checked." : "Redline this document.";
  return "Review this document.";
}

function requestText(text: string, options: RequestOptions): string {
  const typed = text.trim();
  if (!options.task) return typed || "Review this.";
  const addition = typed ? `\n\n${options.task.id === "form" ? "The new deal" : "Also"}: ${typed}` : "";
  return `${options.task.instruction ?? ""}${addition}`;
}

// What frames every request of a thread: the side and state (empty when
// neither is known), the checklist the document is held against (empty
// when none applies) and the user's writing style (empty when none is
// saved). Each starts with two line breaks when present.
export interface StandingContext {
  partyAndState: string;
  // Present when a document is read for no side: a review or a redline is
  // told to read it neutrally (a question or a task needs no such word).
  neutral?: string;
  checklist: string;
  writingStyle: string;
}

// Home asks it for a document not yet in a thread.
export type StandingChoices = Pick<Thread, "client" | "docTypeId" | "playbookId" | "useStarter"> &
  Partial<Pick<Thread, "attachment">>;

export function standingContext(
  thread: StandingChoices,
  state: string | null = practiceState(),
  writingStyle: string = stylePrompt(),
): StandingContext {
  const playbook = playbookById(thread.playbookId);
  const starter = !thread.playbookId && thread.useStarter ? starterChecklist(thread.docTypeId) : null;
  // A document (not pasted text) brings the law it chooses, and is read
  // neutrally while no side is chosen.
  const document = thread.attachment && thread.attachment.kind !== "text" ? thread.attachment : null;
  return {
    partyAndState: documentContextText(
      document ? findGoverningLaw(document.paragraphs) : null,
      contextText(thread.client, state),
    ),
    ...(document !== null && !thread.client ? { neutral: `\n\n${NEUTRAL_READING}` } : {}),
    checklist: playbook
      ? `\n\n${playbookPrompt(playbook)}`
      : starter
        ? `\n\n${checklistPrompt(starter, thread.client)}`
        : "",
    writingStyle,
  };
}

// The whole context as one text, for screens that send it with a single
// paragraph or change.
export function standingText(standing: StandingContext): string {
  return `${standing.partyAndState}${standing.neutral ?? ""}${standing.checklist}${standing.writingStyle}`;
}

// The thread's last turn is the one being asked; the turns before it are
// the conversation so far. The checklist travels with the documents; the
// side and state with the request, except on a plain follow-up, where the
// conversation already carries them; the writing style with every request.
// A summary asked under the answer is the document read again, like a task,
// so it is told the side and the document's law as home's would be.
export function askMessages(
  thread: Thread,
  text: string,
  followUp: boolean,
  options: RequestOptions,
  standing: StandingContext,
): ChatMessage[] {
  const messages: ChatMessage[] = [{ role: "system", content: SYSTEM_PROMPT }];
  if (thread.attachment) {
    messages.push({ role: "user", content: `${packDocuments(thread.attachment, thread.extras)}${standing.checklist}` });
    messages.push({ role: "assistant", content: DOCUMENT_READ });
  }
  for (const earlier of thread.turns.slice(0, -1)) {
    messages.push({ role: "user", content: earlier.question }, { role: "assistant", content: earlier.answer });
  }
  const partyAndState = followUp && !options.task && !options.summary ? "" : standing.partyAndState;
  messages.push({ role: "user", content: `${requestText(text, options)}${partyAndState}${standing.writingStyle}` });
  return messages;
}

// A structured review's instruction; a checklist also asks for the section
// that measures the document against it.
export function reviewInstruction(text: string, standing: StandingContext): string {
  const measured = standing.checklist ? `\n\n${PLAYBOOK_SECTION_INSTRUCTION}` : "";
  return `${text.trim()}${standing.partyAndState}${standing.neutral ?? ""}${standing.checklist}\n\n${REVIEW_HEADINGS_INSTRUCTION}${measured}`;
}
