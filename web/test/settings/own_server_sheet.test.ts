// @vitest-environment jsdom
// The own-key sheet's third choice on the real sheet and the real page
// bridge: the server's list is hostile input shown as text, a model the check
// did not confirm is not kept, and a server set but never confirmed is
// removed when the user leaves.
import { beforeAll, beforeEach, expect, it } from "vitest";
import { openOwnKeySheet, wireOwnKeySheet } from "../../src/settings/own_key_sheet";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
});

beforeEach(() => {
  loadPage();
  wireOwnKeySheet();
  host.posted.length = 0;
  host.held.clear();
});

const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
const asked = () => host.posted.map((call) => call.cmd);
const idle = (id: string, label: string) => expect.poll(() => byId(id).textContent).toBe(label);

async function openServerStage(answers: FakeHost["answers"]): Promise<void> {
  host.answers = {
    get_own_key_status: [true, { provider: null, has_key: false }],
    set_own_server: [true, { address: "http://127.0.0.1:11434", on_this_computer: true }],
    ...answers,
  };
  await openOwnKeySheet();
  byId("ok-pick-server").click();
  expect(byId("ok-server").hidden).toBe(false);
}

async function findModels(address = "http://127.0.0.1:11434/v1", key = ""): Promise<void> {
  byId<HTMLInputElement>("ok-server-address").value = address;
  byId<HTMLInputElement>("ok-server-key").value = key;
  host.posted.length = 0;
  byId("ok-server-find").click();
  await expect.poll(() => byId("ok-server-find").textContent).not.toBe("Asking the server…");
}

const modelRows = () => [...byId("ok-server-models").querySelectorAll("[data-model-index]")];

it("shows each listed id as text, picks by place, and connects with the picked model", async () => {
  const hostile = '<img src=x onerror="window.__owned=1">';
  await openServerStage({
    list_own_server_models: [true, { ok: true, message: "", models: ["llama3.2:latest", hostile], more: false }],
    check_own_key: [
      true,
      { ok: true, message: "Connected to the model server on this computer. Nothing you send leaves it." },
    ],
  });
  await findModels("http://127.0.0.1:11434/v1", "  firm-key ");
  expect(asked()).toEqual(["set_own_server", "list_own_server_models"]);
  expect(host.posted[0]?.args).toEqual({ address: "http://127.0.0.1:11434/v1", key: "  firm-key " });
  // The key leaves the page's field once the host has it; the address shows
  // as the host will use it.
  expect(byId<HTMLInputElement>("ok-server-key").value).toBe("");
  expect(byId<HTMLInputElement>("ok-server-address").value).toBe("http://127.0.0.1:11434");
  expect(modelRows().map((row) => row.textContent)).toEqual(["llama3.2:latest", hostile]);
  expect(byId("ok-server-models").querySelector("img")).toBeNull();
  expect(byId<HTMLButtonElement>("ok-server-connect").disabled).toBe(true);
  expect(byId("ok-server-find").textContent).toBe("Refresh the list");

  (modelRows()[1] as HTMLElement).click();
  expect(modelRows()[1]?.getAttribute("aria-checked")).toBe("true");
  host.posted.length = 0;
  byId("ok-server-connect").click();
  await expect.poll(() => byId("ok-sheet").hidden).toBe(true);
  expect(asked()).toEqual(["set_own_server_model", "check_own_key"]);
  expect(host.posted[0]?.args).toEqual({ model: hostile });
  expect(byId("acct-status").textContent).toBe(
    "Connected to the model server on this computer. Nothing you send leaves it.",
  );
  // Confirmed: closing it removes nothing.
  expect(asked()).not.toContain("clear_own_key");
});

it("a refresh of the same address asks the list again without setting the server anew", async () => {
  await openServerStage({
    list_own_server_models: [true, { ok: true, message: "", models: ["a", "b"], more: false }],
  });
  await findModels();
  (modelRows()[1] as HTMLElement).click();
  host.answers.list_own_server_models = [true, { ok: true, message: "", models: ["c", "b"], more: false }];
  host.posted.length = 0;
  byId("ok-server-find").click();
  await idle("ok-server-find", "Refresh the list");
  await expect.poll(() => modelRows().map((row) => row.textContent)).toEqual(["c", "b"]);
  expect(asked()).toEqual(["list_own_server_models"]);
  // The pick follows its model, not its place.
  expect(modelRows()[1]?.getAttribute("aria-checked")).toBe("true");
});

it.each([
  [
    "nothing answers",
    {
      list_own_server_models: [
        true,
        {
          ok: false,
          message: "Nothing answered at http://127.0.0.1:11434 — is Ollama running?",
          models: [],
          more: false,
        },
      ],
    },
    "Nothing answered at http://127.0.0.1:11434 — is Ollama running?",
  ],
  [
    "the address is refused",
    {
      set_own_server: [
        false,
        "Kestrium sends documents to another computer only over a secure connection. Use the server's https:// address, or run the server on this computer.",
      ],
    },
    "Kestrium sends documents to another computer only over a secure connection. Use the server's https:// address, or run the server on this computer.",
  ],
] as [string, FakeHost["answers"], string][])(
  "when %s, the sheet says so and offers no model",
  async (_, answers, shown) => {
    await openServerStage(answers);
    await findModels();
    expect(byId("ok-server-error").textContent).toBe(shown);
    expect(modelRows()).toHaveLength(0);
    expect(byId<HTMLButtonElement>("ok-server-connect").disabled).toBe(true);
  },
);

it("says when the server listed more models than are shown", async () => {
  const many = Array.from({ length: 300 }, (_, i) => `m${i}`);
  await openServerStage({ list_own_server_models: [true, { ok: true, message: "", models: many, more: true }] });
  await findModels();
  expect(modelRows()).toHaveLength(300);
  expect(byId("ok-server-more").textContent).toBe("Showing the first 300 models your server lists.");
});

it("a refused model keeps the list for another pick; leaving removes the unconfirmed server", async () => {
  const refused =
    "Your model server at http://127.0.0.1:11434 doesn't have the model “big”. Pick another model, or load this one on the server first.";
  await openServerStage({
    list_own_server_models: [true, { ok: true, message: "", models: ["big", "small"], more: false }],
    check_own_key: [true, { ok: false, message: refused }],
  });
  await findModels();
  (modelRows()[0] as HTMLElement).click();
  byId("ok-server-connect").click();
  await expect.poll(() => byId("ok-server-error").textContent).toBe(refused);
  expect(modelRows()).toHaveLength(2);
  expect(byId("ok-sheet").hidden).toBe(false);
  host.posted.length = 0;
  (byId("ok-server").querySelector("[data-ok-close]") as HTMLElement).click();
  await expect.poll(asked).toEqual(["clear_own_key"]);
});

it("a list that comes back after the sheet closed shows nothing", async () => {
  await openServerStage({
    list_own_server_models: [true, { ok: true, message: "", models: ["late"], more: false }],
  });
  host.held.add("list_own_server_models");
  byId<HTMLInputElement>("ok-server-address").value = "http://127.0.0.1:11434";
  byId("ok-server-find").click();
  await expect.poll(asked).toContain("list_own_server_models");
  (byId("ok-server").querySelector("[data-ok-close]") as HTMLElement).click();
  const list = host.posted.find((call) => call.cmd === "list_own_server_models");
  host.reply(list as (typeof host.posted)[number], true, { ok: true, message: "", models: ["late"], more: false });
  await idle("ok-server-find", "Find models");
  expect(modelRows()).toHaveLength(0);
  expect(asked()).toContain("clear_own_key");
});

it("a connected server names its model and address, and Disconnect removes it", async () => {
  host.answers = {
    get_own_key_status: [
      true,
      {
        provider: "own_server",
        has_key: true,
        address: "https://models.firm.example",
        model: "llama3.3:70b",
        on_this_computer: false,
        context: null,
      },
    ],
  };
  await openOwnKeySheet();
  expect(byId("ok-on-title").textContent).toBe("Your own model server is connected");
  expect(byId("ok-on-text").textContent).toBe(
    "Your work goes from this computer to llama3.3:70b on your model server at https://models.firm.example, and is billed by your server's operator.",
  );
  host.posted.length = 0;
  byId("ok-remove").click();
  await expect
    .poll(() => byId("ok-note").textContent)
    .toBe("Kestrium no longer uses your model server. Its address and key are removed from this computer.");
  expect(asked()).toEqual(["clear_own_key"]);
});

it("a server one account left unconfirmed is never cleared for the next account's key", async () => {
  setCurrentAccount("first");
  await openServerStage({ list_own_server_models: [true, { ok: true, message: "", models: ["a"], more: false }] });
  await findModels();
  // The first account's time ends with the sheet open (the service ended the
  // session); the next one connects DigitalOcean and opens the sheet.
  setCurrentAccount("second");
  host.answers.get_own_key_status = [true, { provider: "digitalocean", has_key: true }];
  await openOwnKeySheet();
  host.posted.length = 0;
  byId("ok-switch").click();
  (byId("ok-choose").querySelector("[data-ok-close]") as HTMLElement).click();
  await new Promise((done) => setTimeout(done, 50));
  expect(asked()).not.toContain("clear_own_key");
});

it("a changed address takes the list away until its own list is asked", async () => {
  await openServerStage({ list_own_server_models: [true, { ok: true, message: "", models: ["a"], more: false }] });
  await findModels();
  expect(modelRows()).toHaveLength(1);
  const field = byId<HTMLInputElement>("ok-server-address");
  field.value = "https://models.firm.example";
  field.dispatchEvent(new Event("input"));
  expect(modelRows()).toHaveLength(0);
  expect(byId<HTMLButtonElement>("ok-server-connect").disabled).toBe(true);
  expect(byId("ok-server-find").textContent).toBe("Find models");
});

it("a pick that lands after the account changed checks nothing for the next account", async () => {
  setCurrentAccount("first");
  await openServerStage({
    list_own_server_models: [true, { ok: true, message: "", models: ["a"], more: false }],
    check_own_key: [true, { ok: false, message: "refused" }],
  });
  await findModels();
  host.held.add("set_own_server_model");
  host.posted.length = 0;
  byId("ok-server-connect").click();
  await expect.poll(asked).toEqual(["set_own_server_model"]);
  // The first account's time ends and the next one signs in before the
  // host's answer arrives: a check now would judge (and, failing, forget)
  // whatever server the next account connects.
  setCurrentAccount("second");
  host.reply(host.posted[0] as (typeof host.posted)[number], true, null);
  await new Promise((done) => setTimeout(done, 50));
  expect(asked()).toEqual(["set_own_server_model"]);
});
