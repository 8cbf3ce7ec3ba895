// A lawyer's own model server on the real window: the provider stand-in runs
// as a server on this computer (no key, its own model names, 404 for any
// other, usage only when asked), the own-key sheet connects to it through the
// real relay and keyring, and questions, a stop, a model the server no longer
// has, the server stopping mid-answer and sign-out follow.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { invokeInPage, stopAll } from "./support/app.js";
import { looksRight } from "./support/looks.js";
import { freePort, startListening } from "./support/processes.js";
import { textOf, waitForScreen, waitForText } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

const standIn = resolve(import.meta.dirname, "../build/stand-ins/kestrium-provider-stand-in");

describe(
  "your own model server on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let browser;
    let folder;
    let port;
    let origin;
    let stopServer;

    // The server on one port throughout, as Ollama stays on 11434 while the
    // user pulls and removes models or quits it.
    const startServer = async (models) => {
      stopServer = await startListening(
        standIn,
        [
          String(port),
          "--open",
          ...models.flatMap((model) => ["--model", model]),
          "--script",
          join(folder, "script.json"),
        ],
        `${origin}/`,
      );
    };
    const click = (id) => browser.execute((id) => document.getElementById(id).click(), id);
    const answers = () => browser.execute(() => document.querySelectorAll("#thread .answer").length);
    const lastAnswer = () =>
      browser.execute(() => [...document.querySelectorAll("#thread .answer")].at(-1)?.textContent ?? "");
    const followUp = (text) =>
      browser.execute((text) => {
        document.getElementById("follow").value = text;
        document.getElementById("follow-btn").click();
      }, text);
    const runEnded = () =>
      browser.waitUntil(
        () =>
          browser.execute(
            () =>
              !document.getElementById("after").hidden || document.getElementById("answer-error").textContent !== "",
          ),
        { timeout: 20000, timeoutMsg: "the run did not end" },
      );

    before(async () => {
      folder = mkdtempSync(join(tmpdir(), "kestrium-own-server-"));
      writeFileSync(
        join(folder, "script.json"),
        JSON.stringify({
          answers: [{ when: "slowly", text: "word ".repeat(200), chunk_chars: 5, delay_ms: 100 }],
        }),
      );
      port = await freePort();
      origin = `http://127.0.0.1:${port}`;
      await startServer(["llama3.2:latest", "qwen2.5:14b=4096"]);
      journey = await startSignedIn({ email: "own-server@example.com" });
      browser = journey.app.browser;
    });

    after(async () => {
      // The keyring outlives this app: a stored server would route every later
      // suite's requests to it.
      if (browser) await invokeInPage(browser, "clear_own_key", {}).catch(() => {});
      await stopAll(journey?.stop, stopServer);
      if (folder) rmSync(folder, { recursive: true, force: true });
    });

    it("connects to the server on this computer and picks one of its models", async () => {
      await click("account-btn");
      await waitForScreen(browser, "account");
      await click("acct-ownkey-row");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("ok-sheet").hidden));
      await click("ok-pick-server");
      await browser.execute((address) => {
        document.getElementById("ok-server-address").value = address;
      }, `${origin}/v1`);
      await click("ok-server-find");
      await browser.waitUntil(
        () => browser.execute(() => document.querySelectorAll("#ok-server-models [data-model-index]").length === 2),
        { timeout: 15000, timeoutMsg: "the server's models were not listed" },
      );
      assert.deepEqual(
        await browser.execute(() =>
          [...document.querySelectorAll("#ok-server-models [data-model-index]")].map((row) => row.textContent),
        ),
        ["llama3.2:latest", "qwen2.5:14b"],
      );
      assert.equal(await browser.execute(() => document.getElementById("ok-server-address").value), origin);
      await browser.execute(() => document.querySelector('#ok-server-models [data-model-index="0"]').click());
      await looksRight(browser, "own-key-server");
      await click("ok-server-connect");
      await browser.waitUntil(() => browser.execute(() => document.getElementById("ok-sheet").hidden), {
        timeout: 15000,
        timeoutMsg: "the sheet stayed open",
      });
      assert.equal(
        await textOf(browser, "acct-status"),
        "Connected to the model server on this computer. Nothing you send leaves it.",
      );
      await waitForText(browser, "acct-ownkey", "llama3.2:latest on this computer · connected");
      const status = (await invokeInPage(browser, "get_own_key_status", {})).value;
      assert.deepEqual(status, {
        provider: "own_server",
        has_key: true,
        address: origin,
        model: "llama3.2:latest",
        on_this_computer: true,
        context: null,
      });
    });

    it("answers from the server's model, says nothing was sent, and stops when asked", async () => {
      await click("account-back");
      await waitForScreen(browser, "home");
      await browser.execute(() => {
        document.getElementById("ask").value = "What should a mutual NDA cover?";
        document.getElementById("go-btn").click();
      });
      await waitForScreen(browser, "answer-screen");
      await runEnded();
      assert.match(await lastAnswer(), /stand-in provider/);
      assert.equal(
        await browser.execute(() => document.querySelector("#thread .receipt").textContent.trim()),
        "On this computer · nothing sent · no charge",
      );
      await browser.execute(() => document.querySelector("#thread .receipt").click());
      await waitForText(browser, "sheet-title", "What left your computer");
      await looksRight(browser, "answer-own-server-receipt");
      await browser.keys("Escape");

      await followUp("Now answer slowly please");
      await browser.waitUntil(async () => (await answers()) === 2 && (await lastAnswer()).includes("word"), {
        timeout: 15000,
        timeoutMsg: "the slow answer did not start",
      });
      await browser.execute(() => document.querySelector("[data-stop-run]").click());
      await browser.waitUntil(async () => (await answers()) === 1, { timeout: 15000, timeoutMsg: "not stopped" });
      assert.equal(await textOf(browser, "answer-error"), "");
    });

    it("says so when the server no longer has the model", async () => {
      await stopServer();
      await startServer(["qwen2.5:14b"]);
      await followUp("And the term?");
      await waitForText(
        browser,
        "answer-error",
        `Your model server at ${origin} doesn't have the model “llama3.2:latest”. Pick another model, or load this one on the server first.`,
      );
      assert.equal(await answers(), 1);
    });

    it("ends the answer when the server stops mid-answer, and then says nothing answers", async () => {
      await stopServer();
      await startServer(["llama3.2:latest"]);
      await followUp("Answer slowly again");
      await browser.waitUntil(async () => (await answers()) === 2 && (await lastAnswer()).includes("word"), {
        timeout: 15000,
        timeoutMsg: "the slow answer did not start",
      });
      await stopServer();
      await runEnded();
      await browser.execute(() => {
        document.getElementById("answer-error").textContent = "";
      });
      await followUp("Are you there?");
      await waitForText(browser, "answer-error", `Nothing answered at ${origin} — is your model server running?`);
    });

    it("forgets the server at sign-out", async () => {
      await click("home-btn");
      await waitForScreen(browser, "home");
      await click("account-btn");
      await waitForScreen(browser, "account");
      await (await browser.$("#signout-btn")).click();
      await waitForScreen(browser, "signin");
      assert.deepEqual((await invokeInPage(browser, "get_own_key_status", {})).value, {
        provider: null,
        has_key: false,
      });
    });
  },
);
