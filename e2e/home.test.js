// Home on the real window: real Word and PDF files dropped onto it, or opened
// with the app, become the attachment; files it cannot take are refused with
// their messages.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { appendFileSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { appBinary, makeHome, removeHome } from "./support/app.js";
import { looksRight } from "./support/looks.js";
import { renderScannedPages, textPdf } from "./support/pdf.js";
import { dropFiles, textOf, waitForScreen, waitForText } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");

const shown = (browser, id) => browser.execute((id) => !document.getElementById(id).hidden, id);
const click = (browser, id) => browser.execute((id) => document.getElementById(id).click(), id);

// The project card's rows as the user reads them: name, reason and tag.
const projectRows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll("#project-files [data-project-row]")].map((row) =>
      [".t", ".s", ".project-tag"].map((part) => row.querySelector(part).textContent),
    ),
  );

// Refreshes the card until its first row reads `expected`: the scan and the
// run that changes it finish in the background.
async function firstRowBecomes(browser, expected) {
  await browser.waitUntil(
    async () => {
      await click(browser, "project-refresh");
      return JSON.stringify((await projectRows(browser))[0]) === JSON.stringify(expected);
    },
    { timeout: 20000, interval: 500, timeoutMsg: `first row never read ${JSON.stringify(expected)}` },
  );
}

const twoIssueReview = [
  "## Must fix",
  "- **Term** — one year is short for these secrets [p1].",
  "## Should negotiate",
  "- **Return of information** — no deadline is set [p2].",
].join("\n");

describe(
  "home on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let app;
    const home = makeHome();
    // The folder picker answers with the folder this file names.
    const projects = mkdtempSync(join(tmpdir(), "kestrium-projects-"));
    const pickFile = join(projects, "pick.txt");
    before(async () => {
      journey = await startSignedIn({
        email: "home@example.com",
        home,
        answers: [{ text: twoIssueReview }],
        env: { KESTRIUM_TEST_PICK_FOLDER: pickFile },
      });
      app = journey.app;
    });
    after(async () => {
      await journey?.stop();
      removeHome(home);
      rmSync(projects, { recursive: true, force: true });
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

    it("shows what a connected project folder needs and follows it on disk", async () => {
      const { browser } = app;
      const deal = join(projects, "Acme deal");
      mkdirSync(deal);
      for (const name of ["13_lease_retail.docx", "01_nda_mutual_short.docx", "05_msa_it_services.docx"])
        copyFileSync(join(corpus, "contracts", name), join(deal, name));
      writeFileSync(pickFile, deal);
      // The card makes way for an attachment.
      if (await shown(browser, "attachment")) await click(browser, "att-remove");
      assert.equal(await textOf(browser, "folder-connect"), "Connect folder");
      await click(browser, "folder-connect");
      await browser.waitUntil(() => shown(browser, "project-card"));
      assert.equal(await textOf(browser, "project-name"), "Acme deal");
      assert.equal(await textOf(browser, "project-counts"), "3 not worked on yet · 0 worked on");
      assert.deepEqual(await projectRows(browser), [
        ["01_nda_mutual_short.docx", "NDA · not reviewed yet", "Suggested next"],
        ["05_msa_it_services.docx", "services agreement · not reviewed yet", "Untouched"],
        ["13_lease_retail.docx", "lease · not reviewed yet", "Untouched"],
      ]);
      assert.match(
        await textOf(browser, "project-scope"),
        /^Access limited to ".*Acme deal" \(top folder and direct subfolders\) — 3 readable Word\/PDF files\. Scanned locally/,
      );
      await looksRight(browser, "home-project-card");

      // Opened from the card, reviewed with both issues ticked.
      await browser.execute(() => document.querySelector('#project-files [data-project-row="0"]').click());
      await waitForText(browser, "att-name", "01_nda_mutual_short.docx");
      assert.equal(await shown(browser, "project-card"), false);
      await click(browser, "act-review");
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => shown(browser, "after"), { timeout: 30000 });
      await click(browser, "home-btn");
      await waitForScreen(browser, "home");
      if (await shown(browser, "attachment")) await click(browser, "att-remove");
      await firstRowBecomes(browser, [
        "01_nda_mutual_short.docx",
        "Reviewed — 2 checked issues ready to redline",
        "Ready to redline",
      ]);

      // Edited on disk after the review.
      appendFileSync(join(deal, "01_nda_mutual_short.docx"), "edited");
      await firstRowBecomes(browser, [
        "01_nda_mutual_short.docx",
        "Updated on disk since it was reviewed — check new edits",
        "Updated",
      ]);

      // A file added since the last visit, which also makes two NDAs.
      copyFileSync(join(corpus, "contracts/02_nda_one_way.docx"), join(deal, "02_nda_one_way.docx"));
      await firstRowBecomes(browser, [
        "01_nda_mutual_short.docx",
        "Updated on disk since it was reviewed — check new edits",
        "Updated",
      ]);
      assert.deepEqual((await projectRows(browser))[1], [
        "02_nda_one_way.docx",
        "NDA · added since your last visit",
        "New",
      ]);
      assert.equal(
        await textOf(browser, "project-tip-text"),
        "2 NDAs found in this folder — teach Kestrium your usual NDA positions from them.",
      );

      // The folder is gone: only picking one again helps.
      rmSync(deal, { recursive: true });
      await click(browser, "project-refresh");
      await browser.waitUntil(() => shown(browser, "folder-connect-bar"));
      assert.equal(
        await textOf(browser, "folder-connect-text"),
        "Reconnect your project folder for this session to see new and unreviewed files.",
      );
      assert.equal(await textOf(browser, "folder-connect"), "Reconnect folder");

      // A folder of 250 files lists the first 200 and counts no others.
      const big = join(projects, "Big matter");
      mkdirSync(big);
      for (let i = 1; i <= 250; i += 1)
        copyFileSync(
          join(corpus, "contracts/01_nda_mutual_short.docx"),
          join(big, `Note ${String(i).padStart(3, "0")}.docx`),
        );
      writeFileSync(pickFile, big);
      await click(browser, "folder-connect");
      await browser.waitUntil(async () => (await textOf(browser, "project-name")) === "Big matter");
      assert.match(await textOf(browser, "project-scope"), / — 200 readable Word\/PDF files\. Scanned locally/);
      assert.equal(
        await browser.execute(() => document.querySelector("#project-files summary").textContent),
        "Show 194 more files in folder",
      );
      await click(browser, "project-disconnect");
      await browser.waitUntil(async () => (await textOf(browser, "folder-connect")) === "Connect folder");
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

    it("reads a photo larger than a page image once the page has drawn it smaller, and refuses other pictures", async () => {
      const { browser } = app;
      // A Letter page photographed at 300 dpi: 2550 x 3300, over the 2,200 pixels the page sends.
      const terms = [
        "1. Payment. The Customer shall pay each invoice within thirty days of receiving it.",
        "2. Notices. Every notice under this Agreement must be given in writing to the address below.",
      ];
      const photo = await browser.execute(renderScannedPages, terms, 1);
      await dropFiles(browser, [{ name: "photo.jpg", b64: photo.pages[0] }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "photo.jpg", {
        timeout: 120000,
        interval: 500,
        timeoutMsg: `the photo was not read: ${await textOf(browser, "home-error")}`,
      });
      // Its two paragraphs (about 170 printed characters) were read: the characters the attachment counts.
      const meta = await textOf(browser, "att-meta");
      const characters = Number(meta.match(/^1 page, (\d+) characters/)?.[1] ?? 0);
      assert.ok(characters >= 150, `too little was read: ${meta}`);
      // A GIF named .jpg is refused by the page before anything is decoded.
      await dropFiles(browser, [
        { name: "photo2.jpg", b64: Buffer.from("GIF89a\x10\0\x10\0\x80\0\0").toString("base64") },
      ]);
      await waitForText(browser, "home-error", "Could not read that image.");
      assert.equal(await textOf(browser, "att-name"), "photo.jpg");
    });

    it("takes the first of several dropped files as the document and the next four as its extras", async () => {
      const { browser } = app;
      const pdf = (title) => ({
        name: `${title}.pdf`,
        b64: textPdf([`${title} agreement between the parties named below.`]).toString("base64"),
      });
      const extras = () =>
        browser.execute(() =>
          [...document.querySelectorAll("#extras .extra span:nth-child(2)")].map((e) => e.textContent),
        );
      await dropFiles(browser, [pdf("first"), pdf("second")]);
      await waitForText(browser, "att-name", "first.pdf");
      await browser.waitUntil(async () => (await extras()).join() === "second.pdf");
      assert.equal(await textOf(browser, "home-error"), "");

      await dropFiles(browser, ["one", "two", "three", "four", "five", "six"].map(pdf));
      await waitForText(browser, "att-name", "one.pdf");
      await browser.waitUntil(async () => (await extras()).join() === "two.pdf,three.pdf,four.pdf,five.pdf");
      assert.equal(
        await textOf(browser, "home-error"),
        "A matter holds one document and up to 4 more, so the last file wasn't added.",
      );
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
