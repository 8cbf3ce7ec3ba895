// @vitest-environment jsdom
// Connecting an own key on the real sheet and the real page bridge: a key the
// host stored is removed again unless its check confirms it, whether the
// check says no or fails outright.
import { beforeAll, beforeEach, expect, it } from "vitest";
import { openOwnKeySheet, wireOwnKeySheet } from "../../src/settings/own_key_sheet";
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
});

const refused = "DigitalOcean didn't accept your key. Check it under Account → Your AI account. Nothing was sent.";

const cases: [string, string[], string, FakeHost["answers"]][] = [
  [
    "the check refuses the key",
    ["set_own_key", "check_own_key", "clear_own_key"],
    refused,
    { check_own_key: [true, { ok: false, message: refused }] },
  ],
  [
    "the check fails",
    ["set_own_key", "check_own_key", "clear_own_key"],
    "Could not start the network client.",
    { check_own_key: [false, "Could not start the network client."] },
  ],
  [
    "the check fails and so does the removal",
    ["set_own_key", "check_own_key", "clear_own_key"],
    "Kestrium keeps your keys and sign-in in the system keyring, and no keyring is running on this computer. Start your desktop's keyring (GNOME Keyring or KWallet) and try again.",
    {
      check_own_key: [false, "Could not start the network client."],
      clear_own_key: [false, "secure storage unavailable"],
    },
  ],
  [
    "storing it fails",
    ["set_own_key"],
    "Kestrium keeps your keys and sign-in in the system keyring, and the keyring is locked. Unlock it and try again.",
    { set_own_key: [false, "secure storage locked"] },
  ],
  [
    "the check confirms it",
    ["set_own_key", "check_own_key"],
    "",
    { check_own_key: [true, { ok: true, message: "Connected to your DigitalOcean account." }] },
  ],
];

it.each(cases)("when %s, the host is asked %j and the sheet says %j", async (_, asked, shown, answers) => {
  host.answers = { get_own_key_status: [true, { provider: null, has_key: false }], ...answers };
  await openOwnKeySheet();
  document.getElementById("ok-pick-digitalocean")?.click();
  (document.getElementById("ok-key") as HTMLInputElement).value = "sk-do-" + "k".repeat(30);
  host.posted.length = 0;
  document.getElementById("ok-connect")?.click();
  await expect.poll(() => document.getElementById("ok-connect")?.textContent).toBe("Connect");
  expect(host.posted.map((call) => call.cmd)).toEqual(asked);
  expect(document.getElementById("ok-error")?.textContent).toBe(shown);
  expect((document.getElementById("ok-key") as HTMLInputElement).value).toBe("");
});
