// Cover notes for a redline or a response: drafted on the strongest model,
// shown in a sheet to copy into the user's email.
import { reportedRun } from "../models/reported_run";
import { EMPTY_ANSWER } from "../models/text_completion";
import { copyText, revealExport } from "../shell/delivery";
import { busyButton, setText } from "../shell/dom";
import { errorText } from "../shell/errors";
import { html } from "../shell/markup";
import { screenTicket } from "../shell/screens";
import { openSheet } from "../shell/sheet";
import { stylePrompt } from "../style/core/writing_style";
import { word } from "../shell/wording";
import {
  COVER_NOTE_SYSTEM_PROMPT,
  coverNotePrompt,
  withUnansweredStatement,
  type CoverNoteKind,
  type CoverNoteRequest,
} from "./cover_note_prompts";

const DRAFT_LIMIT = 2000;

// The writing-style text is added when the user has taught one.
export async function draftCoverNote(
  kind: CoverNoteKind,
  request: CoverNoteRequest,
  writingStyle = "",
): Promise<string> {
  return reportedRun(
    "draft",
    DRAFT_LIMIT,
    { system: COVER_NOTE_SYSTEM_PROMPT, user: coverNotePrompt(kind, request, writingStyle) },
    (reply) => {
      if (reply.status === "blocked") throw new Error(reply.reason);
      const text = reply.text.trim();
      // An empty sheet to copy would look like a note with nothing in it.
      if (!text) throw new Error(EMPTY_ANSWER);
      return withUnansweredStatement(kind, text, request);
    },
  );
}

// savedFile: the file URL of the redline saved with it, when there is one.
export function showCoverNote(kind: CoverNoteKind, text: string, savedFile: string | null): void {
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">${kind === "counsel" ? html`Email to opposing counsel` : html`Note to your client`}</h2>
     <p class="sheet-sub">Check it, then copy it into your email. Nothing goes to anyone until you send it.</p>
     <pre class="cover-note">${text}</pre>
     <button class="primary" type="button" id="cover-copy">Copy text to clipboard</button>
     ${savedFile ? html`<button class="secondary" type="button" id="cover-reveal">Show saved redline in folder</button>` : []}
     <p class="status-line" id="cover-status" role="status" aria-live="polite"></p>
     <p class="sheet-sub">Made from the changes you kept, sent to the AI service with zero data retention; nothing is kept there.</p>`,
    (body) => {
      body.querySelector("#cover-copy")?.addEventListener("click", () => {
        copyText(text).then(
          () => setText("cover-status", "Copied — paste it into Outlook or your email."),
          () => setText("cover-status", "Couldn't copy. Select the text and copy it instead."),
        );
      });
      body.querySelector("#cover-reveal")?.addEventListener("click", () => {
        if (savedFile) revealExport(savedFile).catch((error: unknown) => setText("cover-status", errorText(error)));
      });
    },
  );
}

export function showCoverNoteFailure(error: unknown): void {
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Couldn't draft that</h2>
     <p class="sheet-sub">${word(errorText(error))}</p>`,
  );
}

// The button that asked for the draft says what is being drafted, and stays
// disabled, until the sheet shows it. A draft that arrives after the user
// left that screen (or the account's time here ended) shows nowhere.
export async function coverNote(
  kind: CoverNoteKind,
  request: CoverNoteRequest,
  savedFile: string | null,
  buttonId: string,
): Promise<void> {
  const shown = screenTicket();
  await busyButton(buttonId, kind === "counsel" ? "Drafting the email…" : "Drafting the note…", async () => {
    try {
      const text = await draftCoverNote(kind, request, stylePrompt());
      if (shown.isCurrent()) showCoverNote(kind, text, savedFile);
    } catch (error) {
      if (shown.isCurrent()) showCoverNoteFailure(error);
    }
  });
}
