// Which checklist a document is held against: the options the picker offers
// and the one it shows selected each time the composer refreshes.
import { sameRole } from "../document/party";
import { starterChecklist } from "./checklists";
import { docTypeFromName } from "./doc_types";

// The picker's value for the built-in checklist of the document's type.
export const STARTER_VALUE = "__starter__";
export const NO_CHECKLIST = "";

export interface ChecklistOption {
  value: string;
  label: string;
}

// A playbook as the picker needs it.
export interface PlaybookOption {
  id: string;
  name: string;
  docType: string | null;
  // The side its positions are for; none for either side.
  side?: string | null;
}

export interface PickerInput {
  // The home attachment is a document (not pasted text).
  document: boolean;
  docType: string | null;
  playbooks: readonly PlaybookOption[];
  // The user's own choice since the attachment was set; null when none.
  userChoice: string | null;
  // A playbook just made from the built-in checklist, to select at once.
  justCreated: string | null;
  // The role of the party the user acts for, when chosen.
  side?: string | null;
}

export function pickerOptions({
  document,
  docType,
  playbooks,
}: Pick<PickerInput, "document" | "docType" | "playbooks">): ChecklistOption[] {
  const options: ChecklistOption[] = [{ value: NO_CHECKLIST, label: "No checklist" }];
  const starter = document ? starterChecklist(docType) : null;
  if (starter) options.push({ value: STARTER_VALUE, label: `${starter.name} (built-in)` });
  for (const playbook of playbooks)
    options.push({
      value: playbook.id,
      label: playbook.side ? `${playbook.name} (for the ${playbook.side})` : playbook.name,
    });
  return options;
}

// The selected value, and whether it now counts as the user's choice.
export function selectChecklist(input: PickerInput): { value: string; userChose: boolean } {
  const available = new Set(pickerOptions(input).map((option) => option.value));
  if (input.justCreated !== null && available.has(input.justCreated))
    return { value: input.justCreated, userChose: true };
  if (input.userChoice !== null)
    return { value: available.has(input.userChoice) ? input.userChoice : NO_CHECKLIST, userChose: true };
  if (!input.document) return { value: NO_CHECKLIST, userChose: false };
  // The user's playbook for the type and for the side they act for: one
  // for that side first, else one for either side. One written for the
  // other side is still listed, but not chosen for them.
  const ofType = input.docType
    ? input.playbooks.filter(
        (playbook) => playbook.docType === input.docType || docTypeFromName(playbook.name)?.id === input.docType,
      )
    : [];
  const own = input.side
    ? (ofType.find((playbook) => sameRole(playbook.side, input.side)) ?? ofType.find((playbook) => !playbook.side))
    : ofType[0];
  if (own) return { value: own.id, userChose: false };
  return { value: available.has(STARTER_VALUE) ? STARTER_VALUE : NO_CHECKLIST, userChose: false };
}

// What the ask flow records on a new thread.
export function checklistOfChoice(value: string): { playbookId: string | null; useStarter: boolean } {
  return { playbookId: value && value !== STARTER_VALUE ? value : null, useStarter: value === STARTER_VALUE };
}
