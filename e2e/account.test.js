// The account screen on the real window: matters kept encrypted across a
// restart, the settings sheets, connecting an own key against the provider
// stand-in, sign-out leaving nothing behind, deleting the account at the
// real account service (refused while it is under a legal hold), and an
// account whose session was ended from another computer leaving nothing to
// the next account on this one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { publishableKey } from "../account-service/tests/client/service.js";
import { invokeInPage, makeHome, removeHome } from "./support/app.js";
import { looksRight } from "./support/looks.js";
import { dropFiles, textOf, waitForScreen, waitForText } from "./support/screens.js";
import { sessionKey, signInQuietly, startSignedIn, storedSessionFor } from "./support/session.js";

const root = resolve(import.meta.dirname, "..");
const corpus = resolve(root, "../shared/corpus");
const email = "account@example.com";
// The key the provider stand-in accepts (see startSignedIn).
const standInKey = "sk-stand-in-" + "j".repeat(20);
const contractPhrase = "Pinecrest Health";

const listedKeys = [
  "kt.observations.v1",
  "kt.workflowOffers.v1",
  "kt.stateHabit.v1",
  "kt.projectSnapshot.v1",
  "kt.routines.v1",
  "kt.writingStyle.v1",
  "kt.playbooks.v1",
  "kt.playbookOffer.v1",
  "kt.practiceState",
  "kt.testRuns.v1",
];

function legalHold(service, address, state) {
  execFileSync(join(root, "build/account-service/kestrium-account"), ["legal-hold", address, state], {
    env: { ...process.env, KESTRIUM_ACCOUNT_DATA_DIR: service.dataFolder, KESTRIUM_ACCOUNT_PORT: "0" },
    stdio: ["ignore", "ignore", "inherit"],
  });
}

async function signInFails(service, address) {
  const supabase = createClient(service.url, publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const { data, error } = await supabase.auth.signInWithPassword({ email: address, password: "a long password" });
  return Boolean(error) && !data.session;
}

// The history as the page would read it back: the file and its key, opened
// with Web Crypto inside the page for the account this computer's data
// belongs to.
function savedTitles(browser) {
  return browser.executeAsync((done) => {
    const bridge = window.__KESTRIUM__;
    Promise.all([bridge.invoke("matters_load", {}), bridge.invoke("secure_get", { key: "kt.matters.key.v1" })])
      .then(async ([data, key]) => {
        if (!data || !key) return done([]);
        const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
        const [nonce, sealed] = data.split(".");
        const owner = new TextEncoder().encode(localStorage.getItem("kt.owner.v1") ?? "");
        const cryptoKey = await crypto.subtle.importKey("raw", bytes(key), { name: "AES-GCM" }, false, ["decrypt"]);
        const plain = await crypto.subtle.decrypt(
          { name: "AES-GCM", iv: bytes(nonce), additionalData: owner },
          cryptoKey,
          bytes(sealed),
        );
        done(JSON.parse(new TextDecoder().decode(plain)).map((entry) => entry.item.title));
      })
      .catch((error) => done(["failed: " + String(error)]));
  });
}

async function ask(browser, text) {
  await browser.execute((text) => {
    const custom = document.getElementById("toggle-custom-ask");
    if (!document.getElementById("doc-actions").hidden && custom.textContent.startsWith("Add")) custom.click();
    document.getElementById("ask").value = text;
    document.getElementById("go-btn").click();
  }, text);
  await waitForScreen(browser, "answer-screen");
  await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), { timeout: 20000 });
}

async function openAccount(browser) {
  await (await browser.$("#account-btn")).click();
  await waitForScreen(browser, "account");
}

function sheetShown(browser, id) {
  return browser.execute((id) => !document.getElementById(id).hidden, id);
}

describe(
  "the account screen on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    const home = makeHome();
    let journey;

    before(async () => {
      journey = await startSignedIn({
        email,
        answers: [],
        home,
        env: (folder, provider) => ({
          KESTRIUM_TEST_PROVIDER_ORIGIN: provider.origin,
          KESTRIUM_TEST_SAVE_FOLDER: folder,
        }),
      });
    });

    after(async () => {
      // The keyring outlives this app: a key left there would route later suites' requests.
      if (journey?.app) {
        await invokeInPage(journey.app.browser, "clear_own_key", {}).catch(() => {});
        await invokeInPage(journey.app.browser, "secure_delete", { key: "kt.matters.key.v1" }).catch(() => {});
      }
      await journey?.stop();
      removeHome(home);
    });

    it("keeps runs encrypted on disk and lists them again after a restart", async () => {
      let { browser } = journey.app;
      const bytes = readFileSync(join(corpus, "contracts/01_nda_mutual_short.docx"));
      await dropFiles(browser, [{ name: "01_nda_mutual_short.docx", b64: bytes.toString("base64") }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "01_nda_mutual_short.docx");
      await ask(browser, "Who can disclose what?");
      await (await browser.$("#home-btn")).click();
      await waitForScreen(browser, "home");
      await browser.execute(() => document.getElementById("att-remove").click());
      await ask(browser, "What does a force majeure clause do?");
      await browser.waitUntil(async () => (await savedTitles(browser)).length === 2, {
        timeout: 15000,
        timeoutMsg: "both runs saved",
      });
      assert.deepEqual(await savedTitles(browser), ["What does a force majeure clause do?", "01_nda_mutual_short"]);

      const file = join(home, "data", "app.kestrium.desktop", "matters.bin");
      assert.ok(existsSync(file), "matters.bin is written");
      const stored = readFileSync(file, "utf8");
      assert.match(stored, /^[A-Za-z0-9+/]{16}\.[A-Za-z0-9+/=]+$/);
      const sealed = Buffer.from(stored.split(".")[1], "base64").toString("latin1");
      for (const text of [contractPhrase, "Who can disclose", "force majeure", "stand-in provider"]) {
        assert.ok(!stored.includes(text) && !sealed.includes(text), `${text} is not readable in matters.bin`);
      }

      browser = (await journey.restart()).browser;
      await waitForScreen(browser, "home");
      await browser.waitUntil(
        () => browser.execute(() => document.querySelectorAll("#recent-list .row").length === 2),
        {
          timeout: 15000,
          timeoutMsg: "the two kept matters are listed",
        },
      );
      assert.equal(await textOf(browser, "recent-title"), "Recent matters");
      const titles = await browser.execute(() =>
        [...document.querySelectorAll("#recent-list .row .t")].map((t) => t.textContent),
      );
      assert.deepEqual(titles.sort(), ["01_nda_mutual_short", "What does a force majeure clause do?"].sort());
      await browser.execute(() => {
        const row = [...document.querySelectorAll("#recent-list .row")].find((r) =>
          r.textContent.includes("01_nda_mutual_short"),
        );
        row.click();
      });
      await waitForScreen(browser, "answer-screen");
      assert.match(
        await browser.execute(() => document.querySelector("#thread .answer").textContent),
        /stand-in provider/,
      );
      assert.equal(await textOf(browser, "top-title"), "01_nda_mutual_short");
      await (await browser.$("#home-btn")).click();
      await waitForScreen(browser, "home");
    });

    it("shows the account screen, the retention sheet and the terms sheet", async () => {
      const { browser } = journey.app;
      await openAccount(browser);
      assert.equal(await textOf(browser, "who"), email);
      await waitForText(browser, "acct-mfa", "Off — add an authenticator app for extra protection");
      await waitForText(browser, "acct-ownkey", "Not connected yet");
      assert.equal(await textOf(browser, "acct-playbooks"), "No playbooks");
      assert.equal(
        await textOf(browser, "acct-matters"),
        "On — encrypted, deleted 30 days after you last open each one",
      );
      // The terms line says "Checking…" until the service's copy of the records answers.
      await browser.waitUntil(async () => (await textOf(browser, "acct-terms")) !== "Checking…");
      assert.match(await textOf(browser, "acct-terms"), /^Terms (2\.0|v2\.0-2026-10-18), accepted /);
      assert.equal(await browser.execute(() => document.getElementById("acct-advanced").hidden), true);
      await looksRight(browser, "account");

      await (await browser.$("#acct-matters-row")).click();
      await browser.waitUntil(() => sheetShown(browser, "sheet"));
      assert.equal(await browser.execute(() => document.querySelector('input[name="retention"]:checked').value), "30");
      await looksRight(browser, "account-retention-sheet");
      await browser.execute(() => document.querySelector('input[name="retention"][value="90"]').click());
      await waitForText(browser, "acct-matters", "On — encrypted, deleted 90 days after you last open each one");
      assert.equal(await sheetShown(browser, "sheet"), false);
      assert.equal(await browser.execute(() => localStorage.getItem("kt.matters.days")), "90");

      await (await browser.$("#acct-terms-row")).click();
      await browser.waitUntil(() => sheetShown(browser, "sheet"));
      assert.match(
        await textOf(browser, "terms-accepted"),
        /^Accepted .+, signed as E2E User\. Our server copy will be added the next time you accept\.$/,
      );
      assert.equal(await browser.execute(() => document.querySelectorAll(".terms-points li").length), 8);
      await looksRight(browser, "account-terms-sheet");
      await (await browser.$("#terms-download")).click();
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("terms-download").disabled));
      assert.equal(await textOf(browser, "terms-status"), "");
      const pdf = readFileSync(join(journey.folder, "Kestrium - Terms you accepted.pdf"));
      assert.equal(pdf.subarray(0, 5).toString(), "%PDF-");
      await (await browser.$("#sheet-close")).click();
    });

    it("connects an own key against the provider stand-in and maps a refused one", async () => {
      const { browser } = journey.app;
      await (await browser.$("#acct-ownkey-row")).click();
      await browser.waitUntil(() => sheetShown(browser, "ok-sheet"));
      assert.equal(await sheetShown(browser, "ok-choose"), true);
      await looksRight(browser, "own-key-choose");

      await (await browser.$("#ok-pick-digitalocean")).click();
      assert.equal(await textOf(browser, "ok-steps-title"), "Connect DigitalOcean");
      assert.equal(await browser.execute(() => document.getElementById("ok-key").placeholder), "sk-do-…");
      await looksRight(browser, "own-key-steps");

      await (await browser.$("#ok-connect")).click();
      await waitForText(browser, "ok-error", "Paste your key first.");
      await (await browser.$("#ok-key")).setValue("sk-stand-in-" + "x".repeat(20));
      await (await browser.$("#ok-connect")).click();
      await waitForText(
        browser,
        "ok-error",
        "DigitalOcean didn't accept your key. Check it under Account → Your AI account. Nothing was sent.",
      );
      assert.equal(await textOf(browser, "ok-connect"), "Connect");
      assert.deepEqual((await invokeInPage(browser, "get_own_key_status", {})).value, {
        provider: null,
        has_key: false,
      });

      await (await browser.$("#ok-key")).setValue(standInKey);
      await (await browser.$("#ok-connect")).click();
      await browser.waitUntil(async () => !(await sheetShown(browser, "ok-sheet")), { timeout: 15000 });
      await waitForText(browser, "acct-status", "Connected to your DigitalOcean account.");
      await waitForText(browser, "acct-ownkey", "DigitalOcean · connected");

      await (await browser.$("#acct-ownkey-row")).click();
      await browser.waitUntil(() => sheetShown(browser, "ok-on"));
      assert.equal(await textOf(browser, "ok-on-title"), "DigitalOcean is connected");
      assert.equal(
        await textOf(browser, "ok-on-text"),
        "Your work goes straight from this computer to your own DigitalOcean account, which pays for it. Your key stays in this computer's keyring.",
      );
      await looksRight(browser, "own-key-on");
      await (await browser.$("#ok-remove")).click();
      await waitForText(
        browser,
        "ok-note",
        "Your key is removed from this computer. To cancel it everywhere, delete it on the service's website too.",
      );
      assert.equal(await sheetShown(browser, "ok-choose"), true);
      await browser.execute(() => document.querySelector("#ok-choose [data-ok-close]").click());
      await waitForText(browser, "acct-ownkey", "Not connected yet");
    });

    it("refuses to delete an account under a legal hold", async () => {
      const { browser } = journey.app;
      legalHold(journey.service, email, "on");
      try {
        await (await browser.$("#delete-account-btn")).click();
        await browser.waitUntil(() => sheetShown(browser, "delete-sheet"));
        await looksRight(browser, "delete-account");
        await (await browser.$("#delete-go")).click();
        await waitForText(browser, "delete-error", "Type DELETE to confirm.");
        await (await browser.$("#delete-confirm")).setValue("delete ");
        await (await browser.$("#delete-go")).click();
        await waitForText(
          browser,
          "delete-error",
          "This account is under a legal hold and can't be deleted now. Contact support.",
        );
        assert.equal(await sheetShown(browser, "delete-sheet"), true);
        await (await browser.$("#delete-keep")).click();
        assert.equal(await sheetShown(browser, "delete-sheet"), false);
        await waitForScreen(browser, "account");
      } finally {
        legalHold(journey.service, email, "off");
      }
    });

    it("signs out leaving none of the account's storage keys, matters or session behind", async () => {
      const { browser } = journey.app;
      await browser.execute((keys) => keys.forEach((key) => localStorage.setItem(key, "[]")), listedKeys);
      await (await browser.$("#signout-btn")).click();
      await waitForScreen(browser, "signin");
      const left = await browser.execute(
        (keys) => keys.filter((key) => localStorage.getItem(key) !== null),
        listedKeys,
      );
      assert.deepEqual(left, []);
      assert.equal((await invokeInPage(browser, "secure_get", { key: sessionKey })).value, null);
      assert.equal((await invokeInPage(browser, "secure_get", { key: "kt.matters.key.v1" })).value, null);
      assert.equal((await invokeInPage(browser, "matters_load", {})).value, null);
      assert.equal(existsSync(join(home, "data", "app.kestrium.desktop", "matters.bin")), false);
      assert.notEqual(
        await browser.execute(() => localStorage.getItem("kt.consent.v1")),
        null,
        "the consent record stays",
      );
      assert.equal(await browser.execute(() => localStorage.getItem("kt.matters.days")), "90", "the retention stays");
    });

    it("deletes the account at the service, after which signing in fails", async () => {
      const { browser } = journey.app;
      const doomed = "leaving@example.com";
      await signInQuietly(browser, journey.service, doomed);
      await waitForScreen(browser, "home");
      await openAccount(browser);
      await (await browser.$("#delete-account-btn")).click();
      await browser.waitUntil(() => sheetShown(browser, "delete-sheet"));
      assert.equal(await browser.execute(() => document.getElementById("delete-confirm").value), "");
      await (await browser.$("#delete-confirm")).setValue("delete ");
      await (await browser.$("#delete-go")).click();
      await waitForScreen(browser, "signin");
      assert.equal(await textOf(browser, "signin-note"), "Your account has been deleted.");
      assert.equal(await sheetShown(browser, "delete-sheet"), false);
      assert.equal(await browser.execute(() => localStorage.getItem("kt.consent.v1")), null);
      assert.equal((await invokeInPage(browser, "secure_get", { key: sessionKey })).value, null);
      assert.equal(await signInFails(journey.service, doomed), true);
      assert.equal(await signInFails(journey.service, email), false, "other accounts still sign in");
    });

    it("leaves nothing of an account signed out from another computer to the next account here", async () => {
      let { browser } = journey.app;
      const first = "revoked@example.com";
      const next = "next@example.com";
      await signInQuietly(browser, journey.service, first);
      await waitForScreen(browser, "home");
      const bytes = readFileSync(join(corpus, "contracts/01_nda_mutual_short.docx"));
      await dropFiles(browser, [{ name: "01_nda_mutual_short.docx", b64: bytes.toString("base64") }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "01_nda_mutual_short.docx");
      await ask(browser, "Who may end this agreement early?");
      await browser.waitUntil(async () => (await savedTitles(browser)).join() === "01_nda_mutual_short", {
        timeout: 15000,
        timeoutMsg: "the matter is saved",
      });
      await browser.execute(() => localStorage.setItem("kt.practiceState", "Ohio"));
      assert.ok(await browser.execute(() => localStorage.getItem("kt.testRuns.v1")), "the run is in the run history");
      assert.equal(
        (await invokeInPage(browser, "set_own_key", { provider: "digitalocean", key: standInKey })).ok,
        true,
      );
      assert.equal((await invokeInPage(browser, "check_own_key", {})).value.ok, true);
      assert.equal((await invokeInPage(browser, "set_courtlistener_token", { token: "t".repeat(40) })).ok, true);

      // Signed out everywhere from another computer.
      const elsewhere = createClient(journey.service.url, publishableKey, {
        auth: { persistSession: false, autoRefreshToken: false },
      });
      const { error } = await elsewhere.auth.signInWithPassword({ email: first, password: "a long password" });
      assert.equal(error, null);
      await elsewhere.auth.signOut({ scope: "global" });

      browser = (await journey.restart()).browser;
      await waitForScreen(browser, "signin");
      assert.equal(await textOf(browser, "signin-note"), "You were signed out. Sign in again to go on.");

      await storedSessionFor(journey.service, next);
      await browser.execute(
        (email) =>
          localStorage.setItem(
            "kt.consent.v1",
            JSON.stringify({
              version: "v2.0-2026-10-18",
              email,
              acceptedAt: new Date().toISOString(),
              fullName: "Next User",
              clauseKeys: [],
            }),
          ),
        next,
      );
      await (await browser.$("#signin-email")).setValue(next);
      await (await browser.$("#signin-password")).setValue("a long password");
      await (await browser.$("#signin-btn")).click();
      await waitForScreen(browser, "home");
      assert.equal(await browser.execute(() => document.querySelectorAll("#recent-list .row").length), 0);
      assert.equal((await invokeInPage(browser, "matters_load", {})).value, null);
      assert.equal((await invokeInPage(browser, "secure_get", { key: "kt.matters.key.v1" })).value, null);
      assert.equal(await browser.execute(() => localStorage.getItem("kt.practiceState")), null);
      assert.equal(await browser.execute(() => localStorage.getItem("kt.testRuns.v1")), null);
      assert.deepEqual((await invokeInPage(browser, "get_own_key_status", {})).value, {
        provider: null,
        has_key: false,
      });
      assert.deepEqual((await invokeInPage(browser, "get_courtlistener_status", {})).value, { has_token: false });
      await openAccount(browser);
      assert.equal(await textOf(browser, "who"), next);
      await waitForText(browser, "acct-ownkey", "Not connected yet");
      assert.equal(
        await textOf(browser, "acct-state"),
        "Not set — Kestrium notes where state law changes the answer once you set it",
      );
    });
  },
);
