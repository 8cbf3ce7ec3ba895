// Home's checklist line and picker: which checklist the attached document
// will be held against, and the way to change it.
import { starterChecklist } from "../context/checklists";
import {
  NO_CHECKLIST,
  STARTER_VALUE,
  pickerOptions,
  selectChecklist,
  type ChecklistOption,
} from "../context/checklist_choice";
import { customizeStarter } from "../playbooks/screen/playbooks_screen";
import { playbookById, playbookType, playbooks } from "../playbooks/core/playbook_store";
import { byId, setShown, setText } from "../shell/dom";
import { html } from "../shell/markup";
import { word } from "../shell/wording";
import { home } from "./home_state";

function pickerInput() {
  const document = home.attachment !== null && home.attachment.kind !== "text";
  return {
    document,
    docType: home.docType?.id ?? null,
    playbooks: playbooks().map((playbook) => ({
      id: playbook.id,
      name: playbook.name,
      docType: playbookType(playbook),
      side: playbook.side ?? null,
    })),
    userChoice: home.checklistChoice,
    justCreated: home.justCreatedPlaybook,
    side: home.client?.role ?? null,
  };
}

// The picker's value as the composer would show it now; what a new thread records.
export function selectedChecklist(): string {
  return selectChecklist(pickerInput()).value;
}

export function resetChecklistChoice(): void {
  home.checklistChoice = null;
  home.checklistPickerOpen = false;
}

function fillSelect(select: HTMLSelectElement, options: readonly ChecklistOption[], value: string): void {
  const wanted = options.map((option) => `${option.value}\u0000${option.label}`).join("\u0001");
  if (select.dataset.options !== wanted) {
    select.replaceChildren(
      ...options.map((option) => {
        const element = document.createElement("option");
        element.value = option.value;
        // A playbook's name is the user's own and shown as typed.
        const ours = option.value === NO_CHECKLIST || option.value === STARTER_VALUE;
        element.textContent = ours ? word(option.label) : option.label;
        return element;
      }),
    );
    select.dataset.options = wanted;
  }
  select.value = value;
}

function selectedName(value: string): string | null {
  if (value === NO_CHECKLIST) return null;
  if (value === STARTER_VALUE) return starterChecklist(home.docType?.id)?.name ?? null;
  return playbookById(value)?.name ?? null;
}

export function renderChecklist(): void {
  const input = pickerInput();
  const options = pickerOptions(input);
  const selection = selectChecklist(input);
  if (selection.userChose) home.checklistChoice = selection.value;
  home.justCreatedPlaybook = null;
  const offered = input.document && options.length > 1;
  if (!offered) home.checklistPickerOpen = false;
  const select = byId<HTMLSelectElement>("pb-select");
  if (select) fillSelect(select, options, selection.value);
  setShown("pb-pick", offered && home.checklistPickerOpen);
  setShown("pb-line", offered && !home.checklistPickerOpen);
  if (!offered) return;
  const name = selectedName(selection.value);
  const text = byId("pb-line-text");
  if (text) text.innerHTML = name ? html`Checking against <b>${name}</b>`.html : html`No checklist`.html;
  setShown("pb-customize", selection.value === STARTER_VALUE);
  setText("pb-change", name ? "Change" : "Choose one");
  byId("pb-change")?.setAttribute(
    "aria-label",
    name ? "Change the playbook or checklist" : "Choose a playbook or checklist",
  );
}

export function wireChecklist(): void {
  byId("pb-customize")?.addEventListener("click", () => {
    const id = customizeStarter(home.docType?.id ?? null, home.client?.role ?? null);
    if (id) home.justCreatedPlaybook = id;
  });
  byId("pb-change")?.addEventListener("click", () => {
    home.checklistPickerOpen = true;
    renderChecklist();
    byId("pb-select")?.focus();
  });
  const select = byId<HTMLSelectElement>("pb-select");
  select?.addEventListener("change", () => {
    home.checklistChoice = select.value;
    home.checklistPickerOpen = false;
    renderChecklist();
    byId("pb-change")?.focus();
  });
}
