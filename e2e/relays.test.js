// The relays and the credential store through the real window: commands and
// a channel cross the real WebKit bridge, keys go to the real keyring, and
// the relays reach stand-ins on the loopback interface.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { invokeInPage, startApp, startStandIn, stopAll } from "./support/app.js";

const providerKey = "sk-do-" + "e".repeat(30);
const courtListenerToken = "e2eToken0123456789abcdefXYZ";

describe(
  "relays and credentials through the real bridge",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let app;
    let provider;
    let courtListener;

    before(async () => {
      provider = await startStandIn("kestrium-provider-stand-in", [providerKey]);
      courtListener = await startStandIn("kestrium-courtlistener-stand-in", [courtListenerToken]);
      app = await startApp({
        env: {
          KESTRIUM_TEST_PROVIDER_ORIGIN: provider.origin,
          KESTRIUM_TEST_COURTLISTENER_ORIGIN: courtListener.origin,
        },
      });
    });

    after(async () => {
      // The keyring outlives this app: a stored own key would send every later
      // suite's requests down the own-key route.
      if (app) {
        await invokeInPage(app.browser, "clear_own_key", {}).catch(() => {});
        await invokeInPage(app.browser, "clear_courtlistener_token", {}).catch(() => {});
      }
      await stopAll(app?.stop, provider?.stop, courtListener?.stop);
    });

    it("keeps page secrets in the credential store and the host's own out of reach", async () => {
      const key = "kt.e2e." + Date.now();
      assert.deepEqual(await invokeInPage(app.browser, "secure_set", { key, value: "session \u00e9" }), {
        ok: true,
        value: null,
      });
      assert.deepEqual(await invokeInPage(app.browser, "secure_get", { key }), { ok: true, value: "session \u00e9" });
      assert.deepEqual(await invokeInPage(app.browser, "secure_get", { key: "kt.ownkey.secret" }), {
        ok: false,
        value: "secure storage unavailable",
      });
      assert.deepEqual(await invokeInPage(app.browser, "secure_delete", { key }), { ok: true, value: null });
      assert.deepEqual(await invokeInPage(app.browser, "secure_get", { key }), { ok: true, value: null });
    });

    it("streams an own-key completion over a channel, in order, before the call resolves", async () => {
      assert.deepEqual(
        await invokeInPage(app.browser, "set_own_key", { provider: "digitalocean", key: "Bearer " + providerKey }),
        {
          ok: true,
          value: null,
        },
      );
      const status = await invokeInPage(app.browser, "get_own_key_status", {});
      assert.deepEqual(status.value, { provider: "digitalocean", has_key: true });

      const body = JSON.stringify({
        model: "stand-in-model",
        max_tokens: 64,
        messages: [{ role: "user", content: "Hi" }],
      });
      const result = await app.browser.executeAsync((body, done) => {
        const messages = [];
        const channel = window.__KESTRIUM__.channel((message) => messages.push(message));
        window.__KESTRIUM__.invoke("own_key_complete", { requestId: "e2e-1", body, onEvent: channel }).then(
          (value) => done({ ok: true, value, messages }),
          (value) => done({ ok: false, value, messages }),
        );
      }, body);
      assert.equal(result.ok, true, String(result.value));
      assert.deepEqual(result.messages[0], { t: "status", status: 200, body: "" });
      assert.deepEqual(result.messages.at(-1), { t: "end" });
      const text = result.messages
        .filter((m) => m.t === "data")
        .map((m) => m.d)
        .join("");
      assert.match(text, /stand-in provider/);
      assert.match(text, /\[DONE\]/);
    });

    it("relays CourtListener requests with the stored token", async () => {
      assert.equal(
        (await invokeInPage(app.browser, "set_courtlistener_token", { token: "Token " + courtListenerToken })).ok,
        true,
      );
      assert.deepEqual((await invokeInPage(app.browser, "validate_courtlistener_token", {})).value, {
        ok: true,
        message: "Connected.",
      });
      const search = await invokeInPage(app.browser, "courtlistener_get", {
        url: courtListener.origin + "/api/rest/v4/search/?q=jesting&type=o",
      });
      assert.equal(search.value.status, 200);
      assert.equal(JSON.parse(search.value.body).results[0].caseName, "Lucy v. Zehmer");
      const refused = await invokeInPage(app.browser, "courtlistener_get", { url: "https://example.com/api/" });
      assert.deepEqual(refused, { ok: false, value: "Only courtlistener.com requests are permitted." });
    });
  },
);
