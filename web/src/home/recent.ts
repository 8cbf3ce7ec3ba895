// Home's list of recent matters; opening one shows it on the answer screen.
import { renderCurrentThread } from "../ask/answer_view";
import { saveMattersHistory } from "../matters/history";
import { historyKept } from "../matters/retention";
import { threads, type Thread } from "../matters/threads";
import { byId, setText } from "../shell/dom";
import { chevron, tile } from "../shell/icons";
import { html } from "../shell/markup";
import { showScreen } from "../shell/screens";
import { dateText, sameDay } from "../shell/dates";

export function refreshRecent(): void {
  const wrap = byId("recent-wrap");
  const list = byId("recent-list");
  if (!wrap || !list) return;
  wrap.hidden = threads.list.length === 0;
  const kept = historyKept();
  setText("recent-title", kept ? "Recent matters" : "Earlier today");
  const rows = threads.list.slice(0, kept ? 8 : 5).map((thread, i) => {
    const day = dateText(thread.lastOpened);
    const prefix = !day || sameDay(thread.lastOpened, Date.now()) ? "" : `${day} · `;
    return html`<button class="row" type="button" data-thread="${i}">${tile("clock")}<span><span class="t">${thread.title}</span><span class="s">${prefix + (thread.turns.at(-1)?.question ?? "")}</span></span>${chevron}</button>`;
  });
  list.innerHTML = html`${rows}`.html;
}

// Opens a matter on the answer screen, as the recent list and the project
// card do.
export function openMatter(thread: Thread): void {
  threads.current = thread;
  thread.lastOpened = Date.now();
  void saveMattersHistory();
  renderCurrentThread();
  setText("answer-error", "");
  showScreen("answer-screen");
}

export function wireRecentList(): void {
  byId("recent-list")?.addEventListener("click", (event) => {
    const index = (event.target as Element).closest("[data-thread]")?.getAttribute("data-thread");
    const thread = index === null || index === undefined ? undefined : threads.list[Number(index)];
    if (thread) openMatter(thread);
  });
}
