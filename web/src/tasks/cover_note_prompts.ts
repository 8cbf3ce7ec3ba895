// The prompts for cover notes: an email to opposing counsel, or a note to
// the client, sent with a redline or a response to the other side's markup.
import type { Party } from "../document/party";

export type CoverNoteKind = "counsel" | "client";

export interface CoverNoteChange {
  para: string;
  // The clause as the document numbers it ("8.1(a)"), so the note can name
  // it; absent for an unnumbered paragraph (its ¶ means nothing to a reader).
  clause?: string | undefined;
  before: string;
  after: string;
  reason: string;
}

export interface CoverNoteRequest {
  docName: string;
  client: Party | null;
  // "response" when answering the other side's markup; anything else is
  // the user's own redline.
  mode: string;
  changes: readonly CoverNoteChange[];
  // How many of their changes the response leaves unanswered (listed with
  // the rest, their reason saying so).
  unanswered?: number;
}

export const COVER_NOTE_SYSTEM_PROMPT = [
  "You are Kestrium, drafting for an attorney. Write in plain, courteous, professional English — no",
  "legalese padding, no exclamation marks, no flattery. Never invent facts, names, dates or terms that",
  "aren't given. Use [square brackets] for anything the attorney must fill in. Output only the draft.",
].join("\n");

export const MAX_LISTED_CHANGES = 40;

function changeList(changes: readonly CoverNoteChange[]): string {
  return changes
    .slice(0, MAX_LISTED_CHANGES)
    .map((change, i) =>
      [
        `${i + 1}. ${change.clause ? `(${change.clause}) ` : ""}${change.reason || "(no reason given)"}`,
        `   Before: ${change.before.slice(0, 400)}`,
        `   After: ${change.after.slice(0, 400)}`,
      ].join("\n"),
    )
    .join("\n");
}

export function coverNotePrompt(kind: CoverNoteKind, request: CoverNoteRequest, writingStyle = ""): string {
  const named = request.client
    ? `${request.client.name}${request.client.role ? ` (the ${request.client.role})` : ""}`
    : null;
  const client = named ?? "my client";
  const what = request.mode === "response" ? "our response to their markup of" : "our redline of";
  const lines =
    kind === "counsel"
      ? [
          `Draft a short email from me (counsel for ${client}) to opposing counsel, sending ${what} "${request.docName}" (attached as a Word file with tracked changes).`,
          "Open with one line saying what is attached. Then summarise the main points in 3–6 short bullets, most important first — explain our position briefly, firmly and politely. Don't list every small wording change; say there are some clean-up edits if so.",
          "Close by inviting a call to resolve open points. Start with a Subject line. Sign off as [Your name].",
        ]
      : [
          `Draft a short note from me to ${named ? `my client ${named}` : "my client"} explaining, in plain English for a non-lawyer, ${what} "${request.docName}" that I am sending to the other side.`,
          "Say in 3–6 bullets what we asked to change and why it protects them, most important first. Then list anything I need them to decide or confirm, as questions. Keep it under 250 words. Start with a Subject line. Sign off as [Your name].",
        ];
  const unanswered = request.unanswered
    ? [
        `${request.unanswered === 1 ? "One of their changes is" : `${request.unanswered} of their changes are`} not answered yet (listed as "Not answered yet"): say plainly that we haven't taken a position on ${request.unanswered === 1 ? "it" : "them"} yet; never describe ${request.unanswered === 1 ? "it" : "them"} as accepted or agreed.`,
      ]
    : [];
  return `${[...lines, ...unanswered, "", "The changes:", changeList(request.changes)].join("\n")}${writingStyle}`;
}
