// The messages of an ordinary request: the system prompt, the documents with
// their paragraph ids, the thread's earlier turns and the request itself.
import type { ChatMessage } from "../models/completion_types";
import type { Thread } from "../matters/threads";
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

// The thread's last turn is the one being asked; the turns before it are
// the conversation so far.
export function askMessages(thread: Thread, text: string, options: RequestOptions): ChatMessage[] {
  const messages: ChatMessage[] = [{ role: "system", content: SYSTEM_PROMPT }];
  if (thread.attachment) {
    messages.push({ role: "user", content: packDocuments(thread.attachment, thread.extras) });
    messages.push({ role: "assistant", content: DOCUMENT_READ });
  }
  for (const earlier of thread.turns.slice(0, -1)) {
    messages.push({ role: "user", content: earlier.question }, { role: "assistant", content: earlier.answer });
  }
  messages.push({ role: "user", content: requestText(text, options) });
  return messages;
}
