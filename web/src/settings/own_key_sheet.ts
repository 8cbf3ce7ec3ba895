// Connecting the user's own AI account: choose a provider, follow its steps,
// paste the key. The key goes straight to the credential store through the
// native host; this page never reads it back.
import { call, type CheckResult, type OwnKeyStatus } from "../platform/commands";
import { buildInfo } from "../shell/build_info";
import { busyButton, byId, fieldValue, setText } from "../shell/dom";
import { errorText } from "../shell/errors";
import { holdsAccountData } from "../shell/held_data";
import { html, type Markup } from "../shell/markup";
import { openExternal } from "../shell/links";
import { screenTicket } from "../shell/screens";
import { word } from "../shell/wording";
import { openView, takeTicket, type WorkTicket } from "../shell/work_ticket";

// The sheet's openings: a check that ends after the sheet was closed (or the
// account's time here ended) shows nothing and runs no follow-up.
const SHEET_VIEW = "own-key-sheet";
import { PROVIDER_NAMES, providerName, serverOnText, type Provider } from "./account_texts";
import { leaveServerStage, showServerStage, wireServerStage } from "./own_server_stage";

type Stage = "ok-choose" | "ok-steps" | "ok-server" | "ok-on";

const VERCEL_SITE = "https://vercel.com";
const DIGITALOCEAN_PANEL = "https://cloud.digitalocean.com";

function vercelDashboard(to: string, title: string): string {
  const url = new URL("/d", VERCEL_SITE);
  url.searchParams.set("to", to);
  url.searchParams.set("title", title);
  return url.toString();
}

interface Step {
  text: string;
  button?: { label: string; url: string };
}

export function providerSteps(provider: Provider): Step[] {
  if (provider === "vercel") {
    return [
      {
        text: "Create a free Vercel account, or sign in.",
        button: { label: "Open Vercel", url: new URL("/signup", VERCEL_SITE).toString() },
      },
      {
        text: "Upgrade your team to Pro ($20 a month). Vercel offers zero data retention only on Pro, and Kestrium won't send documents without it.",
        button: { label: "Open billing", url: vercelDashboard("/[team]/~/settings/billing", "Billing") },
      },
      {
        text: "In AI Gateway, open API Keys and tap Create key. Name it “Kestrium”, then copy the key. Vercel shows it only once. Tip: give the key a monthly budget to cap your spending.",
        button: {
          label: "Open API Keys",
          url: vercelDashboard("/[team]/~/ai-gateway/api-keys", "AI Gateway API Keys"),
        },
      },
      { text: "Paste the key here." },
    ];
  }
  return [
    {
      text: "Create a DigitalOcean account, or sign in, and add a payment method.",
      button: { label: "Open DigitalOcean", url: new URL("/registrations/new", DIGITALOCEAN_PANEL).toString() },
    },
    {
      text: "Open Model Access Keys and tap Create model access key. Name it “Kestrium”, keep All models, choose No VPC network, then tap Add model access key.",
      button: {
        label: "Open Model Access Keys",
        url: new URL("/model-studio/manage-keys", DIGITALOCEAN_PANEL).toString(),
      },
    },
    { text: "Copy the key. DigitalOcean shows it only once." },
    { text: "Paste the key here." },
  ];
}

const CHECK_NOTES: Record<Provider, string> = {
  vercel:
    "Connect sends one word to your account to confirm zero data retention is on. It costs a fraction of a cent, billed to you.",
  digitalocean: "Connect only asks DigitalOcean whether the key works. Nothing else is sent.",
};

let followUp: (() => void) | null = null;
let onClose: (() => void) | null = null;
let returnFocusTo: Element | null = null;
let chosen: Provider | null = null;

function showStage(stage: Stage): void {
  for (const id of ["ok-choose", "ok-steps", "ok-server", "ok-on"] as const) {
    const element = byId(id);
    if (element) element.hidden = id !== stage;
  }
}

function close(): void {
  void leaveServerStage();
  openView(SHEET_VIEW);
  const sheet = byId("ok-sheet");
  if (sheet) sheet.hidden = true;
  const target = returnFocusTo;
  returnFocusTo = null;
  if (target instanceof HTMLElement) target.focus();
  const after = onClose;
  onClose = null;
  after?.();
}

// A key typed and not yet connected is the account's; the sheet closes with
// its time, running nothing of what the account's screens asked for.
holdsAccountData({
  name: "the own-key sheet and a key typed in it",
  owner: "settings/own_key_sheet.ts",
  heldFor: "account",
  forget: () => {
    followUp = null;
    onClose = null;
    chosen = null;
    const field = byId<HTMLInputElement>("ok-key");
    if (field) field.value = "";
    openView(SHEET_VIEW);
    const sheet = byId("ok-sheet");
    if (sheet) sheet.hidden = true;
    returnFocusTo = null;
  },
});

function finish(): void {
  const then = followUp;
  followUp = null;
  close();
  then?.();
}

function showChoose(): void {
  void leaveServerStage();
  chosen = null;
  setText("ok-error", "");
  showStage("ok-choose");
  byId("ok-pick-vercel")?.focus();
}

function showSteps(provider: Provider): void {
  chosen = provider;
  const name = PROVIDER_NAMES[provider];
  setText("ok-steps-title", `Connect ${name}`);
  const list = byId("ok-step-list");
  if (list) {
    const items: Markup[] = providerSteps(provider).map((step) =>
      step.button
        ? html`<li><span class="s wrap">${word(step.text)}</span><button class="quiet-action" type="button" data-url="${step.button.url}">${step.button.label}</button></li>`
        : html`<li><span class="s wrap">${word(step.text)}</span></li>`,
    );
    list.innerHTML = html`${items}`.html;
  }
  const field = byId<HTMLInputElement>("ok-key");
  if (field) {
    field.value = "";
    field.placeholder = `${provider === "vercel" ? buildInfo.vercelKeyPrefix : buildInfo.digitaloceanKeyPrefix}…`;
  }
  setText("ok-error", "");
  setText("ok-check-note", CHECK_NOTES[provider]);
  showStage("ok-steps");
  byId("ok-steps-title")?.focus();
}

function showServer(): void {
  chosen = null;
  setText("ok-error", "");
  showServerStage({
    view: SHEET_VIEW,
    connected: (message) => {
      finish();
      setText("acct-status", message);
    },
  });
  showStage("ok-server");
  byId("ok-server-title")?.focus();
}

function showOn(status: OwnKeyStatus): void {
  if (status.provider === "own_server") {
    const on = serverOnText(status);
    setText("ok-on-title", on.title);
    setText("ok-on-text", on.text);
    setText("ok-remove", "Disconnect this server");
    showStage("ok-on");
    byId("ok-done")?.focus();
    return;
  }
  const name = providerName(status.provider) ?? String(status.provider);
  setText("ok-on-title", `${name} is connected`);
  setText(
    "ok-on-text",
    `Your work goes straight from this iPhone to your own ${name} account, which pays for it. Your key stays in this iPhone's Keychain.`,
  );
  setText("ok-remove", "Remove the key from this iPhone");
  showStage("ok-on");
  byId("ok-done")?.focus();
}

// `then` runs after a connection (or Done); `closed` after any way out, so
// the screen below can show what changed.
export async function openOwnKeySheet(then?: () => void, closed?: () => void): Promise<void> {
  const asked = screenTicket();
  const status = await call("get_own_key_status").catch(() => null);
  if (!asked.isCurrent()) return;
  openView(SHEET_VIEW);
  followUp = then ?? null;
  onClose = closed ?? null;
  setText("ok-error", "");
  setText("ok-note", "");
  const sheet = byId("ok-sheet");
  if (sheet?.hidden) returnFocusTo = document.activeElement;
  if (sheet) sheet.hidden = false;
  if (status?.has_key && status.provider) showOn(status);
  else showChoose();
}

// A key that was stored but not confirmed (refused, or the check itself
// failed) must never route a request: for Vercel the check is what confirms
// zero data retention. The message says why; when even the removal fails,
// that is what the user needs to know.
// A key the provider did not confirm never stays to route a request, whoever
// is here now; the message shows only on the sheet that asked.
async function removeUncheckedKey(message: string, shown: WorkTicket): Promise<void> {
  try {
    await call("clear_own_key");
    if (shown.isCurrent()) setText("ok-error", message);
  } catch (error) {
    if (shown.isCurrent()) setText("ok-error", errorText(error));
  }
}

// The provider's own message when it refuses the key.
async function connect(): Promise<void> {
  if (!chosen) {
    showChoose();
    return;
  }
  const provider = chosen;
  setText("ok-error", "");
  if (!fieldValue("ok-key").trim()) {
    setText("ok-error", "Paste your key first.");
    return;
  }
  const shown = takeTicket(SHEET_VIEW);
  await busyButton("ok-connect", "Checking…", async () => {
    const field = byId<HTMLInputElement>("ok-key");
    const key = field?.value ?? "";
    if (field) field.value = "";
    try {
      await call("set_own_key", { provider, key });
    } catch (error) {
      if (shown.isCurrent()) setText("ok-error", errorText(error));
      return;
    }
    let check: CheckResult;
    try {
      check = await call("check_own_key");
    } catch (error) {
      await removeUncheckedKey(errorText(error), shown);
      return;
    }
    if (!check.ok) {
      await removeUncheckedKey(check.message, shown);
      return;
    }
    if (!shown.isCurrent()) return;
    finish();
    setText("acct-status", check.message);
  });
}

async function removeKey(): Promise<void> {
  const server = byId("ok-remove")?.textContent === "Disconnect this server";
  try {
    await call("clear_own_key");
  } catch (error) {
    setText("ok-note", errorText(error));
    return;
  }
  showChoose();
  setText(
    "ok-note",
    server
      ? "Kestrium no longer uses your model server. Its address and key are removed from this computer."
      : "Your key is removed from this iPhone. To cancel it everywhere, delete it on the service's website too.",
  );
}

export function wireOwnKeySheet(): void {
  const sheet = byId("ok-sheet");
  sheet?.addEventListener("click", (event) => {
    const target = event.target as Element;
    if (target.closest("[data-ok-close]")) {
      followUp = null;
      close();
      return;
    }
    const pick = target.closest("[data-provider]")?.getAttribute("data-provider");
    if (pick === "vercel" || pick === "digitalocean") {
      showSteps(pick);
      return;
    }
    if (pick === "own_server") {
      showServer();
      return;
    }
    const url = target.closest("[data-url]")?.getAttribute("data-url");
    if (url) void openExternal(url).catch(() => undefined);
  });
  byId("ok-back")?.addEventListener("click", showChoose);
  byId("ok-server-back")?.addEventListener("click", showChoose);
  wireServerStage();
  byId("ok-connect")?.addEventListener("click", () => void connect());
  byId("ok-key")?.addEventListener("keydown", (event) => {
    if (event.key === "Enter") void connect();
  });
  byId("ok-done")?.addEventListener("click", finish);
  byId("ok-switch")?.addEventListener("click", showChoose);
  byId("ok-remove")?.addEventListener("click", () => void removeKey());
}
