// The relays and the credential store through the real window: commands and
// a channel cross the real WebKit bridge, keys go to the real keyring, and
// the relays reach stand-ins on the loopback interface. Then case law as a
// signed-in user meets it: Google Scholar without a connection, connecting
// CourtListener, searching it, its rate limit, and the marks on an answer's
// citations.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { invokeInPage, startApp, startStandIn, stopAll } from "./support/app.js";
import { looksRight } from "./support/looks.js";
import { textOf, waitForScreen, waitForText } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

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

describe(
  "case law on the real window, through the CourtListener relay",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let browser;
    let courtListener;
    const citingAnswer =
      "Marbury v. Madison, 5 U.S. 137, settles it; compare 9 A. 9, 100 F.3d 1000 and 1 Ohio St. 2d 1.";

    const opened = () => {
      const log = join(journey.folder, "opened.log");
      return existsSync(log) ? readFileSync(log, "utf8") : "";
    };
    const waitForOpened = (url) =>
      browser.waitUntil(() => opened().includes(`open_url ${url}\n`), {
        timeout: 15000,
        timeoutMsg: `${url} was not opened`,
      });
    const click = (id) => browser.execute((id) => document.getElementById(id).click(), id);
    const search = (words) =>
      browser.execute((words) => {
        document.getElementById("cl-q").value = words;
        document.getElementById("cl-form").requestSubmit();
      }, words);
    const openResearch = async () => {
      await browser.execute(() => document.querySelector('[data-starter="caselaw"]').click());
      await waitForScreen(browser, "research-screen");
    };
    const askAtHome = async (question) => {
      await browser.execute((question) => {
        document.getElementById("ask").value = question;
        document.getElementById("go-btn").click();
      }, question);
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 20000,
        timeoutMsg: "no answer came",
      });
    };
    const connectWith = async (key) => {
      await browser.execute((key) => {
        document.getElementById("cl-key").value = key;
        document.getElementById("cl-connect").click();
      }, key);
      await browser.waitUntil(async () => (await textOf(browser, "cl-connect")) === "Connect", { timeout: 15000 });
    };

    before(async () => {
      courtListener = await startStandIn("kestrium-courtlistener-stand-in", [courtListenerToken]);
      journey = await startSignedIn({
        email: "research@example.com",
        answers: [{ when: "which cases", text: citingAnswer }],
        env: (folder) => ({
          KESTRIUM_TEST_COURTLISTENER_ORIGIN: courtListener.origin,
          KESTRIUM_TEST_SAVE_FOLDER: folder,
        }),
      });
      browser = journey.app.browser;
    });

    after(async () => {
      if (browser) await invokeInPage(browser, "clear_courtlistener_token", {}).catch(() => {});
      await stopAll(journey?.stop, courtListener?.stop);
    });

    it("opens Google Scholar for the words and offers Scholar for an answer's citations without a connection", async () => {
      await openResearch();
      assert.equal(await browser.execute(() => document.getElementById("cl-intro").hidden), false);
      await search("  jesting  ");
      await waitForOpened("https://scholar.google.com/scholar?q=jesting&hl=en&as_sdt=4");
      assert.equal(await textOf(browser, "cl-count"), "Opened Google Scholar case law for “jesting” in your browser.");

      await click("cl-back");
      await waitForScreen(browser, "home");
      await askAtHome("Which cases decide this?");
      assert.equal(await browser.execute(() => document.getElementById("cite-btn").hidden), false);
      await click("cite-btn");
      await waitForText(browser, "sheet-title", "Verify cited cases");
      const rows = await browser.execute(() =>
        [...document.querySelectorAll("#sheet-body a[data-open]")].map((a) => new URL(a.href).searchParams.get("q")),
      );
      assert.deepEqual(rows, ["5 U.S. 137", "9 A. 9", "100 F.3d 1000", "1 Ohio St. 2d 1"]);
      await browser.keys("Escape");
    });

    it("refuses a key CourtListener does not accept, keeping nothing, and connects with a good one", async () => {
      await click("home-btn");
      await waitForScreen(browser, "home");
      await click("account-btn");
      await waitForScreen(browser, "account");
      // The row sits in the account screen's advanced group, which nothing shows.
      await click("acct-cl-row");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("cl-sheet").hidden));
      await connectWith("Token wrongToken0123456789abcdef");
      assert.equal(
        await textOf(browser, "cl-error"),
        "CourtListener didn't accept that token. Copy it again from your token page.",
      );
      assert.deepEqual((await invokeInPage(browser, "get_courtlistener_status", {})).value, { has_token: false });

      await connectWith(courtListenerToken);
      assert.equal(await browser.execute(() => document.getElementById("cl-sheet").hidden), true);
      await waitForText(browser, "acct-cl", "Connected with your account");
      assert.deepEqual((await invokeInPage(browser, "get_courtlistener_status", {})).value, { has_token: true });
    });

    it("searches CourtListener and opens a decision in the browser", async () => {
      await click("account-back");
      await waitForScreen(browser, "home");
      await openResearch();
      assert.equal(await browser.execute(() => document.getElementById("cl-intro").hidden), true);
      await search("jesting");
      await waitForText(browser, "cl-count", "1 decision, most relevant first");
      assert.equal(
        await browser.execute(() => document.querySelector("#cl-results .opinion .case").textContent),
        "Lucy v. Zehmer",
      );
      // Asked with highlight=on, the snippet is the passage that matched.
      assert.deepEqual(
        await browser.execute(() =>
          [...document.querySelectorAll("#cl-results .op-snip mark")].map((m) => m.textContent),
        ),
        ["jesting"],
      );
      await looksRight(browser, "research-results");
      await (await browser.$("#cl-results a.opinion")).click();
      await waitForOpened(`${courtListener.origin}/opinion/1172603/lucy-v-zehmer/`);
      assert.equal(await browser.getUrl(), "kestrium://localhost/index.html");
    });

    it("says how long to wait when CourtListener's rate limit is reached", async () => {
      const throttled = await fetch(`${courtListener.origin}/stand-in/throttle?requests=1&seconds=30`, {
        method: "POST",
      });
      assert.equal(throttled.status, 200);
      await search("agreement");
      await waitForText(
        browser,
        "cl-search-error",
        "CourtListener's rate limit was reached. Try again in about 30 seconds.",
      );
    });

    it("checks an answer's citations by itself once connected and marks each", async () => {
      await click("cl-back");
      await waitForScreen(browser, "home");
      await askAtHome("Which cases apply here?");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("authorities").hidden), {
        timeout: 15000,
        timeoutMsg: "the citations were not checked",
      });
      const marks = await browser.execute(() =>
        [...document.querySelectorAll("#authorities li.auth")].map((item) => [
          item.className,
          item.querySelector(".auth-mark").textContent,
          item.querySelector(".auth-word").textContent,
        ]),
      );
      assert.deepEqual(marks, [
        ["auth auth-resolved", "✓", "Found"],
        ["auth auth-not_found", "!", "Not found"],
        ["auth auth-ambiguous", "?", "More than one match"],
        ["auth auth-invalid", "!", "Not recognized"],
      ]);
      assert.equal(await browser.execute(() => document.getElementById("cite-btn").hidden), true);
      assert.equal(
        await browser.execute(() => document.querySelector("#authorities .auth-summary").textContent),
        "3 of 4 need a closer look.",
      );
      await looksRight(browser, "answer-authorities");
    });
  },
);
