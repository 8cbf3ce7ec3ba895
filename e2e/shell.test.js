// The client shell on the real window: the first screen, desktop wording, one
// app per session, and a sign-in session kept in the credential store across
// a restart, against a running account service on the address the app was
// built with.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { startAccountService } from "../account-service/tests/client/service.js";
import { accountServicePort, appBinary, invokeInPage, makeHome, removeHome, startApp, stopAll } from "./support/app.js";
import { waitForScreen } from "./support/screens.js";
import { deleteStoredSession, storeSession, storedSessionFor } from "./support/session.js";

describe("the client shell", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" }, () => {
  let service;
  before(async () => {
    service = await startAccountService({ port: accountServicePort });
  });
  after(async () => {
    await stopAll(service?.stop);
  });

  it("boots to sign-in in desktop mode with desktop wording", async () => {
    const app = await startApp();
    try {
      await waitForScreen(app.browser, "signin");
      const page = await app.browser.execute(() => ({
        desktop: document.documentElement.classList.contains("desktop"),
        starter: document.getElementById("starter-reply-sub").textContent,
        tip: document.getElementById("home-share-note-text").textContent,
        build: document.querySelector("#signin .build").textContent,
      }));
      assert.equal(page.desktop, true);
      assert.equal(page.starter, "Copy the email first, then click here");
      assert.equal(page.tip, "Tip: Drag and drop any Word (.docx) or PDF contract anywhere onto this window.");
      assert.match(page.build, /^built \d{4}-\d{2}-\d{2} \d{2}:\d{2} UTC$/);

      // Started again in the same session, the app hands over to this window and ends.
      const again = spawnSync(appBinary, [], { env: app.env, timeout: 30000, stdio: "ignore" });
      assert.equal(again.status, 0, "the second start ended by itself");
      assert.deepEqual(await invokeInPage(app.browser, "secure_get", { key: "kt.e2e.alive" }), {
        ok: true,
        value: null,
      });
      await waitForScreen(app.browser, "signin");
    } finally {
      await app.stop();
    }
  });

  it("keeps a sign-in session in the credential store across a restart", async () => {
    const session = await storedSessionFor(service, "restart@example.com", "a long password");
    assert.ok(session.length > 1280, "a session is longer than one credential entry");
    const home = makeHome();
    try {
      const first = await startApp({ home });
      try {
        await waitForScreen(first.browser, "signin");
        await storeSession(first.browser, session);
      } finally {
        await first.stop();
      }

      const second = await startApp({ home });
      try {
        // Signed in: the signed-in flow asks this new user for the acknowledgments.
        await waitForScreen(second.browser, "consent");
      } finally {
        await deleteStoredSession(second.browser);
        await second.stop();
      }
    } finally {
      removeHome(home);
    }
  });
});
