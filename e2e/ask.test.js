// Asking about a dropped contract on the real window: the answer streams in
// from the stand-in provider through the account service's proxy, its
// citations find their paragraphs, a run can be stopped, and the answer is
// saved as Word and as PDF.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { startAccountService, startStandInProvider } from "../account-service/tests/client/service.js";
import { startApp, stopAll } from "./support/app.js";
import { textOf, waitForScreen } from "./support/screens.js";
import { deleteStoredSession, signInQuietly } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");
const key = "sk-stand-in-" + "a".repeat(20);

describe("asking on the real window", { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" }, () => {
  let folder;
  let provider;
  let service;
  let app;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "kestrium-ask-"));
    const script = join(folder, "script.json");
    writeFileSync(script, JSON.stringify({ answers: [{ when: "slowly", text: "word ".repeat(400), chunk_chars: 5, delay_ms: 50 }] }));
    provider = await startStandInProvider(key, ["--script", script]);
    service = await startAccountService({ port: 54321, upstreamUrl: `${provider.origin}/v1/chat/completions`, upstreamKey: key });
    app = await startApp({ env: { KESTRIUM_TEST_SAVE_FOLDER: folder } });
    await waitForScreen(app.browser, "signin");
    await signInQuietly(app.browser, service, "ask@example.com");
    await waitForScreen(app.browser, "home");
  });

  after(async () => {
    if (app) await deleteStoredSession(app.browser).catch(() => {});
    await stopAll(app?.stop, service?.stop, provider?.stop);
    rmSync(folder, { recursive: true, force: true });
  });

  it("answers a question about a dropped contract, citing its paragraphs", async () => {
    const { browser } = app;
    const bytes = readFileSync(join(corpus, "contracts/01_nda_mutual_short.docx"));
    await browser.execute((b64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "01_nda_mutual_short.docx"));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, bytes.toString("base64"));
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

    // Narrow window: the pane is not shown, so the paragraph opens in the sheet.
    await browser.setWindowSize(900, 800);
    await browser.waitUntil(() => browser.execute(() => !matchMedia("(min-width: 1100px)").matches));
    await browser.execute(() => document.querySelector("#thread .cite").click());
    await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden), {
      timeoutMsg: "the paragraph sheet did not open",
    });
    assert.equal(await browser.execute(() => document.querySelector("#sheet-body .sheet-sub").textContent), "01_nda_mutual_short.docx");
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
});
