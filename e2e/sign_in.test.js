// Signing up, signing the acknowledgments, signing in again, two-step sign-in
// with an authenticator code and with a recovery code, on the real window
// against a running account service.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { latestCode, startAccountService, totpCode } from "../account-service/tests/client/service.js";
import { accountServicePort, accountServiceUrl, startApp, stopAll } from "./support/app.js";
import { lockKeyring, unlockKeyring } from "./support/keyring.js";
import { looksRight } from "./support/looks.js";
import { textOf, waitForScreen, waitForText } from "./support/screens.js";
import { deleteStoredSession } from "./support/session.js";

const email = "journey@example.com";
const password = "a long password";

async function fill(browser, id, value) {
  await (await browser.$(`#${id}`)).setValue(value);
}

async function click(browser, id) {
  await (await browser.$(`#${id}`)).click();
}

// Signing out as far as this machine is concerned: the stored session goes
// and the page starts again.
async function forgetSession(browser) {
  await deleteStoredSession(browser);
  await browser.refresh();
  await waitForScreen(browser, "signin");
}

async function signIn(browser) {
  await fill(browser, "signin-email", email);
  await fill(browser, "signin-password", password);
  await click(browser, "signin-btn");
}

describe(
  "signing in on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let service;
    let app;
    before(async () => {
      service = await startAccountService({ port: accountServicePort });
      app = await startApp();
      await waitForScreen(app.browser, "signin");
    });
    after(async () => {
      // The keyring outlives this app: leave no session for the next suite.
      if (app) await deleteStoredSession(app.browser).catch(() => {});
      await stopAll(app?.stop, service?.stop);
    });

    it("opens the reset sheet for an unshaped address, closes it on Escape and the backdrop, and gives focus back", async () => {
      const { browser } = app;
      await looksRight(browser, "sign-in");
      assert.equal(await textOf(browser, "signin-service"), `Account service: ${accountServiceUrl}`);
      await fill(browser, "signin-email", "not an address");
      await click(browser, "forgot-btn");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden));
      await looksRight(browser, "sign-in-reset-sheet");
      assert.equal(await textOf(browser, "sheet-title"), "Reset your password");
      await browser.waitUntil(async () => (await browser.execute(() => document.activeElement.id)) === "reset-email");
      await browser.keys("Escape");
      assert.equal(await browser.execute(() => document.getElementById("sheet").hidden), true);
      assert.equal(await browser.execute(() => document.activeElement.id), "forgot-btn");

      await click(browser, "forgot-btn");
      await click(browser, "reset-send");
      await waitForText(browser, "reset-error", "Enter a valid email address.");
      await browser.execute(() =>
        document.getElementById("sheet").dispatchEvent(new MouseEvent("click", { bubbles: true })),
      );
      assert.equal(await browser.execute(() => document.getElementById("sheet").hidden), true);
      await (await browser.$("#signin-email")).clearValue();
    });

    it("creates an account, confirms the emailed code and signs the acknowledgments", async () => {
      const { browser } = app;
      await click(browser, "to-signup");
      await waitForScreen(browser, "signup");
      await looksRight(browser, "sign-up");
      await fill(browser, "signup-name", "Jo Journey");
      await fill(browser, "signup-email", email);
      await fill(browser, "signup-password", "too short");
      await click(browser, "signup-btn");
      await waitForText(browser, "signup-error", "Use at least 10 characters for your password.");
      await fill(browser, "signup-password", password);
      await click(browser, "signup-btn");
      await waitForScreen(browser, "verify");
      // The journey's service has no mail server: its codes wait in the outbox.
      assert.equal(await textOf(browser, "verify-title"), "Enter your code");
      assert.equal(
        await textOf(browser, "verify-sub"),
        `This account service doesn't send email: your administrator will give you the 6-digit code for ${email}.`,
      );
      await looksRight(browser, "email-code");

      const code = latestCode(service.dataFolder, email);
      await fill(browser, "verify-code", `${code.slice(0, 3)} ${code.slice(3)}`);
      await click(browser, "verify-btn");
      await waitForScreen(browser, "consent");
      assert.equal(await browser.execute(() => document.getElementById("consent-name").value), "Jo Journey");
      await looksRight(browser, "consent");
      await click(browser, "consent-check");
      await click(browser, "consent-btn");
      await waitForScreen(browser, "home");
      await looksRight(browser, "home-empty");
      const record = await browser.execute(() => JSON.parse(localStorage.getItem("kt.consent.v1")));
      assert.equal(record.email, email);
      assert.match(record.serverRecordId, /^[0-9a-f-]{36}$/);
    });

    it("signs in again without asking for consent", async () => {
      const { browser } = app;
      await forgetSession(browser);
      await signIn(browser);
      await waitForScreen(browser, "home");
    });

    // The session bus's daemon has no display, so the desktop's unlock prompt
    // cannot come up: the Secret Service answers as if the user cancelled it.
    it("says the keyring is locked when it won't keep the sign-in, and signs in once it is unlocked", async () => {
      const { browser } = app;
      await forgetSession(browser);
      lockKeyring();
      try {
        await signIn(browser);
        await waitForText(
          browser,
          "signin-error",
          "Kestrium keeps your sign-in in the system keyring, and the keyring is locked. Unlock it and try again.",
        );
        await looksRight(browser, "sign-in-keyring-locked");
        assert.equal(await browser.execute(() => document.getElementById("signin-btn").disabled), false);
      } finally {
        unlockKeyring();
      }
      await click(browser, "signin-btn");
      await waitForScreen(browser, "home");
    });

    it("turns on two-step sign-in, then signs in with a code and with a recovery code", async () => {
      const { browser } = app;
      // The offer shows once three runs are on record.
      await browser.execute(() => localStorage.setItem("kt.testRuns.v1", JSON.stringify([{}, {}, {}])));
      await browser.refresh();
      await waitForScreen(browser, "home");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("mfa-offer").hidden), {
        timeout: 15000,
      });
      await click(browser, "mfa-offer-yes");
      await waitForScreen(browser, "mfa-setup");
      await looksRight(browser, "two-step-setup");
      await click(browser, "mfa-setup-start");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("mfa-stage-scan").hidden), {
        timeout: 15000,
      });
      await looksRight(browser, "two-step-setup-scan");
      const secret = (await textOf(browser, "mfa-secret")).replace(/ /g, "");
      assert.match(
        await browser.execute(() => document.getElementById("mfa-qr").src),
        /^data:image\/svg\+xml;charset=utf-8,%3Csvg/,
      );
      await fill(browser, "mfa-setup-code", totpCode(secret));
      await click(browser, "mfa-turn-on");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("mfa-stage-codes").hidden), {
        timeout: 15000,
      });
      const codes = await browser.execute(() =>
        [...document.querySelectorAll("#mfa-codes-list li")].map((li) => li.textContent),
      );
      assert.equal(codes.length, 10);
      await looksRight(browser, "two-step-recovery-codes");
      await click(browser, "mfa-codes-saved");
      await click(browser, "mfa-codes-done");
      assert.equal(await browser.execute(() => document.getElementById("mfa-stage-on").hidden), false);

      await forgetSession(browser);
      await signIn(browser);
      await waitForScreen(browser, "mfa");
      await looksRight(browser, "two-step-code");
      await fill(browser, "mfa-code", "12345");
      await click(browser, "mfa-btn");
      await waitForText(browser, "mfa-error", "Enter the 6-digit code from your authenticator app.");
      const next = totpCode(secret, Date.now() + 30000); // the setup used this window's code
      await fill(browser, "mfa-code", next === "000000" ? "111111" : "000000");
      await click(browser, "mfa-btn");
      await waitForText(
        browser,
        "mfa-error",
        "That code didn't work. Codes change every 30 seconds — try the current one.",
      );
      await fill(browser, "mfa-code", next);
      await click(browser, "mfa-btn");
      await waitForScreen(browser, "home");

      await forgetSession(browser);
      await signIn(browser);
      await waitForScreen(browser, "mfa");
      await click(browser, "mfa-toggle");
      await waitForText(browser, "mfa-title", "Use a recovery code");
      await looksRight(browser, "two-step-recovery-code");
      await fill(browser, "mfa-code", codes[0]);
      await click(browser, "mfa-btn");
      await waitForScreen(browser, "home");
      assert.equal(await browser.execute(() => localStorage.getItem("kt.mfa.offer")), null);
    });
  },
);
