// The consent screen: the eight acknowledgments, a tick, and a signature.
import { buildInfo } from "../shell/build_info";
import { busyButton, byId, fieldValue, setText } from "../shell/dom";
import { html } from "../shell/markup";
import { showScreen } from "../shell/screens";
import { stored } from "../shell/stored_data";
import {
  ACKNOWLEDGMENTS,
  ACKNOWLEDGMENTS_VERSION,
  CONSENT_DOC_KEY,
  consentText,
  contentHash,
  type LocalConsent,
} from "./consent";
import { accountService, callFunction, currentSession } from "./service";
import { nameTypedAtSignUp } from "./sign_in";

let afterSigning: () => Promise<void> = async () => {};

function nameField(): HTMLInputElement | null {
  return byId<HTMLInputElement>("consent-name");
}

// `email` is the signed-in account's.
export function showConsentScreen(then: () => Promise<void>, email: string): void {
  afterSigning = then;
  const list = byId("consent-list");
  if (list) list.innerHTML = html`${ACKNOWLEDGMENTS.map(([, text]) => html`<li>${text}</li>`)}`.html;
  const check = byId<HTMLInputElement>("consent-check");
  if (check) check.checked = false;
  // A name left here by an earlier sign-in is not this account's signature.
  const field = nameField();
  if (field) field.value = "";
  if (field) {
    const typed = nameTypedAtSignUp(email);
    if (typed) {
      field.value = typed;
    } else {
      void accountService()
        .auth.getUser()
        .then(({ data }) => {
          const name: unknown = data.user?.user_metadata?.full_name;
          const current = nameField();
          if (current && !current.value && typeof name === "string") current.value = name;
        })
        .catch(() => {});
    }
  }
  setText("consent-error", "");
  showScreen("consent");
}

async function sign(): Promise<void> {
  setText("consent-error", "");
  if (!byId<HTMLInputElement>("consent-check")?.checked) {
    setText("consent-error", "Please tick the box to confirm you agree.");
    return;
  }
  const fullName = fieldValue("consent-name").trim();
  if (fullName.length < 3) {
    setText("consent-error", "Type your full name to sign.");
    return;
  }
  const record: LocalConsent = {
    version: ACKNOWLEDGMENTS_VERSION,
    email: (await currentSession())?.user?.email ?? "",
    acceptedAt: new Date().toISOString(),
    fullName,
    clauseKeys: ACKNOWLEDGMENTS.map(([key]) => key),
  };
  await busyButton("consent-btn", "Saving…", async () => {
    try {
      const { record_id } = await callFunction<{ record_id: string }>("record-consent", {
        doc_key: CONSENT_DOC_KEY,
        version: record.version,
        full_name: fullName,
        clause_keys: record.clauseKeys,
        content_hash: await contentHash(consentText()),
      });
      if (record_id) record.serverRecordId = record_id;
    } catch {
      // The local record is kept either way; the server copy comes with the
      // next acceptance.
    }
  });
  try {
    localStorage.setItem(stored.consent.name, JSON.stringify(record));
  } catch {
    // storage full or unavailable: the screen comes back next time
  }
  const field = nameField();
  if (field) field.value = "";
  await afterSigning();
}

export function wireConsentScreen(): void {
  const terms = byId<HTMLAnchorElement>("consent-terms-link");
  if (terms) terms.href = buildInfo.termsUrl;
  const privacy = byId<HTMLAnchorElement>("consent-privacy-link");
  if (privacy) privacy.href = buildInfo.privacyUrl;
  byId("consent-check")?.addEventListener("change", () => setText("consent-error", ""));
  byId("consent-btn")?.addEventListener("click", () => void sign());
}
