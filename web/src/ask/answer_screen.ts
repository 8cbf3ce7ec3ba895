// The answer screen's controls around the thread: follow-ups, redlines,
// citations and ticks, copying and saving the answer.
import { plainText } from "../answer/answer_blocks";
import { NO_NAMES } from "../answer/citations";
import { threadNames, wireThreadClicks } from "../answer/thread_view";
import { turnSide } from "../document/party";
import { cleanName, exportTitle } from "../export/export_names";
import { saveMattersHistory } from "../matters/history";
import { historyKept } from "../matters/retention";
import { recordTicks } from "../playbooks/core/observations";
import { threads } from "../matters/threads";
import { stopRun } from "../models/run_control";
import { call } from "../platform/commands";
import { copyText, deliverExport } from "../shell/delivery";
import { busyButton, byId, fieldValue, setText } from "../shell/dom";
import { errorText, isCancellation } from "../shell/errors";
import { screenTicket } from "../shell/screens";
import { checkAnswerCitations } from "../research/screen/answer_citations";
import { askFollowUp, openThreadChanges, openThreadRedline, STILL_ANSWERING } from "./ask_flow";
import { lastTurn, renderAfterArea, renderCurrentThread } from "./answer_view";
import { bytesToBase64 } from "../shell/base64";
import { buildInfo } from "../shell/build_info";
import { calendarFile, calendarFileName } from "../tasks/calendar_file";
import type { KeyDate } from "../tasks/key_dates";
import { coverNote } from "../tasks/cover_note";
import type { CoverNoteKind } from "../tasks/cover_note_prompts";
import { taskById } from "../tasks/task_table";
import { keptChangesForNote, keptRedline, REVIEW_QUESTION, SUMMARY_QUESTION } from "./follow_up_actions";

async function saveAnswer(buttonId: string, extension: "docx" | "pdf"): Promise<void> {
  setText("answer-error", "");
  const thread = threads.current;
  const answer = lastTurn(thread)?.answer ?? "";
  const title = exportTitle(thread?.title ?? null);
  const names = thread ? threadNames(thread) : NO_NAMES;
  const shown = screenTicket();
  try {
    await busyButton(buttonId, byId(buttonId)?.textContent ?? "", async () => {
      const bytesB64 =
        extension === "docx"
          ? await (await import("../export/word_export")).wordFileOf(answer, title, names)
          : (await import("../export/pdf_export")).pdfFileOf(answer, title, names);
      const url = await call("write_export", { name: `${title}.${extension}`, bytesB64 });
      if (!shown.isCurrent()) return;
      await deliverExport(
        url,
        extension === "docx"
          ? "application/vnd.openxmlformats-officedocument.wordprocessingml.document"
          : "application/pdf",
        title,
      );
    });
  } catch (error) {
    const text = errorText(error);
    if (shown.isCurrent() && !isCancellation(text)) setText("answer-error", `Couldn't create the file: ${text}`);
  }
}

async function saveKeyDates(): Promise<void> {
  setText("answer-error", "");
  const thread = threads.current;
  const dates = (lastTurn(thread)?.dates ?? []) as KeyDate[];
  if (!thread || !dates.length) return;
  const title = cleanName(thread.title);
  // Disabled rather than relabelled: the label is re-counted on every render.
  const button = byId<HTMLButtonElement>("dates-btn");
  if (button) button.disabled = true;
  const shown = screenTicket();
  try {
    const text = calendarFile(dates, thread.title, new Date(), buildInfo.mailDomain);
    const url = await call("write_export", {
      name: calendarFileName(title),
      bytesB64: bytesToBase64(new TextEncoder().encode(text)),
    });
    if (shown.isCurrent()) await deliverExport(url, "text/calendar", title);
  } catch (error) {
    const text = errorText(error);
    if (shown.isCurrent() && !isCancellation(text)) setText("answer-error", `Couldn't make the calendar file: ${text}`);
  } finally {
    if (button) button.disabled = false;
  }
}

// The same question again, answered by the strongest model in place of the
// last answer.
function askStronger(): void {
  const thread = threads.current;
  const turn = lastTurn(thread);
  if (threads.busy || !thread || !turn) return;
  thread.turns.pop();
  void askFollowUp(turn.question, { bestQuality: true });
}

function flash(id: string, text: string): void {
  const label = byId(id)?.querySelector("span") ?? byId(id);
  if (!label) return;
  const previous = label.textContent;
  label.textContent = text;
  setTimeout(() => (label.textContent = previous), 1600);
}

// The matter's document worked on again, as the next turn of its thread.
function wireDocumentActions(): void {
  byId("fu-review")?.addEventListener("click", () => void askFollowUp(REVIEW_QUESTION, { review: true }));
  byId("fu-summary")?.addEventListener("click", () => void askFollowUp(SUMMARY_QUESTION, { summary: true }));
  byId("fu-dates")?.addEventListener("click", () => {
    const task = taskById("keydates");
    if (task) void askFollowUp("", { task });
  });
  const note = (kind: CoverNoteKind, buttonId: string) => () => {
    const thread = threads.current;
    const turn = thread ? keptRedline(thread) : null;
    if (!thread || !turn) return;
    // The note sends the redline as proposed, for the side it was read for,
    // even when the matter has since been taken up for another.
    void coverNote(
      kind,
      {
        docName: thread.title,
        client: turnSide(turn, thread.client),
        mode: "redline",
        changes: keptChangesForNote(thread, turn),
      },
      null,
      buttonId,
    );
  };
  byId("fu-counsel")?.addEventListener("click", note("counsel", "fu-counsel"));
  byId("fu-client")?.addEventListener("click", note("client", "fu-client"));
}

export function wireAnswerScreen(): void {
  wireThreadClicks({
    current: () => threads.current,
    stop: stopRun,
    // A tick is part of the matter: it is kept like any other change to it.
    ticked: () => {
      renderAfterArea();
      void saveMattersHistory();
    },
    historyKept,
  });

  byId("follow-btn")?.addEventListener("click", () => {
    const text = fieldValue("follow");
    if (text.trim() && threads.current) void askFollowUp(text);
  });
  byId("follow")?.addEventListener("input", (event) => {
    const box = event.target as HTMLTextAreaElement;
    box.style.height = "auto";
    box.style.height = `${Math.min(140, box.scrollHeight)}px`;
  });
  byId("redline-btn")?.addEventListener("click", () => {
    const thread = threads.current;
    const turn = lastTurn(thread);
    if (!thread || !turn) return;
    const review = turn.review;
    if (turn.kind === "redline" && (turn.changes?.length || turn.leftAlone?.length)) {
      openThreadRedline(thread, turn);
    } else if (review?.issues.some((issue) => issue.checked)) {
      // The ticks count once, for the redline they lead to: a press that
      // starts nothing (another thread's request still runs) counts nothing.
      if (threads.busy) {
        setText("answer-error", STILL_ANSWERING);
        return;
      }
      recordTicks(thread.docTypeId, review.issues, historyKept());
      void askFollowUp("Redline the issues I checked.", { redline: true, fromReview: review });
    } else {
      void askFollowUp("Make a redline of the document.", { redline: true });
    }
  });
  wireDocumentActions();
  byId("their-btn")?.addEventListener("click", () => {
    if (threads.current) openThreadChanges(threads.current);
  });
  byId("copy-btn")?.addEventListener("click", () => {
    const thread = threads.current;
    copyText(plainText(lastTurn(thread)?.answer ?? "", thread ? threadNames(thread) : NO_NAMES)).then(
      () => flash("copy-btn", "Copied"),
      () => flash("copy-btn", "Failed"),
    );
  });
  byId("dates-btn")?.addEventListener("click", () => void saveKeyDates());
  byId("cite-btn")?.addEventListener("click", () => {
    const thread = threads.current;
    const turn = lastTurn(thread);
    if (thread && turn) void checkAnswerCitations(thread, turn, { automatic: false, rerender: renderCurrentThread });
  });
  byId("stronger-btn")?.addEventListener("click", askStronger);
  byId("word-btn")?.addEventListener("click", () => void saveAnswer("word-btn", "docx"));
  byId("pdf-btn")?.addEventListener("click", () => void saveAnswer("pdf-btn", "pdf"));
  byId("copy-details")?.addEventListener("click", () => {
    copyText(lastTurn(threads.current)?.details ?? "").then(
      () => flash("copy-details", "Copied"),
      () => flash("copy-details", "Couldn't copy"),
    );
  });
}
