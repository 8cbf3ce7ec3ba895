// The sheet in which the user connects their CourtListener account by
// pasting its access key. The key goes straight to the host, which keeps it
// for the signed-in account; the page only learns whether it was accepted.
import { call } from "../../platform/commands";
import { byId, setShown, setText } from "../../shell/dom";
import { errorText } from "../../shell/errors";
import { holdsAccountData } from "../../shell/held_data";
import { openExternal } from "../../shell/links";
import { openView, takeTicket } from "../../shell/work_ticket";
import {
  courtListenerOrigin,
  keyChanging,
  keyPage,
  relayFailureText,
  setConnected,
  signUpPage,
} from "../core/courtlistener";

const VIEW = "cl-sheet";

interface SheetOptions {
  // Runs after a successful connection only.
  followUp?: () => void;
  // Runs whenever the sheet closes, however it closes.
  closed?: () => void;
  // Why the sheet opened by itself (the stored key was refused).
  error?: string;
}

let options: SheetOptions = {};
// Told when the connection changes, so a screen showing it can follow.
let connectionChanged: (connected: boolean) => void = () => {};

function showPart(connected: boolean): void {
  setShown("cl-on", connected);
  setShown("cl-setup", !connected);
  byId("cl-sheet")
    ?.querySelector(".bsheet")
    ?.setAttribute("aria-labelledby", connected ? "cl-on-title" : "cl-title");
}

export function openConnectSheet(connected: boolean, given: SheetOptions = {}): void {
  openView(VIEW);
  options = given;
  showPart(connected);
  setText("cl-error", given.error ?? "");
  setText("cl-note", "");
  const field = byId<HTMLInputElement>("cl-key");
  if (field) field.value = "";
  setShown("cl-sheet", true);
  byId(connected ? "cl-done" : "cl-open-signup")?.focus();
}

function closeConnectSheet(): void {
  const sheet = byId("cl-sheet");
  if (!sheet || sheet.hidden) return;
  openView(VIEW);
  sheet.hidden = true;
  const closed = options.closed;
  options = {};
  closed?.();
}

// A key typed and not yet connected is the account's: the sheet closes with
// its time, without the follow-ups the account's screens gave it.
holdsAccountData({
  name: "the CourtListener sheet and a key typed in it",
  owner: "research/screen/connect_sheet.ts",
  heldFor: "account",
  forget: () => {
    options = {};
    openView(VIEW);
    const field = byId<HTMLInputElement>("cl-key");
    if (field) field.value = "";
    setShown("cl-sheet", false);
  },
});

function changeConnection(connected: boolean): void {
  setConnected(connected);
  connectionChanged(connected);
}

async function connect(): Promise<void> {
  const field = byId<HTMLInputElement>("cl-key");
  const button = byId<HTMLButtonElement>("cl-connect");
  setText("cl-error", "");
  const token = field?.value ?? "";
  if (!token.trim()) {
    setText("cl-error", "Paste your access key first.");
    return;
  }
  if (button?.disabled) return;
  // The key belongs to the account whose time it is and to this opening of
  // the sheet: a late answer after either ended changes nothing.
  const account = takeTicket();
  const sheet = takeTicket(VIEW);
  if (button) {
    button.disabled = true;
    setText("cl-connect", "Checking…");
  }
  try {
    keyChanging();
    await call("set_courtlistener_token", { token });
    const check = await call("validate_courtlistener_token");
    if (!account.isCurrent()) return;
    if (!check.ok) {
      await call("clear_courtlistener_token").catch(() => {});
      changeConnection(false);
      if (sheet.isCurrent()) setText("cl-error", check.message);
      return;
    }
    changeConnection(true);
    if (!sheet.isCurrent()) return;
    const followUp = options.followUp;
    closeConnectSheet();
    followUp?.();
  } catch (error) {
    if (account.isCurrent() && sheet.isCurrent()) setText("cl-error", relayFailureText(errorText(error)));
  } finally {
    if (button) {
      button.disabled = false;
      setText("cl-connect", "Connect");
    }
  }
}

async function disconnect(): Promise<void> {
  await call("clear_courtlistener_token").catch(() => {});
  changeConnection(false);
  setText("cl-note", "Disconnected. Your access key was removed from this iPhone.");
  showPart(false);
}

async function openPage(page: (base: string) => string): Promise<void> {
  await openExternal(page(await courtListenerOrigin())).catch(() => {});
}

export function wireConnectSheet(changed: (connected: boolean) => void): void {
  connectionChanged = changed;
  byId("cl-connect")?.addEventListener("click", () => void connect());
  byId("cl-key")?.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    void connect();
  });
  byId("cl-open-signup")?.addEventListener("click", () => void openPage(signUpPage));
  byId("cl-open-key")?.addEventListener("click", () => void openPage(keyPage));
  byId("cl-later")?.addEventListener("click", closeConnectSheet);
  byId("cl-done")?.addEventListener("click", closeConnectSheet);
  byId("cl-disconnect")?.addEventListener("click", () => void disconnect());
  byId("cl-sheet")?.addEventListener("click", (event) => {
    if ((event.target as Element | null)?.id === "cl-sheet") closeConnectSheet();
  });
}
