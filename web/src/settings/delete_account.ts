// Deleting the account at the service, behind a typed confirmation.
import { callFunction } from "../account/service";
import { busyButton, byId, fieldValue, setText } from "../shell/dom";
import { errorText } from "../shell/errors";
import { holdsAccountData } from "../shell/held_data";
import { showScreen } from "../shell/screens";
import { DELETE_WORD, deletionConfirmed, deletionError } from "./account_texts";
import { endDeletedAccount } from "./sign_out";

function closeDeleteSheet(): void {
  const sheet = byId("delete-sheet");
  if (sheet) sheet.hidden = true;
  byId("delete-account-btn")?.focus();
}

// The typed confirmation is for this account only: left open when its
// session ended, one press would delete whoever signed in next.
holdsAccountData({
  name: "the account deletion sheet",
  owner: "settings/delete_account.ts",
  heldFor: "account",
  forget: () => {
    const field = byId<HTMLInputElement>("delete-confirm");
    if (field) field.value = "";
    setText("delete-error", "");
    const sheet = byId("delete-sheet");
    if (sheet) sheet.hidden = true;
  },
});

export function openDeleteSheet(): void {
  const field = byId<HTMLInputElement>("delete-confirm");
  if (field) field.value = "";
  setText("delete-error", "");
  const sheet = byId("delete-sheet");
  if (sheet) sheet.hidden = false;
  byId("delete-title")?.focus();
}

async function deleteAccount(): Promise<void> {
  setText("delete-error", "");
  if (!deletionConfirmed(fieldValue("delete-confirm"))) {
    setText("delete-error", "Type DELETE to confirm.");
    return;
  }
  const deleted = await busyButton("delete-go", "Deleting…", async () => {
    try {
      await callFunction("delete-account", { confirm: DELETE_WORD });
      return true;
    } catch (error) {
      setText("delete-error", deletionError(errorText(error)));
      return false;
    }
  });
  if (!deleted) return;
  const sheet = byId("delete-sheet");
  if (sheet) sheet.hidden = true;
  await endDeletedAccount();
  showScreen("signin");
  setText("signin-note", "Your account has been deleted.");
}

export function wireDeleteSheet(): void {
  const field = byId<HTMLInputElement>("delete-confirm");
  field?.addEventListener("input", () => {
    const upper = field.value.toUpperCase();
    if (upper !== field.value) field.value = upper;
  });
  byId("delete-go")?.addEventListener("click", () => void deleteAccount());
  byId("delete-keep")?.addEventListener("click", closeDeleteSheet);
}
