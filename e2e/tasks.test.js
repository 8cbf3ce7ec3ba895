// The document tasks on the real window: key dates from the stand-in
// provider saved as a calendar file that a real iCalendar reader takes back,
// and the Before you send check, which runs without asking the provider.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import ICAL from "ical.js";
import { looksRight } from "./support/looks.js";
import { dropFiles, textOf, visibleScreens, waitForScreen } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");

const LONG_TITLE = "Rent commencement date, first monthly rent payment due to the Landlord under the lease";
const KEY_DATES_ANSWER = [
  "| When | What happens | Who must act | ¶ |",
  "|---|---|---|---|",
  "| 1 March 2026 | Rent starts | Tenant | [p3] |",
  "| 28 February 2031 | Lease expires | Both | [p4] |",
  "",
  "```json",
  JSON.stringify([
    { date: "2031-02-28", title: "Lease expiry", para: "p4" },
    { date: "2026-03-01", title: LONG_TITLE, note: "Tenant pays; see the rent schedule", para: "p3" },
    { date: "2025-02-30", title: "Not a real day" },
  ]),
  "```",
].join("\n");

async function openMoreOptions(browser) {
  await browser.execute(() => document.getElementById("act-more").click());
  await browser.waitUntil(() => browser.execute(() => !document.getElementById("sheet").hidden));
}

async function dropContract(browser, name) {
  const bytes = readFileSync(join(corpus, "contracts", name));
  await dropFiles(browser, [{ name, b64: bytes.toString("base64") }]);
  await browser.waitUntil(async () => (await textOf(browser, "att-name")) === name);
}

describe(
  "document tasks on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let app;
    let folder;

    before(async () => {
      journey = await startSignedIn({
        email: "tasks@example.com",
        answers: [
          { when: "fixed calendar date", text: KEY_DATES_ANSWER },
          { when: "break this", status: 500, error: "The stand-in broke on purpose." },
        ],
        env: (folder) => ({ KESTRIUM_TEST_SAVE_FOLDER: folder }),
      });
      ({ app, folder } = journey);
    });

    after(async () => {
      await journey?.stop();
    });

    it("saves a lease's key dates as a calendar file with the same events, dates and alarms", async () => {
      const { browser } = app;
      await dropContract(browser, "13_lease_retail.docx");
      await openMoreOptions(browser);
      const rows = await browser.execute(() =>
        [...document.querySelectorAll("#sheet-body [data-task] .t")].map((row) => row.textContent),
      );
      // A lease's own task, key dates, leads the list.
      assert.deepEqual(rows, [
        "Key dates and deadlines",
        "Before you send",
        "Chronology of events",
        "Use as my form",
        "Compare with another document",
      ]);
      await looksRight(browser, "more-options-tasks");
      await browser.execute(() => document.querySelector('#sheet-body [data-task="keydates"]').click());

      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 20000,
      });
      const answer = await browser.execute(() => document.querySelector("#thread .answer").textContent);
      assert.match(answer, /Lease expires/);
      assert.doesNotMatch(answer, /"date"|json/);
      assert.equal(await browser.execute(() => document.getElementById("dates-btn").hidden), false);
      assert.equal(await textOf(browser, "dates-label"), "Save these 2 dates to your calendar");
      await looksRight(browser, "answer-key-dates");

      await browser.execute(() => document.getElementById("dates-btn").click());
      const file = join(folder, "13_lease_retail — key dates.ics");
      await browser.waitUntil(() => existsSync(file), { timeout: 15000, timeoutMsg: "no calendar file was written" });
      const text = readFileSync(file, "utf8");
      assert.match(text, /^BEGIN:VCALENDAR\r\n/);
      assert.ok(
        text.split("\r\n").every((line) => line.length <= 74),
        "every line folded at 74 characters",
      );

      const calendar = new ICAL.Component(ICAL.parse(text));
      const events = calendar.getAllSubcomponents("vevent").map((component) => {
        const event = new ICAL.Event(component);
        const alarm = component.getFirstSubcomponent("valarm");
        return {
          summary: event.summary,
          description: event.description,
          start: event.startDate.toString(),
          end: event.endDate.toString(),
          allDay: event.startDate.isDate,
          alarm: alarm.getFirstPropertyValue("action"),
          trigger: alarm.getFirstPropertyValue("trigger").toSeconds(),
          uid: event.uid,
        };
      });
      assert.deepEqual(
        events.map(({ uid: _uid, ...event }) => event),
        [
          {
            summary: LONG_TITLE,
            description: "Tenant pays; see the rent schedule\nFrom: 13_lease_retail",
            start: "2026-03-01",
            end: "2026-03-02",
            allDay: true,
            alarm: "DISPLAY",
            trigger: -7 * 86400,
          },
          {
            summary: "Lease expiry",
            description: "From: 13_lease_retail",
            start: "2031-02-28",
            end: "2031-03-01",
            allDay: true,
            alarm: "DISPLAY",
            trigger: -7 * 86400,
          },
        ],
      );
      assert.ok(events.every((event) => /^\d{8}T\d{6}Z-\d-[0-9a-z]{8}@/.test(event.uid)));
      await browser.waitUntil(
        () =>
          existsSync(join(folder, "opened.log")) &&
          readFileSync(join(folder, "opened.log"), "utf8").includes("key dates.ics"),
      );
    });

    it("checks a draft before sending without asking the provider, and its ¶ buttons find the paragraphs", async () => {
      const { browser } = app;
      await browser.execute(() => document.getElementById("new-btn").click());
      await waitForScreen(browser, "home");
      await dropContract(browser, "02_nda_one_way.docx");
      await browser.execute(() => {
        window.kestriumProxyCalls = 0;
        const plain = window.fetch;
        window.fetch = (input, init) => {
          if (String(input instanceof Request ? input.url : input).includes("/functions/v1/inference-proxy"))
            window.kestriumProxyCalls += 1;
          return plain(input, init);
        };
      });
      const runs = await browser.execute(() => localStorage.getItem("kt.testRuns.v1"));
      await openMoreOptions(browser);
      await browser.execute(() => document.querySelector('#sheet-body [data-task="proofread"]').click());
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
        timeout: 10000,
      });

      const headings = await browser.execute(() =>
        [...document.querySelectorAll("#thread .answer h2")].map((h) => h.textContent),
      );
      assert.ok(headings.includes("Blanks still to fill"), `headings: ${headings}`);
      const answer = await browser.execute(() => document.querySelector("#thread .answer").textContent);
      assert.match(answer, /^I found \d+ things? to check before this goes out\. Click a ¶ to see the paragraph\./);
      assert.match(answer, /“\[●\]” is still in the draft \(\d+ places\)\./);
      assert.match(answer, /done on this computer/);
      assert.match(
        await browser.execute(() => document.querySelector("#thread .receipt").textContent),
        /Checked on this computer · nothing sent · /,
      );
      assert.equal(await browser.execute(() => window.kestriumProxyCalls), 0);
      assert.equal(await browser.execute(() => localStorage.getItem("kt.testRuns.v1")), runs);
      await looksRight(browser, "answer-before-you-send");

      const cited = await browser.execute(() => {
        const button = document.querySelector("#thread .answer .cite");
        button.click();
        return button.getAttribute("data-cite");
      });
      await browser.waitUntil(
        () => browser.execute((id) => document.getElementById(`doc-pane-p-${id}`)?.classList.contains("cited"), cited),
        {
          timeoutMsg: "the cited paragraph was not shown",
        },
      );
      const paragraph = await browser.execute((id) => document.getElementById(`doc-pane-p-${id}`).textContent, cited);
      assert.match(paragraph, /_{3,}|\[●\]|\[_+\]/);
    });

    it("keeps a first request that fails on the answer screen, with its error", async () => {
      const { browser } = app;
      await browser.execute(() => document.getElementById("new-btn").click());
      await waitForScreen(browser, "home");
      const before = await browser.execute(() => document.querySelectorAll("#recent-list .row").length);
      await browser.execute(() => {
        document.getElementById("ask").value = "Please break this";
        document.getElementById("go-btn").click();
      });
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(async () => (await textOf(browser, "answer-error")) !== "", {
        timeout: 20000,
        timeoutMsg: "no error was shown",
      });
      assert.deepEqual(await visibleScreens(browser), ["answer-screen"]);
      assert.equal(await browser.execute(() => document.querySelectorAll("#thread .sheet").length), 0);
      assert.equal(await browser.execute(() => document.getElementById("after").hidden), true);
      await browser.execute(() => document.getElementById("home-btn").click());
      await waitForScreen(browser, "home");
      assert.equal(await browser.execute(() => document.querySelectorAll("#recent-list .row").length), before);
    });
  },
);
