// Turning two-step sign-in on (authenticator app, then recovery codes) and
// off again.
import { copyText } from "../shell/delivery";
import { busyButton, byId, fieldValue, setText } from "../shell/dom";
import { openExternal } from "../shell/links";
import { holdsAccountData } from "../shell/held_data";
import { html } from "../shell/markup";
import { screenTicket, showScreen } from "../shell/screens";
import { stored } from "../shell/stored_data";
import { accountService, callFunction } from "./service";
import { groupedSecret, isAuthenticatorCode, normalisedQrSource } from "./sign_in_rules";

type Stage = "intro" | "scan" | "codes" | "on";

const NOT_CHECKED = "Two-step sign-in couldn't be checked right now. Go back and try again in a moment.";

const TRY_CURRENT_CODE = "That code didn't work. Codes change every 30 seconds — try the current one.";

let back: () => void = () => showScreen("home");
let factorId = "";
let otpauthUri = "";
let secret = "";
let recoveryCodes = "";

// The authenticator secret and the recovery codes are the account's keys to
// itself: they do not stay on the page (in memory or in the screen's markup)
// past the account's time here.
function forgetEnrolment(): void {
  factorId = "";
  otpauthUri = "";
  secret = "";
  recoveryCodes = "";
  byId<HTMLImageElement>("mfa-qr")?.removeAttribute("src");
  setText("mfa-secret", "");
  const list = byId("mfa-codes-list");
  if (list) list.innerHTML = "";
  const field = byId<HTMLInputElement>("mfa-setup-code");
  if (field) field.value = "";
  setText("mfa-setup-error", "");
  showStage(null);
}
holdsAccountData({
  name: "the two-step set-up's secret and recovery codes",
  owner: "account/two_step_setup.ts",
  heldFor: "account",
  forget: forgetEnrolment,
});

// null shows no stage: with the factors unknown, neither Set up nor Turn off
// would be the right offer.
function showStage(stage: Stage | null): void {
  for (const name of ["intro", "scan", "codes", "on"] as const) {
    const element = byId(`mfa-stage-${name}`);
    if (element) element.hidden = name !== stage;
  }
}

// The verified factor's id, null when there is none; throws when the
// service could not say.
async function verifiedFactorId(): Promise<string | null> {
  const { data, error } = await accountService().auth.mfa.listFactors();
  if (error || !data) throw error ?? new Error(NOT_CHECKED);
  return data.totp[0]?.id ?? null;
}

export async function showTwoStepSetup(backAction: () => void): Promise<void> {
  const asked = screenTicket();
  const factor = await verifiedFactorId().then(
    (id) => ({ known: true, id }),
    () => ({ known: false, id: null }),
  );
  if (!asked.isCurrent()) return;
  back = backAction;
  setText("mfa-setup-error", factor.known ? "" : NOT_CHECKED);
  showStage(factor.known ? (factor.id ? "on" : "intro") : null);
  showScreen("mfa-setup");
}

function todayUtc(): string {
  return new Date().toISOString().slice(0, 10);
}

async function start(): Promise<void> {
  setText("mfa-setup-error", "");
  const started = await busyButton("mfa-setup-start", "Starting…", async () => {
    const mfa = accountService().auth.mfa;
    const { data: factors } = await mfa.listFactors();
    for (const factor of factors?.all ?? []) {
      if (factor.status !== "verified") await mfa.unenroll({ factorId: factor.id });
    }
    const { data, error } = await mfa.enroll({ factorType: "totp", friendlyName: `Kestrium ${todayUtc()}` });
    if (error || !data || data.type !== "totp") return false;
    factorId = data.id;
    otpauthUri = data.totp.uri;
    secret = data.totp.secret;
    const image = byId<HTMLImageElement>("mfa-qr");
    if (image) image.src = normalisedQrSource(data.totp.qr_code);
    setText("mfa-secret", groupedSecret(secret));
    return true;
  }).catch(() => false);
  if (!started) {
    setText("mfa-setup-error", "Two-step sign-in couldn't be started. Please try again.");
    return;
  }
  const field = byId<HTMLInputElement>("mfa-setup-code");
  if (field) field.value = "";
  showStage("scan");
}

async function makeRecoveryCodes(busyId: string, label: string): Promise<void> {
  const list = byId("mfa-codes-list");
  let codes: string[] = [];
  await busyButton(busyId, label, async () => {
    try {
      codes = (await callFunction<{ codes: string[] }>("mfa-recovery", { action: "generate" })).codes ?? [];
    } catch {
      codes = [];
    }
  });
  recoveryCodes = codes.join("\n");
  if (list) {
    list.innerHTML = (
      codes.length
        ? html`${codes.map((code) => html`<li>${code}</li>`)}`
        : html`<li>Recovery codes couldn't be created right now. Open Two-step sign-in again later to create them.</li>`
    ).html;
  }
  const saved = byId<HTMLInputElement>("mfa-codes-saved");
  if (saved) saved.checked = false;
  const done = byId<HTMLButtonElement>("mfa-codes-done");
  if (done) done.disabled = true;
  showStage("codes");
}

async function turnOn(): Promise<void> {
  setText("mfa-setup-error", "");
  const code = fieldValue("mfa-setup-code").trim();
  if (!isAuthenticatorCode(code)) {
    setText("mfa-setup-error", "Enter the 6-digit code your authenticator app now shows for Kestrium.");
    return;
  }
  const { error } = await busyButton("mfa-turn-on", "Checking…", () =>
    accountService().auth.mfa.challengeAndVerify({ factorId, code }),
  );
  if (error) {
    setText("mfa-setup-error", TRY_CURRENT_CODE);
    return;
  }
  localStorage.setItem(stored.twoStepOffer.name, "dismissed");
  await makeRecoveryCodes("mfa-turn-on", "Checking…");
}

async function turnOff(): Promise<void> {
  setText("mfa-setup-error", "");
  const failed = "Couldn't turn it off. Sign out, sign in with your code, and try again.";
  let id: string | null;
  try {
    id = await verifiedFactorId();
  } catch {
    setText("mfa-setup-error", failed);
    return;
  }
  if (!id) {
    showStage("intro");
    return;
  }
  const { error } = await accountService().auth.mfa.unenroll({ factorId: id });
  if (error) {
    setText("mfa-setup-error", failed);
    return;
  }
  await accountService().auth.refreshSession();
  showStage("intro");
}

function flashLabel(id: string, text: string): void {
  const button = byId(id);
  if (!button) return;
  const label = button.textContent;
  button.textContent = text;
  setTimeout(() => (button.textContent = label), 1600);
}

export function wireTwoStepSetup(): void {
  byId("mfa-setup-back")?.addEventListener("click", () => back());
  byId("mfa-setup-start")?.addEventListener("click", () => void start());
  byId("mfa-open-app")?.addEventListener("click", () => {
    openExternal(otpauthUri).catch(() =>
      setText(
        "mfa-setup-error",
        "No authenticator app opened. Copy the setup key and add it in your authenticator app by hand.",
      ),
    );
  });
  byId("mfa-copy-secret")?.addEventListener("click", () => {
    copyText(secret).then(
      () => flashLabel("mfa-copy-secret", "Copied"),
      () => flashLabel("mfa-copy-secret", "Couldn't copy"),
    );
  });
  byId("mfa-turn-on")?.addEventListener("click", () => void turnOn());
  byId("mfa-save-codes")?.addEventListener("click", () => {
    if (recoveryCodes) void copyText(`Kestrium recovery codes (each works once):\n${recoveryCodes}`).catch(() => {});
  });
  byId("mfa-codes-saved")?.addEventListener("change", (event) => {
    const done = byId<HTMLButtonElement>("mfa-codes-done");
    if (done) done.disabled = !(event.target as HTMLInputElement).checked;
  });
  byId("mfa-codes-done")?.addEventListener("click", () => showStage("on"));
  byId("mfa-new-codes")?.addEventListener("click", () => void makeRecoveryCodes("mfa-new-codes", "Creating…"));
  byId("mfa-turn-off")?.addEventListener("click", () => void turnOff());
}
