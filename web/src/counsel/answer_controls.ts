// The answer screen's controls around the thread: what to do next with an
// answer, saving it, follow-ups, and the recent list on home.
import { invoke } from "../platform/bridge";
import { plainText } from "../shell/answer_blocks";
import { copyText, deliverExport } from "../shell/delivery";
import { busyButton, byId, escapeHtml, fieldValue, setShown, setText } from "../shell/dom";
import { errorText, isCancellation } from "../shell/errors";
import { chevron } from "../shell/icons";
import { exportTitle } from "../shell/export_names";
import { dropAttachment } from "../shell/home";
import { hooks } from "../shell/hooks";
import { platform } from "../shell/platform";
import { showScreen } from "../shell/screens";
import { wireThreadClicks } from "../shell/thread_view";
import { askCounsel, renderCurrentThread, setAfterArea } from "./ask_flow";
import { stopRun } from "./run_control";
import { threads, type Thread } from "./threads";

// Whether recent matters are kept on this machine (the history is on).
export function historyKept(): boolean {
  const stored = localStorage.getItem("kt.matters.days") ?? "";
  const days = ["0", "7", "30", "90"].includes(stored) ? Number(stored) : 30;
  return platform.shell && !platform.mac && days > 0;
}

function lastTurn(thread: Thread | null) {
  return thread?.turns.at(-1) ?? null;
}

export function renderAfterArea(): void {
  const thread = threads.current;
  const turn = lastTurn(thread);
  const answered = Boolean(turn?.a);
  setShown("after", answered);
  if (!thread || !turn) return;
  const document = thread.attachment && thread.attachment.kind !== "text";
  const emptyRedline = turn.kind === "redline" && !turn.changes?.length && !turn.leftAlone?.length;
  setShown("redline-btn", Boolean(document && !thread.extras.length && answered && !emptyRedline));
  const button = byId<HTMLButtonElement>("redline-btn");
  if (button) button.disabled = false;
  if (turn.kind === "redline") {
    setText("redline-label", "Review the proposed changes");
  } else if (turn.review?.issues.length) {
    const ticked = turn.review.issues.filter((issue) => issue.checked).length;
    setText("redline-label", ticked ? `Redline the ${ticked} I checked` : "Tick the issues to redline");
    if (button) button.disabled = ticked === 0;
  } else {
    setText("redline-label", "Make a redline");
  }
  setShown("their-btn", Boolean(thread.attachment?.changed?.length && answered));
  const dates = turn.dates?.length ?? 0;
  setShown("dates-btn", dates > 0);
  if (dates) setText("dates-label", `Save ${dates === 1 ? "this date" : `these ${dates} dates`} to your calendar`);
  setShown("stronger-btn", false);
}

async function saveAnswer(buttonId: string, extension: "docx" | "pdf"): Promise<void> {
  setText("answer-error", "");
  const thread = threads.current;
  const answer = lastTurn(thread)?.a ?? "";
  const title = exportTitle(thread?.title ?? null);
  try {
    await busyButton(buttonId, byId(buttonId)?.textContent ?? "", async () => {
      const bytesB64 =
        extension === "docx"
          ? await (await import("../shell/word_export")).wordFileOf(answer, title)
          : (await import("../shell/pdf_export")).pdfFileOf(answer, title);
      const url = await invoke<string>("write_export", { name: `${title}.${extension}`, bytesB64 });
      await deliverExport(
        url,
        extension === "docx" ? "application/vnd.openxmlformats-officedocument.wordprocessingml.document" : "application/pdf",
        title,
      );
    });
  } catch (error) {
    const text = errorText(error);
    if (!isCancellation(text)) setText("answer-error", `Couldn't create the file: ${text}`);
  }
}

function flash(id: string, text: string): void {
  const label = byId(id)?.querySelector("span") ?? byId(id);
  if (!label) return;
  const previous = label.textContent;
  label.textContent = text;
  setTimeout(() => (label.textContent = previous), 1600);
}

export function refreshRecent(): void {
  const wrap = byId("recent-wrap");
  const list = byId("recent-list");
  if (!wrap || !list) return;
  wrap.hidden = threads.list.length === 0;
  const kept = historyKept();
  setText("recent-title", kept ? "Recent matters" : "Earlier today");
  const today = new Date().toDateString();
  list.innerHTML = threads.list
    .slice(0, kept ? 8 : 5)
    .map((thread, i) => {
      const opened = new Date(thread.lastOpened);
      const prefix = opened.toDateString() === today ? "" : `${opened.toLocaleDateString("en-US", { month: "short", day: "numeric" })} · `;
      return `<button class="row" type="button" data-thread="${i}"><span class="ico"></span><span><span class="t">${escapeHtml(thread.title)}</span><span class="s">${escapeHtml(prefix + (thread.turns.at(-1)?.q ?? ""))}</span></span>${chevron.html}</button>`;
    })
    .join("");
}

export function wireAnswerScreen(): void {
  setAfterArea(renderAfterArea);
  // Home's task ids arrive with the document actions; until then a task is
  // run as the plain request.
  hooks.ask = (text, { task: _task, ...options }) => askCounsel(text, false, options);
  hooks.refreshRecent = refreshRecent;
  hooks.requestRunning = () => threads.busy;
  hooks.accountCleanup = async () => {
    threads.list = [];
    threads.current = null;
    dropAttachment();
    refreshRecent();
  };
  wireThreadClicks({ current: () => threads.current, stop: stopRun, ticked: renderAfterArea, historyKept });

  byId("recent-list")?.addEventListener("click", (event) => {
    const index = (event.target as Element).closest("[data-thread]")?.getAttribute("data-thread");
    const thread = index === null || index === undefined ? undefined : threads.list[Number(index)];
    if (!thread) return;
    threads.current = thread;
    thread.lastOpened = Date.now();
    void hooks.saveHistory();
    renderCurrentThread();
    setText("answer-error", "");
    showScreen("answer-screen");
  });
  byId("home-btn")?.addEventListener("click", () => void hooks.showHome());
  byId("new-btn")?.addEventListener("click", () => {
    if (threads.busy) return;
    threads.current = null;
    const ask = byId<HTMLTextAreaElement>("ask");
    if (ask) ask.value = "";
    dropAttachment();
    void hooks.showHome().then(() => byId("ask")?.focus());
  });
  byId("follow-btn")?.addEventListener("click", () => {
    const text = fieldValue("follow");
    if (text.trim() && threads.current) void askCounsel(text, true);
  });
  byId("follow")?.addEventListener("input", (event) => {
    const box = event.target as HTMLTextAreaElement;
    box.style.height = "auto";
    box.style.height = `${Math.min(140, box.scrollHeight)}px`;
  });
  byId("redline-btn")?.addEventListener("click", () => {
    const turn = lastTurn(threads.current);
    if (!turn) return;
    const review = turn.review;
    if (review?.issues.some((issue) => issue.checked)) {
      void askCounsel("Redline the issues I checked.", true, { redline: true, fromReview: review });
    } else {
      void askCounsel("Make a redline of the document.", true, { redline: true });
    }
  });
  byId("their-btn")?.addEventListener("click", () => {
    const attachment = threads.current?.attachment;
    if (attachment) hooks.openChanges(attachment, threads.current?.client ?? null);
  });
  byId("copy-btn")?.addEventListener("click", () => {
    copyText(plainText(lastTurn(threads.current)?.a ?? "")).then(
      () => flash("copy-btn", "Copied"),
      () => flash("copy-btn", "Failed"),
    );
  });
  byId("word-btn")?.addEventListener("click", () => void saveAnswer("word-btn", "docx"));
  byId("pdf-btn")?.addEventListener("click", () => void saveAnswer("pdf-btn", "pdf"));
  byId("copy-details")?.addEventListener("click", () => {
    copyText(lastTurn(threads.current)?.details ?? "").then(
      () => flash("copy-details", "Copied"),
      () => flash("copy-details", "Couldn't copy"),
    );
  });
}
