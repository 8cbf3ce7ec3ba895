// The account screen: who is signed in and what of theirs this computer
// keeps, with the settings, the own key, the terms, sign-out and deletion.
import { openPlaybooks } from "../playbooks/screen/playbooks_screen";
import { accountService, currentSession } from "../account/service";
import { showTwoStepSetup } from "../account/two_step_setup";
import { showHome } from "../home/home";
import { PRACTICE_STATES, practiceState, setPracticeState } from "../context/practice_state";
import { saveMattersHistory } from "../matters/history";
import { retentionDays } from "../matters/retention";
import { threads } from "../matters/threads";
import { alwaysStrongest, flipAlwaysStrongest } from "../models/model_choice";
import { stopRun } from "../models/run_control";
import { call } from "../platform/commands";
import { isConnected } from "../research/core/courtlistener";
import { openConnectSheet } from "../research/screen/connect_sheet";
import { byId, setShown, setText, setVerbatimText } from "../shell/dom";
import { html } from "../shell/markup";
import { platform } from "../shell/platform";
import { screenTicket, showScreen } from "../shell/screens";
import { stored } from "../shell/stored_data";
import { currentAccountId, openView, type WorkTicket } from "../shell/work_ticket";
import { readMonthTally, unrecordedRequests } from "../models/cost_month";
import { monthCostText } from "../models/cost_text";
import { storedListLength } from "../shell/stored_lists";
import { closeSheet, openSheet } from "../shell/sheet";
import {
  courtListenerText,
  mattersText,
  ownKeyText,
  playbooksText,
  practiceStateText,
  twoStepText,
} from "./account_texts";
import { openDeleteSheet, wireDeleteSheet } from "./delete_account";
import { openOwnKeySheet, wireOwnKeySheet } from "./own_key_sheet";
import { forgetMatters, signOut } from "./sign_out";
import { termsSummary } from "./terms_record";
import { acceptedRecord, openTermsSheet } from "./terms_sheet";

function storedPlaybookCount(): number {
  return storedListLength(stored.playbooks.name);
}

// Whether the account has a verified authenticator, or null when the
// service could not say: a guess either way would offer the wrong action.
async function hasVerifiedFactor(): Promise<boolean | null> {
  try {
    const { data, error } = await accountService().auth.mfa.listFactors();
    return error || !data ? null : data.totp.length > 0;
  } catch {
    return null;
  }
}

// Each row's late answer lands only on the opening of the screen that asked.
async function showTwoStepState(shown: WorkTicket): Promise<void> {
  setText("acct-mfa", "Checking…");
  const on = await hasVerifiedFactor();
  if (shown.isCurrent()) setText("acct-mfa", twoStepText(on));
}

async function showOwnKeyState(shown: WorkTicket): Promise<void> {
  const status = await call("get_own_key_status").catch(() => null);
  if (shown.isCurrent()) setText("acct-ownkey", ownKeyText(status));
}

async function showCourtListenerState(shown: WorkTicket): Promise<void> {
  const connected = await isConnected();
  if (shown.isCurrent()) setText("acct-cl", courtListenerText(connected));
}

async function openCaseLawSheet(): Promise<void> {
  const shown = screenTicket();
  const connected = await isConnected();
  if (shown.isCurrent()) openConnectSheet(connected, { closed: redisplay });
}

async function showTermsState(shown: WorkTicket): Promise<void> {
  setText("acct-terms", "Checking…");
  const record = await acceptedRecord();
  if (shown.isCurrent()) setText("acct-terms", termsSummary(record));
}

// This month's figure on this computer, for the account signed in: read
// afresh, so what another window added shows too.
function showMonthCost(): void {
  const owner = currentAccountId();
  setText("acct-cost", monthCostText(owner ? readMonthTally(owner) : null, unrecordedRequests()));
}

function showMattersState(): void {
  setShown("acct-matters-group", !platform.mac);
  setText("acct-matters", mattersText(retentionDays()));
}

// Every display is an opening of its own: the rows of an earlier one, still
// being checked, no longer land.
export async function showAccountScreen(): Promise<void> {
  const asked = screenTicket();
  setText("account-error", "");
  const email = (await currentSession())?.user?.email ?? "";
  if (!asked.isCurrent()) return;
  if (email) setVerbatimText("who", email);
  else setText("who", "Signed in");
  const strongest = byId("acct-strongest");
  if (strongest) strongest.setAttribute("aria-checked", String(alwaysStrongest()));
  setText("acct-playbooks", playbooksText(storedPlaybookCount()));
  setText("acct-state", practiceStateText(practiceState()));
  showMonthCost();
  showMattersState();
  setText("acct-ownkey", "");
  openView("account");
  showScreen("account");
  const shown = screenTicket();
  await Promise.all([
    showTwoStepState(shown),
    showOwnKeyState(shown),
    showCourtListenerState(shown),
    showTermsState(shown),
  ]);
}

function redisplay(): void {
  void showAccountScreen();
}

function openStateSheet(): void {
  const current = practiceState();
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">State you practice in</h2>
     <p class="sheet-sub">Added to every request, so answers say where your state's law changes things. Kept on this iPhone.</p>
     <label class="field">State<select id="acct-state-select"><option value="">Not set</option>${PRACTICE_STATES.map(
       (name) => html`<option${name === current ? html` selected` : []}>${name}</option>`,
     )}</select></label>
     <button class="primary" type="button" id="acct-state-save">Save</button>`,
    (body) => {
      body.querySelector("#acct-state-save")?.addEventListener("click", () => {
        setPracticeState(byId<HTMLSelectElement>("acct-state-select")?.value || null);
        closeSheet();
        redisplay();
      });
    },
  );
}

const RETENTION_OPTIONS: readonly { value: string; label: string; note?: string }[] = [
  { value: "7", label: "7 days" },
  { value: "30", label: "30 days", note: "Recommended" },
  { value: "90", label: "90 days" },
  { value: "0", label: "Off", note: "Nothing is kept after you close Kestrium" },
];

// Off takes what was kept with it at once; any other choice keeps the open
// matters from now on.
export async function chooseRetention(value: string): Promise<void> {
  localStorage.setItem(stored.retention.name, value);
  if (value === "0") await forgetMatters();
  else await saveMattersHistory();
}

function openRetentionSheet(): void {
  const current = String(retentionDays());
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Keep recent matters</h2>
     <p class="sheet-sub">Kept only on this iPhone, encrypted, never in a backup and never sent anywhere. Each one is deleted automatically after the time you choose.</p>
     <div class="retention-choices" role="radiogroup" aria-label="How long to keep">${RETENTION_OPTIONS.map(
       (option) =>
         html`<label class="choice"><input type="radio" name="retention" value="${option.value}"${option.value === current ? html` checked` : []} /><span><span class="t">${option.label}</span>${option.note ? html`<span class="s">${option.note}</span>` : []}</span></label>`,
     )}</div>`,
    (body) => {
      for (const radio of body.querySelectorAll<HTMLInputElement>('input[name="retention"]')) {
        radio.addEventListener("change", () => {
          void chooseRetention(radio.value).then(() => {
            closeSheet();
            redisplay();
          });
        });
      }
    },
  );
}

// The matters go from memory first, and everything still working on them
// stops: a run or a save that ends after this leaves nothing of them behind.
async function deleteAllMatters(): Promise<void> {
  openView("matters");
  stopRun();
  threads.list = [];
  threads.current = null;
  await forgetMatters();
  setText("acct-matters", "Deleted. Nothing is kept from before now.");
}

// Rows keep their two lines while they work, so only the button is disabled.
async function whileDisabled(id: string, work: () => Promise<void>): Promise<void> {
  const button = byId<HTMLButtonElement>(id);
  if (button) button.disabled = true;
  try {
    await work();
  } finally {
    if (button) button.disabled = false;
  }
}

export function wireAccountScreen(): void {
  byId("account-btn")?.addEventListener("click", () => void showAccountScreen());
  byId("account-back")?.addEventListener("click", () => void showHome());
  byId("acct-state-row")?.addEventListener("click", openStateSheet);
  byId("acct-playbooks-row")?.addEventListener("click", () => openPlaybooks());
  byId("acct-matters-row")?.addEventListener("click", openRetentionSheet);
  byId("acct-matters-delete")?.addEventListener(
    "click",
    () => void whileDisabled("acct-matters-delete", deleteAllMatters),
  );
  byId("acct-mfa-row")?.addEventListener("click", () => void showTwoStepSetup(redisplay));
  byId("acct-terms-row")?.addEventListener("click", () => void openTermsSheet());
  byId("acct-ownkey-row")?.addEventListener("click", () => {
    setText("acct-status", "");
    void openOwnKeySheet(redisplay, () => void showOwnKeyState(screenTicket()));
  });
  byId("acct-cl-row")?.addEventListener("click", () => void openCaseLawSheet());
  byId("acct-strongest")?.addEventListener("click", () => {
    byId("acct-strongest")?.setAttribute("aria-checked", String(flipAlwaysStrongest()));
  });
  byId("signout-btn")?.addEventListener("click", () => void whileDisabled("signout-btn", signOut));
  byId("delete-account-btn")?.addEventListener("click", openDeleteSheet);
  wireOwnKeySheet();
  wireDeleteSheet();
}
