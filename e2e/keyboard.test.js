// The keyboard alone on the real window: signing up, opening a contract with
// Ctrl+O through the file chooser, a question, a review of the same document
// from under the answer (the file is not opened again), and the account
// screen with its shortcuts sheet, the focus checked at every step; and home
// and the answer at the widths a lawyer uses (beside Word, and full screen).
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { latestCode, startAccountService, startStandInProvider } from "../account-service/tests/client/service.js";
import { accountServicePort, startApp, stopAll } from "./support/app.js";
import { looksRight } from "./support/looks.js";
import { textOf, waitForScreen } from "./support/screens.js";
import { deleteStoredSession } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");
const contract = join(corpus, "contracts/01_nda_mutual_short.docx");
const email = "keys@example.com";
const REVIEW_ASKED = "Review this document and tell me what I should worry about.";

// What has the keyboard: an element's id, else its tag and class.
function focused(browser) {
  return browser.execute(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return "(the page)";
    return active.id || `${active.tagName.toLowerCase()}.${[...active.classList].join(".")}`;
  });
}

async function focusIs(browser, expected, step) {
  await browser.waitUntil(async () => (await focused(browser)) === expected, {
    timeout: 10000,
    timeoutMsg: `${step}: the keyboard should be on ${expected}, not ${await focused(browser)}`,
  });
}

// Tab (or Shift+Tab) until the control has the keyboard, as a user would.
async function tabTo(browser, id, { back = false } = {}) {
  for (let press = 0; press < 80; press += 1) {
    if ((await focused(browser)) === id) return;
    await browser.keys(back ? ["Shift", "Tab"] : ["Tab"]);
  }
  assert.fail(`Tab never reached #${id}; the keyboard is on ${await focused(browser)}`);
}

// One key press at a time: in one action, a key repeated at once ("11")
// reaches the page as a single press.
async function type(browser, text) {
  for (const character of text) await browser.keys([character]);
}

async function resize(browser, width, height) {
  await browser.setWindowSize(width, height);
  await browser.waitUntil(() => browser.execute((w) => innerWidth === w, width));
}

describe(
  "the keyboard alone on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    const folder = mkdtempSync(join(tmpdir(), "kestrium-keys-"));
    const key = "sk-stand-in-" + "k".repeat(20);
    let provider;
    let service;
    let app;

    before(async () => {
      const script = join(folder, "script.json");
      writeFileSync(
        script,
        JSON.stringify({
          answers: [
            { when: REVIEW_ASKED, text: "## Must fix\n- **Term** — One year is short for this information [p12]." },
          ],
        }),
      );
      provider = await startStandInProvider(key, ["--script", script]);
      service = await startAccountService({
        port: accountServicePort,
        upstreamUrl: `${provider.origin}/v1/chat/completions`,
        upstreamKey: key,
      });
      app = await startApp({ env: { KESTRIUM_TEST_SAVE_FOLDER: folder } });
      await waitForScreen(app.browser, "signin");
    });

    after(async () => {
      if (app) await deleteStoredSession(app.browser).catch(() => {});
      await stopAll(app?.stop, service?.stop, provider?.stop);
      rmSync(folder, { recursive: true, force: true });
    });

    it("signs up, confirms the code and signs the acknowledgments", async () => {
      const { browser } = app;
      await focusIs(browser, "signin-email", "sign-in");
      await tabTo(browser, "to-signup");
      await browser.keys(["Enter"]);
      await waitForScreen(browser, "signup");
      await focusIs(browser, "signup-name", "sign-up");
      await type(browser, "Kim Keys");
      await browser.keys(["Tab"]);
      await focusIs(browser, "signup-firm", "sign-up, the firm");
      await browser.keys(["Tab"]);
      await type(browser, email);
      await browser.keys(["Tab"]);
      await type(browser, "a long password");
      // Enter in the last field creates the account.
      await browser.keys(["Enter"]);
      await waitForScreen(browser, "verify");
      await focusIs(browser, "verify-code", "the e-mailed code");
      await type(browser, latestCode(service.dataFolder, email));
      await browser.keys(["Enter"]);
      await browser.waitUntil(async () => await browser.execute(() => !document.getElementById("consent").hidden), {
        timeout: 15000,
        timeoutMsg: `the code did not confirm: ${await textOf(browser, "verify-error")} (${await browser.execute(() => document.getElementById("verify-code").value)})`,
      });
      await focusIs(browser, "consent-name", "the acknowledgments");
      assert.equal(await browser.execute(() => document.getElementById("consent-name").value), "Kim Keys");
      await tabTo(browser, "consent-check");
      await browser.keys([" "]);
      assert.equal(await browser.execute(() => document.getElementById("consent-check").checked), true);
      await tabTo(browser, "consent-btn");
      await browser.keys(["Enter"]);
      await waitForScreen(browser, "home");
      await focusIs(browser, "ask", "home");
    });

    it("opens a contract with Ctrl+O and asks about it", async () => {
      const { browser } = app;
      // Ctrl+O opens home's chooser: WebKit's automation answers a file
      // input's chooser itself, with the file sent to that input, so the
      // journey notes the chooser being opened and hands it the file.
      await browser.execute(() => {
        window.__chooserOpened = 0;
        document.getElementById("file").addEventListener("click", () => (window.__chooserOpened += 1));
      });
      await browser.keys(["Control", "o"]);
      await browser.waitUntil(() => browser.execute(() => window.__chooserOpened === 1), {
        timeoutMsg: "Ctrl+O opened no chooser",
      });
      // The input is kept out of sight and out of the pointer's way, which
      // WebDriver's own typing would refuse; the file goes to it as the
      // chooser gives it.
      const input = await browser.$("#file");
      await browser.elementSendKeys(input.elementId, contract);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "01_nda_mutual_short.docx", {
        timeout: 15000,
        timeoutMsg: `the chosen document was not attached: ${await textOf(browser, "home-error")}`,
      });
      await resize(browser, 1920, 1080);
      // Nothing stands beside the work yet (no matter kept, no starters with
      // a document attached): it is one centred column, not pushed left of
      // an empty half.
      const work = await browser.execute(() => {
        const box = document.getElementById("composer").getBoundingClientRect();
        return { left: box.left, right: innerWidth - box.right, width: box.width };
      });
      assert.ok(Math.abs(work.left - work.right) <= 24, `home's column is off centre: ${JSON.stringify(work)}`);
      assert.ok(work.width <= 720, `home's column is ${work.width}px wide`);
      await looksRight(browser, "home-with-contract-1920");
      await resize(browser, 1024, 700);
      await looksRight(browser, "home-with-contract-1024");
      await resize(browser, 1280, 860);

      // The request box is tucked away while a document is attached.
      await tabTo(browser, "toggle-custom-ask");
      await browser.keys(["Enter"]);
      await focusIs(browser, "ask", "specific instructions");
      await type(browser, "Who can disclose what?");
      await browser.keys(["Enter"]);
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 20000,
        timeoutMsg: "no answer came",
      });
      await focusIs(browser, "follow", "the answer");
    });

    it("reviews the same document from under the answer, without opening it again", async () => {
      const { browser } = app;
      // A cited paragraph found beside the answer, by the keyboard.
      const cited = await browser.execute(() => document.querySelector("#thread .cite").getAttribute("data-cite"));
      await browser.execute(() => document.querySelector("#thread .cite").focus());
      await browser.keys(["Enter"]);
      await browser.waitUntil(() =>
        browser.execute((id) => document.getElementById(`doc-pane-p-${id}`)?.classList.contains("cited"), cited),
      );
      await browser.execute(() => document.getElementById("follow").focus());
      await tabTo(browser, "fu-review", { back: true });
      await browser.keys(["Enter"]);
      // While it runs the keyboard waits in the follow-up box, and the
      // question's paragraph is no longer marked.
      await focusIs(browser, "follow", "the review running");
      assert.equal(await browser.execute(() => document.querySelectorAll("#doc-pane .doc-p.cited").length), 0);
      await browser.waitUntil(
        () =>
          browser.execute(
            () => document.querySelectorAll("#thread .issue").length > 0 && !document.getElementById("after").hidden,
          ),
        { timeout: 30000, timeoutMsg: "the review did not come" },
      );
      const turns = await browser.execute(() =>
        [...document.querySelectorAll("#thread .ask")].map((ask) => ask.lastChild.textContent),
      );
      assert.deepEqual(turns, ["Who can disclose what?", REVIEW_ASKED]);
      assert.equal(await textOf(browser, "top-title"), "01_nda_mutual_short");
      await focusIs(browser, "follow", "the review done");
      const reviewInSight = () =>
        browser.execute(() =>
          [...document.querySelectorAll("#thread .sheet")].at(-1).scrollIntoView({ block: "start" }),
        );
      await resize(browser, 1024, 700);
      await reviewInSight();
      await looksRight(browser, "answer-review-1024");
      await resize(browser, 1920, 1080);
      await reviewInSight();
      await looksRight(browser, "answer-review-1920");
      await resize(browser, 1280, 860);
    });

    it("reaches the account screen and its shortcuts sheet, and home lists the matter once", async () => {
      const { browser } = app;
      await browser.keys(["Control", "n"]);
      await waitForScreen(browser, "home");
      await focusIs(browser, "ask", "a new matter");
      assert.equal(await browser.execute(() => document.querySelectorAll("#recent-list [data-thread]").length), 1);
      await resize(browser, 1920, 1080);
      await looksRight(browser, "home-1920");
      await resize(browser, 1024, 700);
      await looksRight(browser, "home-1024");
      await resize(browser, 1280, 860);
      await tabTo(browser, "account-btn", { back: true });
      await browser.keys(["Enter"]);
      await waitForScreen(browser, "account");
      const start = await focused(browser);
      assert.ok(
        await browser.execute(() => document.getElementById("account").contains(document.activeElement)),
        `the account screen starts with the keyboard on it, not on ${start}`,
      );
      await tabTo(browser, "acct-keys-row");
      await browser.keys(["Enter"]);
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden));
      assert.equal(await textOf(browser, "sheet-title"), "Keyboard shortcuts");
      for (let press = 0; press < 4; press += 1) {
        await browser.keys(["Tab"]);
        assert.ok(
          await browser.execute(() => document.getElementById("sheet").contains(document.activeElement)),
          `Tab left the open sheet for ${await focused(browser)}`,
        );
      }
      await browser.keys(["Escape"]);
      await browser.waitUntil(() => browser.execute(() => document.getElementById("sheet").hidden));
      await focusIs(browser, "acct-keys-row", "the sheet closed");
      await resize(browser, 1920, 1080);
      await looksRight(browser, "account-1920");
      await resize(browser, 1024, 700);
      await looksRight(browser, "account-1024");
      await resize(browser, 1280, 860);
    });
  },
);
