// Asking about a dropped contract on the real window: the answer streams in
// from the stand-in provider through the account service's proxy, its
// citations find their paragraphs, a run can be stopped, and the answer is
// saved as Word and as PDF.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { looksRight } from "./support/looks.js";
import { renderScannedPages, scannedPdfPages, textPdf } from "./support/pdf.js";
import { dropFiles, textOf, waitForScreen, windowTitles } from "./support/screens.js";
import { sessionKey } from "./support/session.js";
import { invokeInPage } from "./support/app.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");

// Only a request that carries the chosen side and state followed by the
// built-in NDA checklist's introduction is answered with this.
const sideStateAndChecklist =
  'I represent Pinecrest Health, Inc. (the "Company"). Protect Pinecrest Health, Inc.\'s interests, and judge every term from its side.\n' +
  "I practice in Delaware. Where Delaware law changes the answer (enforceability, required wording, deadlines), say so; " +
  "if the agreement chooses another state's law, note that too.\n\n" +
  'Check this document against Kestrium\'s "Standard NDA checklist" below as review guidance';

// A 1×1 PNG: what a picture an answer points at would load, if anything did.
const PIXEL = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

describe(
  "asking on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let app;
    let folder;
    // A server an answer steered by a hostile document would send the reader's
    // machine to; it counts what reaches it.
    const reached = [];
    const pictures = createServer((request, response) => {
      reached.push(request.url);
      response.writeHead(200, { "Content-Type": "image/png" }).end(PIXEL);
    });
    let pictureOrigin;

    before(async () => {
      await new Promise((listening) => pictures.listen(0, "127.0.0.1", listening));
      pictureOrigin = `http://127.0.0.1:${pictures.address().port}`;
      journey = await startSignedIn({
        email: "ask@example.com",
        answers: [
          { when: sideStateAndChecklist, text: "## Worth noting\n- **Checklist, side and state received** [p1]." },
          { when: "slowly", text: "word ".repeat(400), chunk_chars: 5, delay_ms: 50 },
          // An answer steered by a hostile document tries to take over the window.
          {
            when: "restyle",
            text:
              "<style>#home-btn{display:none!important} body{visibility:hidden}</style>" +
              '<div style="position:fixed;inset:0;z-index:9999;background:#000" class="scrim">Covered.</div> Fine answer.',
          },
          {
            when: "picture",
            text:
              `Here is the chart: <img src="${pictureOrigin}/raw.png"> and ![the signature page](${pictureOrigin}/markdown.png). ` +
              `See [the terms](${pictureOrigin}/terms) and [Schedule A](Schedule%20A.html). Picture answer done.`,
          },
        ],
        env: (folder) => ({ KESTRIUM_TEST_SAVE_FOLDER: folder }),
      });
      ({ app, folder } = journey);
    });

    after(async () => {
      await journey?.stop();
      pictures.close();
    });

    it("answers a question about a dropped contract, citing its paragraphs", async () => {
      const { browser } = app;
      const bytes = readFileSync(join(corpus, "contracts/01_nda_mutual_short.docx"));
      await dropFiles(browser, [{ name: "01_nda_mutual_short.docx", b64: bytes.toString("base64") }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "01_nda_mutual_short.docx");
      // The desktop's window list names the document, beside Word's own window.
      await browser.waitUntil(() => windowTitles().includes("01_nda_mutual_short.docx \u2014 Kestrium"), {
        timeoutMsg: `the window is titled ${JSON.stringify(windowTitles())}`,
      });
      await browser.execute(() => {
        document.getElementById("toggle-custom-ask").click();
        document.getElementById("ask").value = "Who can disclose what?";
        document.getElementById("go-btn").click();
      });
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 20000,
      });
      const answer = await browser.execute(() => document.querySelector("#thread .answer").textContent);
      assert.match(answer, /stand-in provider/);
      assert.match(
        await browser.execute(() => document.querySelector("#thread .receipt").textContent),
        /Sent \d+ paragraphs? to the AI service/,
      );
      assert.equal(await textOf(browser, "top-title"), "01_nda_mutual_short");

      // Wide window: the citation finds its paragraph in the document pane.
      const cited = await browser.execute(() => {
        const button = document.querySelector("#thread .cite");
        button.click();
        return button.getAttribute("data-cite");
      });
      await browser.waitUntil(() =>
        browser.execute((id) => document.getElementById(`doc-pane-p-${id}`)?.classList.contains("cited"), cited),
      );
      await looksRight(browser, "answer-with-document");
      await browser.execute(() => document.querySelector("#thread .receipt").click());
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden));
      await looksRight(browser, "answer-receipt-sheet");
      await browser.keys("Escape");

      // The width a lawyer gives us beside Word keeps the document beside the answer.
      await browser.setWindowSize(1024, 700);
      await browser.waitUntil(() => browser.execute(() => innerWidth === 1024));
      assert.ok(
        await browser.execute(() => getComputedStyle(document.getElementById("doc-pane")).display !== "none"),
        "the document pane stays at 1024 pixels",
      );
      await looksRight(browser, "answer-with-document-1024");
      // Wide: the document takes the width, not the margins.
      await browser.setWindowSize(1920, 1080);
      await browser.waitUntil(() => browser.execute(() => innerWidth === 1920));
      assert.ok(
        (await browser.execute(() => document.getElementById("doc-pane").getBoundingClientRect().width)) > 1000,
        "the document pane uses a wide window's width",
      );
      await looksRight(browser, "answer-with-document-1920");
      // Ctrl+F finds in the document beside the answer.
      await browser.execute(() => document.getElementById("follow").focus());
      await browser.keys(["Control", "f"]);
      await browser.waitUntil(() => browser.execute(() => document.activeElement?.closest(".find-bar") !== null), {
        timeoutMsg: "Ctrl+F opened no find bar",
      });
      await browser.keys([..."Counterparty"]);
      await browser.waitUntil(async () =>
        /^1 of \d+$/.test(await browser.execute(() => document.querySelector("#doc-pane .find-count").textContent)),
      );
      await looksRight(browser, "answer-find-in-document");
      await browser.keys("Escape");
      await browser.waitUntil(() => browser.execute(() => !document.querySelector("#doc-pane .find-bar")));

      // Narrow window: the pane is not shown, so the paragraph opens in the sheet.
      await browser.setWindowSize(860, 800);
      await browser.waitUntil(() => browser.execute(() => !matchMedia("(min-width: 900px)").matches));
      await browser.execute(() => document.querySelector("#thread .cite").click());
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden), {
        timeoutMsg: "the paragraph sheet did not open",
      });
      assert.equal(
        await browser.execute(() => document.querySelector("#sheet-body .sheet-sub").textContent),
        "01_nda_mutual_short.docx",
      );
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
      await browser.waitUntil(
        () =>
          existsSync(join(folder, "opened.log")) &&
          readFileSync(join(folder, "opened.log"), "utf8").split("\n").length > 2,
      );
      assert.match(
        readFileSync(join(folder, "opened.log"), "utf8"),
        /open_path .*Kestrium\.docx\nopen_path .*Kestrium\.pdf/,
      );
    });

    it("stops a follow-up mid-answer and keeps the earlier answer", async () => {
      const { browser } = app;
      await browser.execute(() => {
        document.getElementById("follow").value = "Now answer slowly please";
        document.getElementById("follow-btn").click();
      });
      await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("#thread .sheet").length === 2));
      await browser.waitUntil(
        () =>
          browser.execute(() => (document.querySelectorAll("#thread .answer")[1]?.textContent ?? "").includes("word")),
        { timeout: 15000 },
      );
      await browser.execute(() => document.querySelector("[data-stop-run]").click());
      await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("#thread .sheet").length === 1), {
        timeout: 15000,
      });
      assert.match(
        await browser.execute(() => document.querySelector("#thread .answer").textContent),
        /stand-in provider/,
      );
      assert.equal(await browser.execute(() => document.getElementById("after").hidden), false);
    });

    it("loads no picture an answer points at and opens its links outside the window", async () => {
      const { browser } = app;
      await browser.execute(() => {
        document.getElementById("follow").value = "Show me the picture";
        document.getElementById("follow-btn").click();
      });
      const lastAnswer = () =>
        browser.execute(() => [...document.querySelectorAll("#thread .answer")].at(-1)?.textContent ?? "");
      await browser.waitUntil(async () => (await lastAnswer()).includes("Picture answer done"), { timeout: 15000 });
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 15000,
      });
      assert.match(await lastAnswer(), /and the signature page\./);
      assert.equal(await browser.execute(() => document.querySelectorAll("#thread img").length), 0);

      // The page's own policy holds even for a picture put on the page
      // directly: it is refused before any request leaves, so by the time the
      // picture reports its failure the server would have answered one.
      const direct = await browser.executeAsync((origin, done) => {
        const picture = new Image();
        const settle = (outcome) => {
          picture.remove();
          done(outcome);
        };
        picture.onload = () => settle("loaded");
        picture.onerror = () => settle("refused");
        picture.src = `${origin}/direct.png`;
        document.body.append(picture);
      }, pictureOrigin);
      assert.equal(direct, "refused");
      assert.deepEqual(reached, []);
      const control = await fetch(`${pictureOrigin}/control.png`);
      assert.equal(control.status, 200, "the picture server answers whoever does ask");
      reached.length = 0;

      // A link in the answer opens in the browser; a relative one keeps only its text.
      const links = await browser.execute(() =>
        [...[...document.querySelectorAll("#thread .answer")].at(-1).querySelectorAll("a[href]")].map(
          (a) => a.textContent,
        ),
      );
      assert.deepEqual(links, ["the terms"]);
      await (await browser.$("#thread .sheet:last-of-type .answer a[href]")).click();
      const log = join(folder, "opened.log");
      await browser.waitUntil(
        () => existsSync(log) && readFileSync(log, "utf8").includes(`open_url ${pictureOrigin}/terms`),
        {
          timeoutMsg: "the answer's link did not go to the browser",
        },
      );
      assert.equal(await browser.getUrl(), "kestrium://localhost/index.html");
      assert.match(await lastAnswer(), /Picture answer done/);
      assert.deepEqual(reached, []);
    });

    it("keeps the app usable when an answer tries to restyle or cover it", async () => {
      const { browser } = app;
      await browser.execute(() => {
        document.getElementById("follow").value = "Please restyle the window";
        document.getElementById("follow-btn").click();
      });
      await browser.waitUntil(
        () =>
          browser.execute(() =>
            ([...document.querySelectorAll("#thread .answer")].at(-1)?.textContent ?? "").includes("Fine answer"),
          ),
        {
          timeout: 15000,
        },
      );
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 15000,
      });
      assert.equal(await browser.execute(() => getComputedStyle(document.body).visibility), "visible");
      // A real click: WebDriver refuses it when something covers the button.
      await (await browser.$("#home-btn")).click();
      await waitForScreen(browser, "home");
    });

    it("holds a dropped NDA against the built-in checklist, for the client and state chosen", async () => {
      const { browser } = app;
      const shown = (id) => browser.execute((id) => !document.getElementById(id).hidden, id);
      const bytes = readFileSync(join(corpus, "contracts/01_nda_mutual_short.docx"));
      await dropFiles(browser, [{ name: "01_nda_mutual_short.docx", b64: bytes.toString("base64") }]);
      await browser.waitUntil(() => shown("pb-line"), { timeoutMsg: "no checklist line" });
      const line = await browser.execute(() => {
        const text = document.getElementById("pb-line-text");
        const bold = text.querySelector("b");
        return {
          text: text.innerText,
          bold: bold?.textContent,
          weight: bold ? getComputedStyle(bold).fontWeight : null,
        };
      });
      assert.equal(line.text, "Checking against Standard NDA checklist");
      assert.equal(line.bold, "Standard NDA checklist");
      assert.ok(Number(line.weight) >= 700, `the checklist's name is not bold (weight ${line.weight})`);
      assert.equal(await textOf(browser, "pb-change"), "Change");
      await looksRight(browser, "home-checklist-line");

      await (await browser.$("#pb-change")).click();
      await browser.waitUntil(() => shown("pb-pick"));
      assert.equal(await browser.execute(() => document.activeElement.id), "pb-select");
      assert.deepEqual(
        await browser.execute(() =>
          [...document.querySelectorAll("#pb-select option")].map((option) => option.textContent),
        ),
        ["No checklist", "Standard NDA checklist (built-in)"],
      );
      await looksRight(browser, "home-checklist-picker");
      await browser.execute(() => {
        const select = document.getElementById("pb-select");
        select.value = "__starter__";
        select.dispatchEvent(new Event("change"));
      });
      await browser.waitUntil(() => shown("pb-line"));

      await (await browser.$("#act-more")).click();
      await (await browser.$("#more-client")).click();
      await browser.waitUntil(async () => (await textOf(browser, "sheet-title")) === "Who do you represent?");
      assert.deepEqual(
        await browser.execute(() =>
          [...document.querySelectorAll("#sheet-body .choice .t")].map((name) => name.textContent),
        ),
        ["Pinecrest Health, Inc.", "Redfern Biosciences LLC", "Not sure / let Kestrium judge"],
      );
      await (await browser.$("#sheet-body .choice:first-of-type")).click();
      await (await browser.$("#client-state")).selectByVisibleText("Delaware");
      await looksRight(browser, "home-client-sheet-parties");
      await (await browser.$("#client-done")).click();
      await browser.waitUntil(() => shown("ctx-line"));
      assert.equal(
        await browser.execute(() => document.getElementById("ctx-text").innerText),
        "For Pinecrest Health, Inc. (Company)",
      );
      // The state the lawyer practises in is not the document's law: each is named as what it is.
      assert.match(
        await textOf(browser, "law-line"),
        /^Governing law: New York \(\d+\.\d+ · ¶\d+\) · You practice in Delaware$/,
      );
      assert.equal(
        await browser.execute(() => document.querySelector("#ctx-text b").textContent),
        "Pinecrest Health, Inc.",
      );
      await looksRight(browser, "home-client-line");

      await browser.execute(() => {
        document.getElementById("toggle-custom-ask").click();
        document.getElementById("ask").value = "What should I worry about first?";
        document.getElementById("go-btn").click();
      });
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 20000,
      });
      assert.match(
        await browser.execute(() => [...document.querySelectorAll("#thread .answer")].at(-1).textContent),
        /Checklist, side and state received/,
      );
      await (await browser.$("#home-btn")).click();
      await waitForScreen(browser, "home");
    });

    it("reads a scanned two-page contract on this computer and answers about it citing its paragraphs", async () => {
      const { browser } = app;
      const shown = (id) => browser.execute((id) => !document.getElementById(id).hidden, id);
      const contract = readFileSync(join(corpus, "contracts/05_msa_it_services.docx"));
      const parsed = await invokeInPage(browser, "parse_docx", { bytesB64: contract.toString("base64") });
      const texts = parsed.value.paragraphs.map((paragraph) => paragraph.text).filter((text) => text.trim());
      // The contract printed on two Letter pages at 300 dpi, as a scanner would deliver them.
      const scan = await browser.execute(renderScannedPages, texts, 2);
      const pdf = scannedPdfPages(
        scan.pages.map((b64) => Buffer.from(b64, "base64")),
        scan.width,
        scan.height,
      ).toString("base64");

      // Stopped mid-way, the scan leaves home with the attachment it had.
      await dropFiles(browser, [
        { name: "before.pdf", b64: textPdf(["The attachment home had before."]).toString("base64") },
      ]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "before.pdf");
      await dropFiles(browser, [{ name: "scan.pdf", b64: pdf }]);
      await browser.waitUntil(() => shown("home-stop"), { timeoutMsg: "no Stop button while reading" });
      await (await browser.$("#home-stop")).click();
      await browser.waitUntil(async () => !(await shown("home-stop")), { timeout: 120000 });
      assert.equal(await textOf(browser, "att-name"), "before.pdf");
      assert.equal(await textOf(browser, "home-status"), "");
      assert.equal(await textOf(browser, "home-error"), "");

      await dropFiles(browser, [{ name: "scan.pdf", b64: pdf }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "scan.pdf", {
        timeout: 240000,
        interval: 500,
        timeoutMsg: "the scan was not read",
      });
      assert.match(await textOf(browser, "att-meta"), /^2 pages, /);
      await browser.execute(() => {
        document.getElementById("toggle-custom-ask").click();
        document.getElementById("ask").value = "What does the scanned agreement say about fees?";
        document.getElementById("go-btn").click();
      });
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 20000,
      });
      const cited = await browser.execute(() =>
        [...document.querySelectorAll("#thread .answer .cite")].map((button) => button.getAttribute("data-cite")),
      );
      // The stand-in cites the first ids it meets, the system prompt's examples ([p12], [pg2-p3]) among them.
      const inScan = await browser.execute(
        (ids) => ids.filter((id) => /^pg[12]-p\d+$/.test(id) && document.getElementById(`doc-pane-p-${id}`) !== null),
        cited,
      );
      assert.ok(inScan.length > 0, `the answer cites no paragraph of the scan: ${cited.join(", ")}`);
      // The recognised paragraphs hold the printed words: at least 90 % of them on this browser-drawn JPEG scan
      // (91 % measured at 200 and at 300 dpi); the recogniser's own table holds 95 % on clean 300 dpi pages.
      const read = await browser.execute(() =>
        [...document.querySelectorAll("[id^='doc-pane-p-']")].map((paragraph) => paragraph.textContent).join(" "),
      );
      const words = (text) => text.toLowerCase().match(/[a-z0-9]+/g) ?? [];
      const found = new Map();
      for (const word of words(read)) found.set(word, (found.get(word) ?? 0) + 1);
      const printed = words(scan.printed.join(" "));
      const matched = printed.filter((word) => {
        const left = found.get(word) ?? 0;
        if (left > 0) found.set(word, left - 1);
        return left > 0;
      });
      assert.ok(matched.length >= 0.9 * printed.length, `read ${matched.length} of ${printed.length} printed words`);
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
  },
);
