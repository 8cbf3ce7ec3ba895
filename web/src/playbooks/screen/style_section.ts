// The playbooks screen's writing style card and its list of saved routines.
import { byId, setShown, setText } from "../../shell/dom";
import { holdsAccountData } from "../../shell/held_data";
import { html } from "../../shell/markup";
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { removeRoutine, routines } from "../../style/core/routines";
import { saveWritingStyle, writingStyle, type StyleSave } from "../../style/core/writing_style";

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

// The rules in the box (saved or being typed) are the account's.
holdsAccountData({
  name: "the writing style box",
  owner: "playbooks/screen/style_section.ts",
  heldFor: "account",
  forget: () => {
    filled = null;
    const box = byId<HTMLTextAreaElement>("pb-style-text");
    if (box) box.value = "";
    setText("pb-style-status", "");
  },
});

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

const STYLE_SAVE_TEXTS: Record<StyleSave, string> = {
  saved: "Writing style saved.",
  cleared: "Writing style cleared.",
  // Said only of what storage kept: a refused write keeps the style before.
  refused: "Couldn't save your writing style: this computer's storage refused it. Your earlier style still applies.",
};

// Every prompt reads the style when it is built, so a saved style needs no
// one told.
export function wireStyleSection(): void {
  byId("pb-style-save")?.addEventListener("click", () => {
    const saved = saveWritingStyle(byId<HTMLTextAreaElement>("pb-style-text")?.value ?? "");
    setText("pb-style-status", STYLE_SAVE_TEXTS[saved]);
  });
  byId("pb-style-text")?.addEventListener("input", () => setText("pb-style-status", ""));
  byId("pb-routines-list")?.addEventListener("click", (event) => {
    const id = (event.target as Element).closest("[data-remove-routine]")?.getAttribute("data-remove-routine");
    if (id === null || id === undefined) return;
    removeRoutine(id);
    renderSavedRoutines();
  });
}
