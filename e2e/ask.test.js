// Asking about a dropped contract on the real window: the answer streams in
// from the stand-in provider through the account service's proxy, its
// citations find their paragraphs, a run can be stopped, and the answer is
// saved as Word and as PDF.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { looksRight } from "./support/looks.js";
import { dropFiles, textOf, waitForScreen } from "./support/screens.js";
import { sessionKey } from "./support/session.js";
import { invokeInPage } from "./support/app.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");

describe("asking on the real window", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" }, () => {
  let journey;
  let app;
  let folder;

  before(async () => {
    journey = await startSignedIn({
      email: "ask@example.com",
      answers: [
        { when: "slowly", text: "word ".repeat(400), chunk_chars: 5, delay_ms: 50 },
        // An answer steered by a hostile document tries to take over the window.
        {
          when: "restyle",
          text:
            "<style>#home-btn{display:none!important} body{visibility:hidden}</style>" +
            '<div style="position:fixed;inset:0;z-index:9999;background:#000" class="scrim">Covered.</div> Fine answer.',
        },
      ],
      env: (folder) => ({ KESTRIUM_TEST_SAVE_FOLDER: folder }),
    });
    ({ app, folder } = journey);
  });

  after(async () => {
    await journey?.stop();
  });

  it("answers a question about a dropped contract, citing its paragraphs", async () => {
    const { browser } = app;
    const bytes = readFileSync(join(corpus, "contracts/01_nda_mutual_short.docx"));
    await dropFiles(browser, [{ name: "01_nda_mutual_short.docx", b64: bytes.toString("base64") }]);
    await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "01_nda_mutual_short.docx");
    await browser.execute(() => {
      document.getElementById("toggle-custom-ask").click();
      document.getElementById("ask").value = "Who can disclose what?";
      document.getElementById("go-btn").click();
    });
    await waitForScreen(browser, "answer-screen");
    await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), { timeout: 20000 });
    const answer = await browser.execute(() => document.querySelector("#thread .answer").textContent);
    assert.match(answer, /stand-in provider/);
    assert.match(await browser.execute(() => document.querySelector("#thread .receipt").textContent), /Sent \d+ paragraphs? to the AI service/);
    assert.equal(await textOf(browser, "top-title"), "01_nda_mutual_short");

    // Wide window: the citation finds its paragraph in the document pane.
    const cited = await browser.execute(() => {
      const button = document.querySelector("#thread .cite");
      button.click();
      return button.getAttribute("data-cite");
    });
    await browser.waitUntil(() => browser.execute((id) => document.getElementById(`doc-pane-p-${id}`)?.classList.contains("cited"), cited));
    await looksRight(browser, "answer-with-document");
    await browser.execute(() => document.querySelector("#thread .receipt").click());
    await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden));
    await looksRight(browser, "answer-receipt-sheet");
    await browser.keys("Escape");

    // Narrow window: the pane is not shown, so the paragraph opens in the sheet.
    await browser.setWindowSize(900, 800);
    await browser.waitUntil(() => browser.execute(() => !matchMedia("(min-width: 1100px)").matches));
    await browser.execute(() => document.querySelector("#thread .cite").click());
    await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden), {
      timeoutMsg: "the paragraph sheet did not open",
    });
    assert.equal(await browser.execute(() => document.querySelector("#sheet-body .sheet-sub").textContent), "01_nda_mutual_short.docx");
    await looksRight(browser, "answer-paragraph-sheet");
    await browser.keys("Escape");
    await browser.setWindowSize(1280, 860);
  });

  it("saves the answer as Word and as PDF", async () => {
    const { browser } = app;
    await browser.execute(() => document.getElementById("word-btn").click());
    const word = join(folder, "01_nda_mutual_short — Kestrium.docx");
    await browser.waitUntil(() => existsSync(word), { timeout: 15000, timeoutMsg: "no Word file was written" });
    await browser.execute(() => document.getElementById("pdf-btn").click());
    const pdf = join(folder, "01_nda_mutual_short — Kestrium.pdf");
    await browser.waitUntil(() => existsSync(pdf), { timeout: 15000, timeoutMsg: "no PDF was written" });
    assert.equal(readFileSync(word).subarray(0, 2).toString(), "PK");
    assert.equal(readFileSync(pdf).subarray(0, 5).toString(), "%PDF-");
    await browser.waitUntil(() => existsSync(join(folder, "opened.log")) && readFileSync(join(folder, "opened.log"), "utf8").split("\n").length > 2);
    assert.match(readFileSync(join(folder, "opened.log"), "utf8"), /open_path .*Kestrium\.docx\nopen_path .*Kestrium\.pdf/);
  });

  it("stops a follow-up mid-answer and keeps the earlier answer", async () => {
    const { browser } = app;
    await browser.execute(() => {
      document.getElementById("follow").value = "Now answer slowly please";
      document.getElementById("follow-btn").click();
    });
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("#thread .sheet").length === 2));
    await browser.waitUntil(() => browser.execute(() => (document.querySelectorAll("#thread .answer")[1]?.textContent ?? "").includes("word")), { timeout: 15000 });
    await browser.execute(() => document.querySelector("[data-stop-run]").click());
    await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("#thread .sheet").length === 1), { timeout: 15000 });
    assert.match(await browser.execute(() => document.querySelector("#thread .answer").textContent), /stand-in provider/);
    assert.equal(await browser.execute(() => document.getElementById("after").hidden), false);
  });

  it("keeps the app usable when an answer tries to restyle or cover it", async () => {
    const { browser } = app;
    await browser.execute(() => {
      document.getElementById("follow").value = "Please restyle the window";
      document.getElementById("follow-btn").click();
    });
    await browser.waitUntil(() => browser.execute(() => (document.querySelectorAll("#thread .answer")[1]?.textContent ?? "").includes("Fine answer")), {
      timeout: 15000,
    });
    await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), { timeout: 15000 });
    assert.equal(await browser.execute(() => getComputedStyle(document.body).visibility), "visible");
    // A real click: WebDriver refuses it when something covers the button.
    await (await browser.$("#home-btn")).click();
    await waitForScreen(browser, "home");
  });

  it("signs out from home and leaves no session behind", async () => {
    const { browser } = app;
    await (await browser.$("#account-btn")).click();
    await waitForScreen(browser, "account");
    assert.equal(await textOf(browser, "who"), "ask@example.com");
    await looksRight(browser, "home-account");
    await (await browser.$("#signout-btn")).click();
    await waitForScreen(browser, "signin");
    const stored = await invokeInPage(browser, "secure_get", { key: sessionKey });
    assert.equal(stored.ok && stored.value, null);
    assert.equal(await browser.execute(() => document.querySelectorAll("#recent-list .row").length), 0);
  });
});
