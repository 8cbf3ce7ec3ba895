// The client shell on the real window: the first screen, desktop wording, and
// a sign-in session kept in the credential store across a restart, against a
// running account service on the address the app was built with.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { latestCode, publishableKey, startAccountService } from "../account-service/tests/client/service.js";
import { invokeInPage, makeHome, removeHome, startApp, stopAll } from "./support/app.js";
import { waitForScreen } from "./support/screens.js";

const sessionKey = "kt.auth.session";

// The session exactly as the client library stores it after a sign-in.
async function storedSessionFor(service, email, password) {
  const stored = new Map();
  const supabase = createClient(service.url, publishableKey, {
    auth: {
      storageKey: sessionKey,
      storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v), removeItem: (k) => stored.delete(k) },
      autoRefreshToken: false,
    },
  });
  await supabase.auth.signUp({ email, password });
  await supabase.auth.verifyOtp({ email, token: latestCode(service.dataFolder, email), type: "email" });
  return stored.get(sessionKey);
}

describe("the client shell", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" }, () => {
  let service;
  before(async () => {
    service = await startAccountService({ port: 54321 });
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
        placeholder: document.getElementById("ask").getAttribute("placeholder"),
        tip: document.getElementById("home-share-note-text").textContent,
        build: document.querySelector("#signin .build").textContent,
      }));
      assert.equal(page.desktop, true);
      assert.equal(page.placeholder, "Ask, or type what you need above and press Enter.");
      assert.equal(page.tip, "Tip: Drag and drop any Word (.docx) or PDF contract anywhere onto this window.");
      assert.match(page.build, /^built \d{4}-\d{2}-\d{2} \d{2}:\d{2} UTC$/);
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
        // Stored the way the page stores it: numbered pieces under the key.
        const pieces = session.match(/[\s\S]{1,1200}/g);
        for (const [index, piece] of pieces.entries()) {
          const stored = await invokeInPage(first.browser, "secure_set", { key: `${sessionKey}.${index + 1}`, value: piece });
          assert.equal(stored.ok, true, String(stored.value));
        }
        await invokeInPage(first.browser, "secure_set", { key: sessionKey, value: `kt-pieces:${pieces.length}` });
      } finally {
        await first.stop();
      }

      const second = await startApp({ home });
      try {
        // Signed in: the signed-in flow asks this new user for the acknowledgments.
        await waitForScreen(second.browser, "consent");
      } finally {
        for (let i = 0; i <= 4; i++) await invokeInPage(second.browser, "secure_delete", { key: i ? `${sessionKey}.${i}` : sessionKey });
        await second.stop();
      }
    } finally {
      removeHome(home);
    }
  });
});
