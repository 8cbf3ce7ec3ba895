// A structured review of a long real contract on the real window: reviewed
// in parts through the account service's proxy, with progress shown, and
// the merged review rendered by severity with ticks.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { looksRight } from "./support/looks.js";
import { dropFiles, textOf, waitForScreen } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");
// A short contract's review in one call, streamed slowly by the stand-in so
// its findings can be watched arriving.
const streamedReview = [
  "Here is what stands out.",
  "",
  "## Must fix",
  "- **One-way confidentiality:** only your client's information is protected [p3].",
  "- **No end to the duty:** the obligations never expire [p9].",
  "## Should negotiate",
  "- **Broad definition** — it covers anything disclosed, marked or not [p4].",
  "## Worth noting",
  "- **Notices** may be sent by email [p14].",
].join("\n");
const streamedTitles = ["One-way confidentiality", "No end to the duty", "Broad definition", "Notices"];
// Its first two findings cite clauses Word numbers 2.1(i) (the letter after
// (h), not a roman one) and 2.1(a)(ii); the others cite unnumbered paragraphs.
const mergedReview = [
  "## Must fix",
  "- **Uncapped liability:** nothing limits the supplier's exposure [p43].",
  "## Should negotiate",
  "- **Payment terms** — sixty days is long [p35], see also [p5].",
  "## Worth noting",
  "- **Notices** may be sent by email [p7].",
  "## Against your playbook",
  "- Matches: **Governing law** — Delaware, as you require [p4].",
  "- Within fallback: **Payment terms** — sixty days, inside your ninety [p5].",
  "- Off: **Liability cap** — none at all [p3].",
  "## Questions for your client",
  "1) Is a three-year term acceptable?",
].join("\n");

// A short review, answered only when the request carries the law the NDA
// chooses followed by the side chosen on home, or by the word to read it
// neutrally.
const sideReview = [
  "## Must fix",
  "- **One-way protection:** only the Disclosing Party's information is protected [p3].",
].join("\n");
const neutralReview = ["## Worth noting", "- **One-way NDA:** it protects only one side's information [p3]."].join(
  "\n",
);

describe(
  "a structured review on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let app;

    before(async () => {
      journey = await startSignedIn({
        email: "review@example.com",
        answers: [
          { when: "read its terms under Texas law.\nI represent Granite Bay Foods LLC", text: sideReview },
          { when: "read its terms under Texas law.\n\nI have not said which party I act for", text: neutralReview },
          { when: "I represent Halcyon Networks", text: streamedReview, chunk_chars: 6, delay_ms: 150 },
          { when: "Merge them into one organized review", text: mergedReview },
          { when: "Section", text: "No issues in this section.", chunk_chars: 4, delay_ms: 60 },
        ],
      });
      app = journey.app;
    });

    after(async () => {
      await journey?.stop();
    });

    it("reviews a long contract in parts and shows the issues with ticks", async () => {
      const { browser } = app;
      const bytes = readFileSync(join(corpus, "contracts/08_msa_long_enterprise.docx"));
      await dropFiles(browser, [{ name: "08_msa_long_enterprise.docx", b64: bytes.toString("base64") }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "08_msa_long_enterprise.docx");
      // Watch the working line from inside the page, so no progress text is missed.
      await browser.execute(() => {
        window.__progress = [];
        new MutationObserver(() => {
          const status = document.querySelector("#thread .working .status")?.textContent;
          if (status && window.__progress.at(-1) !== status) window.__progress.push(status);
        }).observe(document.getElementById("thread"), { subtree: true, childList: true, characterData: true });
        document.getElementById("act-review").click();
      });
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 60000,
      });

      const progress = await browser.execute(() => window.__progress);
      const parts = Number(progress.find((text) => /^Reviewing in \d+ parts…$/.test(text))?.match(/\d+/)?.[0]);
      assert.ok(parts > 1, `progress: ${progress.join(" | ")}`);
      assert.ok(progress.includes(`Reviewed ${parts} of ${parts} parts…`), `progress: ${progress.join(" | ")}`);
      assert.equal(progress.at(-1), "Combining the findings…");

      const groups = await browser.execute(() =>
        [...document.querySelectorAll("#thread .rv-group")].map((g) => g.textContent),
      );
      assert.deepEqual(groups, [
        "Must fix 1",
        "Should negotiate 1",
        "Worth noting 1",
        "Against standard checklist",
        "Questions for your client",
      ]);
      const ticks = await browser.execute(() =>
        [...document.querySelectorAll("#thread .tick")].map((t) => t.getAttribute("aria-checked")),
      );
      assert.deepEqual(ticks, ["true", "true", "false"]);
      assert.equal(await textOf(browser, "redline-label"), "Redline the 2 I checked");

      // Findings name the clauses as the lawyer does, and ¶ where there is no number.
      const cites = await browser.execute(() =>
        [...document.querySelectorAll("#thread .issue-detail .cite")].map((button) => ({
          id: button.getAttribute("data-cite"),
          text: button.textContent,
          aria: button.getAttribute("aria-label"),
        })),
      );
      assert.deepEqual(cites, [
        { id: "p43", text: "2.1(i)", aria: "Show 2.1(i) · ¶43" },
        { id: "p35", text: "2.1(a)(ii)", aria: "Show 2.1(a)(ii) · ¶35" },
        { id: "p5", text: "¶5", aria: "Show ¶5" },
        { id: "p7", text: "¶7", aria: "Show ¶7" },
      ]);
      // The pane's margin shows the clause over its ¶, and a click finds it there.
      await browser.execute(() => document.querySelector('#thread .issue-detail [data-cite="p43"]').click());
      await browser.waitUntil(() =>
        browser.execute(() => document.getElementById("doc-pane-p-p43")?.classList.contains("cited")),
      );
      assert.deepEqual(
        await browser.execute(() =>
          ["p42", "p43", "p46", "p47"].map((id) => document.querySelector(`#doc-pane-p-${id} .n`).textContent),
        ),
        ["2.1(h) ¶42", "2.1(i) ¶43", "2.2 ¶46", "¶47"],
      );
      await looksRight(browser, "review-results");
      // Narrow: the sheet opens instead, titled by the clause and its ¶.
      await browser.setWindowSize(860, 800);
      await browser.waitUntil(() => browser.execute(() => !matchMedia("(min-width: 900px)").matches));
      await browser.execute(() => document.querySelector('#thread .issue-detail [data-cite="p43"]').click());
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden), {
        timeoutMsg: "the paragraph sheet did not open",
      });
      assert.equal(await textOf(browser, "sheet-title"), "2.1(i) · ¶43");
      assert.match(
        await browser.execute(() => document.querySelector("#sheet-body .para-text").textContent),
        /^each party shall use commercially reasonable effor/,
      );
      await looksRight(browser, "review-paragraph-sheet");
      await browser.keys("Escape");
      await browser.setWindowSize(1280, 860);
      await browser.execute(() => document.querySelector("#thread .tick").click());
      assert.equal(await textOf(browser, "redline-label"), "Redline the 1 I checked");
    });

    it("draws the playbook's marks as round marks in their verdict's colour, each with its word", async () => {
      const { browser } = app;
      const drawn = await browser.execute(() => {
        document.querySelector("#thread .score").scrollIntoView({ block: "start" });
        const look = (element) => {
          const style = getComputedStyle(element);
          const box = element.getBoundingClientRect();
          return {
            text: element.textContent,
            size: `${Math.round(box.width)}x${Math.round(box.height)}`,
            radius: style.borderTopLeftRadius,
            background: style.backgroundColor,
            font: `${style.fontSize} ${style.fontFamily.includes("serif") && !style.fontFamily.includes("sans") ? "serif" : "sans"}`,
          };
        };
        return {
          score: document.querySelector("#thread .score").textContent,
          rows: [...document.querySelectorAll("#thread .pb-row")].map((row) => ({
            mark: look(row.querySelector(".pb-mark")),
            word: row.querySelector(".pb-word").textContent,
            wordColour: getComputedStyle(row.querySelector(".pb-word")).color,
          })),
          brand: getComputedStyle(document.querySelector(".brandbar .mark")).fontSize,
        };
      });
      assert.equal(drawn.score, "1 match · 1 acceptable fallback · 1 departs from checklist");
      const teal = "rgb(35, 88, 96)";
      const brass = "rgb(179, 151, 88)";
      const oxblood = "rgb(122, 35, 32)";
      const round = { size: "24x24", radius: "50%", font: "13px sans" };
      assert.deepEqual(drawn.rows, [
        { mark: { text: "✓", background: teal, ...round }, word: "Matches your position", wordColour: teal },
        {
          mark: { text: "~", background: brass, ...round },
          word: "Within your fallback",
          wordColour: "rgb(118, 96, 42)",
        },
        { mark: { text: "✕", background: oxblood, ...round }, word: "Off your playbook", wordColour: oxblood },
      ]);
      // The brand keeps its own mark.
      assert.equal(drawn.brand, "19px");
      await looksRight(browser, "review-playbook-marks");
    });

    it("shows a short review's findings under their severity while the counsel is still writing it", async () => {
      const { browser } = app;
      await (await browser.$("#new-btn")).click();
      await waitForScreen(browser, "home");
      const bytes = readFileSync(join(corpus, "contracts/02_nda_one_way.docx"));
      await dropFiles(browser, [{ name: "02_nda_one_way.docx", b64: bytes.toString("base64") }]);
      await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "02_nda_one_way.docx");
      // Read for the recipient, so the scripted answer is this journey's own.
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("side-line").hidden));
      await browser.execute(() => document.querySelectorAll("#side-choices button")[1].click());
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("ctx-line").hidden));
      // Each change to the answer, as the page drew it: the issues under
      // their groups, whether the working row was still there, and whether
      // a half-read line ever showed.
      await browser.execute(() => {
        window.__seen = [];
        new MutationObserver(() => {
          const answer = [...document.querySelectorAll("#thread .answer")].at(-1);
          if (!answer) return;
          const issues = [...answer.querySelectorAll(".issue")].map((issue) => {
            let group = issue.previousElementSibling;
            while (group && !group.classList.contains("rv-group")) group = group.previousElementSibling;
            return `${group?.classList[1] ?? "?"}:${issue.querySelector(".issue-title").textContent}`;
          });
          const seen = {
            issues,
            working: answer.querySelector(".working") !== null,
            ticksLive: [...answer.querySelectorAll(".tick")].every((tick) => tick.disabled),
            raw: /\*\*|\[p\d/.test([...answer.querySelectorAll(".issue-title")].map((t) => t.textContent).join(" ")),
          };
          const last = window.__seen.at(-1);
          if (!last || JSON.stringify(last) !== JSON.stringify(seen)) window.__seen.push(seen);
        }).observe(document.getElementById("thread"), { subtree: true, childList: true });
        document.getElementById("act-review").click();
      });
      await waitForScreen(browser, "answer-screen");
      // The first finding shows while the stand-in is still streaming.
      await browser.waitUntil(
        () => browser.execute(() => window.__seen.some((seen) => seen.working && seen.issues.length >= 2)),
        { timeout: 60000, timeoutMsg: "no finding showed while the review was still being written" },
      );
      await looksRight(browser, "review-arriving");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 60000,
      });
      const seen = await browser.execute(() => window.__seen);
      const whileWriting = seen.filter((state) => state.working && state.issues.length);
      const final = [
        "must:One-way confidentiality",
        "must:No end to the duty",
        "should:Broad definition",
        "note:Notices",
      ];
      // One at a time and in the answer's order, each under its severity,
      // never a title half read, the ticks waiting for the whole review.
      assert.deepEqual(
        [...new Set(whileWriting.map((state) => state.issues.length))],
        whileWriting.map((state) => state.issues.length),
      );
      assert.ok(whileWriting.length >= 3, JSON.stringify(seen));
      for (const state of whileWriting) {
        assert.deepEqual(state.issues, final.slice(0, state.issues.length));
        assert.equal(state.raw, false);
        assert.equal(state.ticksLive, true);
      }
      assert.deepEqual(seen.at(-1), { issues: final, working: false, ticksLive: false, raw: false });
      // The whole review reads as it always has.
      const groups = await browser.execute(
        () => [...document.querySelectorAll("#thread .answer")].at(-1).querySelectorAll(".rv-group").length,
      );
      assert.equal(groups, 3);
      assert.equal(await textOf(browser, "redline-label"), "Redline the 3 I checked");
      assert.deepEqual(
        await browser.execute(() =>
          [...[...document.querySelectorAll("#thread .answer")].at(-1).querySelectorAll(".issue-title")].map(
            (title) => title.textContent,
          ),
        ),
        streamedTitles,
      );
    });

    it("asks whose side first, reads for it or neutrally, and says what each request cost", async () => {
      const { browser } = app;
      const bytes = readFileSync(join(corpus, "contracts/02_nda_one_way.docx"));
      const shown = (id) => browser.execute((id) => !document.getElementById(id).hidden, id);
      const dropNda = async () => {
        await browser.execute(() => document.getElementById("new-btn").click());
        await waitForScreen(browser, "home");
        await dropFiles(browser, [{ name: "02_nda_one_way.docx", b64: bytes.toString("base64") }]);
        await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "02_nda_one_way.docx");
        await browser.waitUntil(() => shown("side-line"));
      };
      const sideLabels = () =>
        browser.execute(() => [...document.querySelectorAll("#side-choices button")].map((b) => b.textContent));
      const answerDone = async () => {
        await waitForScreen(browser, "answer-screen");
        await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
          timeout: 60000,
        });
      };
      // The NDA reviewed above: each drop of it continues its one matter, so
      // what this request did is the thread's last turn.
      const sideRead = () =>
        browser.execute(() => [...document.querySelectorAll("#thread .side-read")].at(-1)?.textContent);
      const lastIssues = () =>
        browser.execute(() =>
          [...[...document.querySelectorAll("#thread .sheet")].at(-1).querySelectorAll(".issue-title")].map(
            (t) => t.textContent,
          ),
        );
      const requests = () => browser.execute(() => document.querySelectorAll("#thread .receipt").length);

      await dropNda();
      assert.deepEqual(await sideLabels(), [
        "Granite Bay Foods LLC (Disclosing Party)",
        "Halcyon Networks, Inc. (Receiving Party)",
        "Decide later",
      ]);
      // The side comes before the actions, and the document's law stands on its own line.
      assert.ok(
        await browser.execute(
          () =>
            document.getElementById("side-line").getBoundingClientRect().bottom <=
            document.getElementById("act-redline").getBoundingClientRect().top,
        ),
      );
      // Named by its clause, with its ¶.
      assert.match(await textOf(browser, "law-line"), /^Governing law: Texas \(\d+\.\d+ · ¶\d+\)$/);
      await looksRight(browser, "home-side-first");

      // One click.
      await (await browser.$("#side-choices button")).click();
      await browser.waitUntil(() => shown("ctx-line"));
      assert.equal(await shown("side-line"), false);
      assert.equal(
        await browser.execute(() => document.getElementById("ctx-text").innerText),
        "For Granite Bay Foods LLC (Disclosing Party)",
      );
      await looksRight(browser, "home-side-chosen");
      await browser.execute(() => document.getElementById("act-review").click());
      await answerDone();
      assert.equal(await sideRead(), "Read for Granite Bay Foods LLC (Disclosing Party).");
      assert.deepEqual(await lastIssues(), ["One-way protection"]);
      const asked = await requests();
      assert.ok(asked >= 2, `the matter holds the earlier review too (${asked} requests)`);
      assert.match(
        await textOf(browser, "thread-cost"),
        new RegExp(`^This matter so far: \\$\\d+\\.\\d{4} for ${asked} requests \\(measured\\)\\.$`),
      );
      await browser.execute(() => [...document.querySelectorAll("#thread .receipt")].at(-1).click());
      await browser.waitUntil(() => shown("sheet"));
      const rows = await browser.execute(() =>
        Object.fromEntries(
          [...document.querySelectorAll("#sheet-body .row")].map((row) => [
            row.querySelector(".t").textContent,
            row.querySelector(".s").textContent,
          ]),
        ),
      );
      assert.equal(rows.Model, "Claude Opus 5.5");
      assert.match(
        rows.Cost,
        /^\$0\.\d{4}, measured from the usage the service reported \(\$0\.\d{4} for the model and \$0\.\d{4} service fee\)\.$/,
      );
      await looksRight(browser, "receipt-sheet-cost");
      await browser.execute(() => document.getElementById("sheet-close").click());

      // No side: the counsel is told to read neutrally, and the answer says so.
      await dropNda();
      await browser.execute(() => [...document.querySelectorAll("#side-choices button")].at(-1).click());
      await browser.waitUntil(() => shown("ctx-line"));
      assert.equal(await textOf(browser, "ctx-text"), "No side chosen: Kestrium reads the document neutrally");
      await browser.execute(() => document.getElementById("act-review").click());
      await answerDone();
      assert.equal(await sideRead(), "Read neutrally: no side was chosen.");
      assert.deepEqual(await lastIssues(), ["One-way NDA"]);
      await looksRight(browser, "review-read-neutrally");

      // This month on this computer, on the account screen.
      await browser.execute(() => document.getElementById("new-btn").click());
      await waitForScreen(browser, "home");
      await (await browser.$("#account-btn")).click();
      await waitForScreen(browser, "account");
      assert.match(
        await textOf(browser, "acct-cost"),
        /^\$\d+\.\d+ this month on this computer, for \d+ requests \(measured\)\.$/,
      );
      await browser.execute(() => document.getElementById("acct-cost-row").scrollIntoView({ block: "center" }));
      await looksRight(browser, "account-month-cost");
    });
  },
);
