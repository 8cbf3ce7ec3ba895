// The playbooks screen's writing style card and its list of saved routines.
import { byId, setShown, setText } from "../../shell/dom";
import { html } from "../../shell/markup";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { removeRoutine, routines } from "../../style/core/routines";
import { saveWritingStyle, writingStyle } from "../../style/core/writing_style";

const VIEW = "playbooks-screen";

// What the box was last filled with, on which opening of the screen.
let filled: { text: string; opening: WorkTicket } | null = null;

// Drawn with the playbook list, which is drawn again when a playbook is saved
// or learned (maybe a minute after asking): rules being typed then stay, and
// only a new opening of the screen (maybe for another account) shows the
// saved ones afresh, without the word on an earlier save.
export function renderStyleSection(): void {
  const box = byId<HTMLTextAreaElement>("pb-style-text");
  const opened = !filled?.opening.isCurrent();
  if (opened) setText("pb-style-status", "");
  if (box && (opened || box.value === filled?.text)) {
    box.value = writingStyle()?.rules ?? "";
    filled = { text: box.value, opening: takeTicket(VIEW) };
  }
  renderSavedRoutines();
}

function renderSavedRoutines(): void {
  const list = routines();
  setShown("pb-routines-wrap", list.length > 0);
  const element = byId("pb-routines-list");
  if (!element) return;
  element.innerHTML = html`${list.map(
    (routine) =>
      html`<div class="row2 pb-routine"><span><span class="t">${routine.title}</span><span class="s wrap">${routine.instruction}</span></span><button class="quiet" type="button" data-remove-routine="${routine.id}" aria-label="Remove routine ${routine.title}">Remove</button></div>`,
  )}`.html;
}

// Every prompt reads the style when it is built, so a saved style needs no
// one told.
export function wireStyleSection(): void {
  byId("pb-style-save")?.addEventListener("click", () => {
    const kept = saveWritingStyle(byId<HTMLTextAreaElement>("pb-style-text")?.value ?? "");
    setText("pb-style-status", kept ? "Writing style saved." : "Writing style cleared.");
  });
  byId("pb-style-text")?.addEventListener("input", () => setText("pb-style-status", ""));
  byId("pb-routines-list")?.addEventListener("click", (event) => {
    const id = (event.target as Element).closest("[data-remove-routine]")?.getAttribute("data-remove-routine");
    if (id === null || id === undefined) return;
    removeRoutine(id);
    renderSavedRoutines();
  });
}
