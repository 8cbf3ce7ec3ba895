// Home on the real window: real Word and PDF files dropped onto it, or opened
// with the app, become the attachment; files it cannot take are refused with
// their messages.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { appBinary, makeHome, removeHome } from "./support/app.js";
import { looksRight } from "./support/looks.js";
import { textPdf } from "./support/pdf.js";
import { dropFiles, textOf, waitForText } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");

const shown = (browser, id) => browser.execute((id) => !document.getElementById(id).hidden, id);

describe(
  "home on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let app;
    const home = makeHome();
    before(async () => {
      journey = await startSignedIn({ email: "home@example.com", home });
      app = journey.app;
    });
    after(async () => {
      await journey?.stop();
      removeHome(home);
    });

    it("reads a dropped Word contract with tracked changes", async () => {
      const { browser } = app;
      const bytes = readFileSync(join(corpus, "contracts/02_nda_one_way.tracked-2authors.docx"));
      await dropFiles(browser, [{ name: "02_nda_one_way.tracked-2authors.docx", b64: bytes.toString("base64") }]);
      await waitForText(browser, "att-name", "02_nda_one_way.tracked-2authors.docx");
      assert.match(
        await textOf(browser, "att-meta"),
        /^about \d+k characters\. Read on this computer; nothing sent yet\.$/,
      );
      assert.equal(await shown(browser, "doc-actions"), true);
      assert.equal(await shown(browser, "starters"), false);
      assert.equal(await textOf(browser, "act-redline"), "Go through their changes");
      assert.match(await textOf(browser, "changes-note"), /^\d+ tracked changes? (and \d+ comments? )?from .+\.$/);
      // Once a document is attached the drop card makes way for it.
      assert.equal(await shown(browser, "drop-card"), false);
      await looksRight(browser, "home-with-contract");
      await browser.execute(() => document.getElementById("act-more").click());
      await browser.waitUntil(() => shown(browser, "sheet"));
      await looksRight(browser, "home-more-options");
      await browser.execute(() => document.getElementById("more-client").click());
      await browser.waitUntil(async () => (await textOf(browser, "sheet-title")) === "Who do you represent?");
      await looksRight(browser, "home-client-sheet");
      await browser.keys("Escape");
    });

    it("reads a dropped text PDF", async () => {
      const { browser } = app;
      const pdf = textPdf([
        "MUTUAL NON-DISCLOSURE AGREEMENT",
        "",
        "The parties agree to keep each other's information confidential.",
      ]);
      await dropFiles(browser, [{ name: "CONTRACT.PDF", b64: pdf.toString("base64") }]);
      await waitForText(browser, "att-name", "CONTRACT.PDF");
      assert.match(
        await textOf(browser, "att-meta"),
        /^1 page, \d+ characters\. Read on this computer; nothing sent yet\.$/,
      );
      assert.equal(await textOf(browser, "act-redline"), "Make my redline");
    });

    it("refuses what it cannot read and keeps the attachment it has", async () => {
      const { browser } = app;
      await dropFiles(browser, [{ name: "big.pdf", size: 26214401 }]);
      await waitForText(browser, "home-error", "That file is larger than 25 MB.");
      await dropFiles(browser, [{ name: "notes.txt", b64: Buffer.from("hello").toString("base64") }]);
      await waitForText(
        browser,
        "home-error",
        "Kestrium reads Word (.docx) and PDF files, photos of pages, and pasted text.",
      );
      assert.equal(await textOf(browser, "att-name"), "CONTRACT.PDF");
    });

    it("reads a PDF without text by recognition, refusing a blank one, and refuses a damaged one", async () => {
      const { browser } = app;
      await dropFiles(browser, [{ name: "scan.pdf", b64: textPdf([""]).toString("base64") }]);
      // The first page read also starts the recogniser's engines: allow for it.
      await browser.waitUntil(
        async () =>
          (await textOf(browser, "home-error")) === "No readable text was found. Try a clearer, well-lit photo.",
        { timeout: 120000, timeoutMsg: "the blank scan was not refused" },
      );
      assert.equal(await textOf(browser, "home-status"), "");
      await dropFiles(browser, [
        { name: "broken.pdf", b64: Buffer.from("%PDF-1.4\nnot really a pdf").toString("base64") },
      ]);
      await waitForText(
        browser,
        "home-error",
        "That PDF could not be read — it may be damaged or not a text-based PDF.",
      );
    });

    it("attaches only the first of three dropped files", async () => {
      const { browser } = app;
      const pdf = (title) => ({
        name: `${title}.pdf`,
        b64: textPdf([`${title} agreement between the parties named below.`]).toString("base64"),
      });
      await dropFiles(browser, [pdf("first"), pdf("second"), pdf("third")]);
      await waitForText(browser, "att-name", "first.pdf");
      await browser.pause(500);
      assert.equal(await textOf(browser, "att-name"), "first.pdf");
      await browser.execute(() => document.getElementById("att-remove").click());
      assert.equal(await shown(browser, "attachment"), false);
      assert.equal(await shown(browser, "starters"), true);
      assert.equal(await shown(browser, "drop-card"), true);
    });

    it("attaches the document it was opened with, and one a later start hands over", async () => {
      // "Open with Kestrium" in a file manager: the app starts with the file...
      app = await journey.restart({ args: [join(corpus, "contracts/01_nda_mutual_short.docx")] });
      const { browser } = app;
      await waitForText(browser, "att-name", "01_nda_mutual_short.docx");
      assert.equal(await shown(browser, "doc-actions"), true);
      // ...or, while it runs, a second start hands the file to this window and ends.
      await promisify(execFile)(appBinary, [join(corpus, "contracts/04_nda_vendor.docx")], {
        env: app.env,
        timeout: 30000,
      });
      await waitForText(browser, "att-name", "04_nda_vendor.docx");
    });
  },
);
