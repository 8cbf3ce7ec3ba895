// The own-key sheet's third choice: the user's own model server. The address
// and an optional key go to the native host, which checks the address and
// keeps both; the models come from the server's own list, which is hostile
// input: each id is shown as text and picked by its place in the list.
import { call } from "../platform/commands";
import { busyButton, byId, fieldValue, setText } from "../shell/dom";
import { holdsAccountData } from "../shell/held_data";
import { errorText } from "../shell/errors";
import { html } from "../shell/markup";
import { takeTicket, type WorkTicket } from "../shell/work_ticket";

export interface ServerStageHooks {
  view: string;
  // Runs after a confirmed connection, with the check's message.
  connected: (message: string) => void;
}

let hooks: ServerStageHooks | null = null;
let models: string[] = [];
let picked: number | null = null;
// The address the host holds for this opening, once set_own_server took it;
// the key field is emptied then, so a refresh of the same address asks the
// list again without setting anything.
let setFor: string | null = null;
// A server set on this opening but not yet confirmed: it routes nothing, but
// it replaced any key the user had, and leaving must not leave it half made.
// Held as the ticket of the opening that set it, so a later opening (or
// another account, whose key it would be) is never cleared for it.
let unconfirmed: WorkTicket | null = null;

function renderModels(): void {
  const list = byId("ok-server-models");
  if (!list) return;
  list.hidden = models.length === 0;
  list.innerHTML = html`${models.map(
    (id, index) =>
      html`<button class="row" type="button" role="radio" aria-checked="${index === picked ? "true" : "false"}" data-model-index="${String(index)}"><span class="dot"></span><span><span class="t">${id}</span></span><span></span></button>`,
  )}`.html;
  const connect = byId<HTMLButtonElement>("ok-server-connect");
  if (connect) connect.disabled = picked === null;
}

function reset(): void {
  models = [];
  picked = null;
  setFor = null;
  renderModels();
  setText("ok-server-more", "");
  setText("ok-server-error", "");
}

// The server's model list and what was typed name the account's server: the
// next account starts with an empty stage.
holdsAccountData({
  name: "the own model server being connected",
  owner: "settings/own_server_stage.ts",
  heldFor: "account",
  forget: () => {
    hooks = null;
    unconfirmed = null;
    reset();
    for (const id of ["ok-server-address", "ok-server-key"]) {
      const field = byId<HTMLInputElement>(id);
      if (field) field.value = "";
    }
  },
});

export function showServerStage(stageHooks: ServerStageHooks): void {
  hooks = stageHooks;
  unconfirmed = null;
  reset();
  const key = byId<HTMLInputElement>("ok-server-key");
  if (key) key.value = "";
  setText("ok-server-find", "Find models");
}

// The sheet closes or goes back: a server that was set here and never
// confirmed is removed, as an unconfirmed key is.
export async function leaveServerStage(): Promise<void> {
  const set = unconfirmed;
  unconfirmed = null;
  if (!set?.isCurrent()) return;
  reset();
  await call("clear_own_key").catch(() => undefined);
}

async function findModels(): Promise<void> {
  if (!hooks) return;
  const shown = takeTicket(hooks.view);
  const address = fieldValue("ok-server-address").trim();
  const keyField = byId<HTMLInputElement>("ok-server-key");
  const key = keyField?.value ?? "";
  setText("ok-server-error", "");
  setText("ok-server-more", "");
  if (!address) {
    setText("ok-server-error", "Type your model server's address first.");
    return;
  }
  await busyButton("ok-server-find", "Asking the server…", async () => {
    if (address !== setFor || key.trim()) {
      if (keyField) keyField.value = "";
      try {
        const set = await call("set_own_server", { address, key });
        unconfirmed = shown;
        if (!shown.isCurrent()) return;
        const field = byId<HTMLInputElement>("ok-server-address");
        // The address as the host will use it, so what the user sees is
        // where their documents go.
        if (field) field.value = set.address;
        setFor = set.address;
      } catch (error) {
        if (shown.isCurrent()) setText("ok-server-error", errorText(error));
        return;
      }
    }
    await listModels(shown);
  });
  setText("ok-server-find", models.length ? "Refresh the list" : "Find models");
}

async function listModels(shown: WorkTicket): Promise<void> {
  let answer;
  try {
    answer = await call("list_own_server_models");
  } catch (error) {
    if (shown.isCurrent()) setText("ok-server-error", errorText(error));
    return;
  }
  if (!shown.isCurrent()) return;
  const before = picked === null ? null : models[picked];
  models = answer.ok ? answer.models.filter((id) => typeof id === "string").slice(0, 300) : [];
  const again = before === null || before === undefined ? -1 : models.indexOf(before);
  picked = again >= 0 ? again : models.length === 1 ? 0 : null;
  renderModels();
  if (!answer.ok) setText("ok-server-error", answer.message);
  else if (answer.more) setText("ok-server-more", `Showing the first ${models.length} models your server lists.`);
}

function pick(index: number): void {
  if (index < 0 || index >= models.length) return;
  picked = index;
  renderModels();
  setText("ok-server-error", "");
}

async function connect(): Promise<void> {
  if (!hooks || picked === null) return;
  const model = models[picked];
  if (model === undefined) return;
  const { connected, view } = hooks;
  const shown = takeTicket(view);
  setText("ok-server-error", "");
  await busyButton("ok-server-connect", "Checking…", async () => {
    try {
      await call("set_own_server_model", { model });
      // A check asked for a later account would judge (and, failing, forget)
      // that account's server.
      if (!shown.isCurrent()) return;
      // The host forgets the pick when the check fails, so nothing routes
      // to a model the server did not answer with.
      const check = await call("check_own_key");
      if (!shown.isCurrent()) return;
      if (!check.ok) {
        setText("ok-server-error", check.message);
        return;
      }
      unconfirmed = null;
      connected(check.message);
    } catch (error) {
      if (shown.isCurrent()) setText("ok-server-error", errorText(error));
    }
  });
}

export function wireServerStage(): void {
  byId("ok-server-find")?.addEventListener("click", () => void findModels());
  byId("ok-server-address")?.addEventListener("keydown", (event) => {
    if (event.key === "Enter") void findModels();
  });
  // A list belongs to the address it came from: a changed address must be
  // asked again before any of its models can be picked.
  byId("ok-server-address")?.addEventListener("input", () => {
    if (fieldValue("ok-server-address").trim() === setFor || !models.length) return;
    models = [];
    picked = null;
    renderModels();
    setText("ok-server-more", "");
    setText("ok-server-find", "Find models");
  });
  byId("ok-server-key")?.addEventListener("keydown", (event) => {
    if (event.key === "Enter") void findModels();
  });
  byId("ok-server-models")?.addEventListener("click", (event) => {
    const row = (event.target as Element).closest("[data-model-index]");
    if (row) pick(Number(row.getAttribute("data-model-index")));
  });
  byId("ok-server-connect")?.addEventListener("click", () => void connect());
}
