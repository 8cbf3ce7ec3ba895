// Playbooks on the real window: a playbook learned from two of the user's
// NDAs, chosen by the picker for a third and held against it in a review; a
// topic dropped in two redlines left alone in the third until the user adds
// it anyway; the receiving party's positions learned from the changes the
// user kept in redlines of NDAs they worked on here; a kind of request made twice saved as a routine, and changes
// shortened in two redlines saved as the writing style that the next cover
// note is drafted in; and nothing of any of it left after signing out.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { looksRight } from "./support/looks.js";
import { dropFiles, textOf, waitForScreen } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus/contracts");
const fileOf = (name) => ({ name, b64: readFileSync(join(corpus, name)).toString("base64") });

const positions = [
  "## Term",
  "- **Usual position:** Two years from the effective date. (Ex. 1, ¶4)",
  "- **Acceptable fallback:** Three years. (Ex. 2, ¶4)",
  "- **Never accept:** A perpetual term. (inferred from Ex. 1, ¶4)",
  "",
  "## Governing law",
  "- **Usual position:** Delaware. (Ex. 1, ¶5)",
  "- **Acceptable fallback:** New York. (Ex. 2, ¶5)",
  "- **Never accept:** A foreign law. (inferred from Ex. 2, ¶5)",
].join("\n");

// The receiving party's playbook as the counsel writes it, given only when
// the prompt names the receiving party as the side.
const recipientPositions = [
  "# NDA playbook",
  "",
  "## Term",
  "- **Usual position:** The receiving party's obligations last two years. (Ex. 1, ¶4; Ex. 2, ¶4)",
  "- **Acceptable fallback:** None shown. (no example)",
  "- **Never accept:** A perpetual term. (inferred from Ex. 2, ¶4)",
  "",
  "## Governing law",
  "- **Usual position:** Delaware law governs. (Ex. 1, ¶5)",
  "- **Acceptable fallback:** None shown. (no example)",
  "- **Never accept:** The disclosing party's home law.",
].join("\n");

const review = [
  "## Should negotiate",
  "- **Governing law** — the other side's home state [p5].",
  "## Against your playbook",
  "- Matches: **Term** — two years, as you usually agree [p4].",
  "- Off playbook: **Governing law** — not Delaware or New York [p5].",
].join("\n");

const termChange = { id: "p4", topic: "Term", text: "This Agreement lasts two years.", reason: "Your usual term." };
const lawChange = {
  id: "p5",
  topic: "Governing law",
  text: "This Agreement is governed by the laws of Delaware.",
  reason: "Your usual law.",
};

// Three recitals the user will shorten, each long enough to count.
const recitalChanges = ["p4", "p5", "p6"].map((id) => ({
  id,
  text: `The parties intend, subject always to the further terms and conditions of this agreement, to discuss ${id}.`,
  reason: "Clearer recital.",
}));
const STYLED_NOTE = "Subject: Our redline, written in your style";

const WAIT = { timeout: 90000 };

const click = (browser, selector) =>
  browser.execute((selector) => {
    const element = document.querySelector(selector);
    if (!element) throw new Error(`nothing matches ${selector}`);
    element.click();
  }, selector);

// A screen reached after the counsel answers, which takes its time on a busy machine.
async function waitForAnswerScreen(browser, id) {
  try {
    await browser.waitUntil(() => browser.execute((id) => !document.getElementById(id).hidden, id), WAIT);
  } catch {
    const seen = await browser.execute(() => ({
      screens: [...document.querySelectorAll("section.screen")].filter((s) => !s.hidden).map((s) => s.id),
      lines: ["answer-error", "home-error", "home-status", "rl-error"].map(
        (id) => document.getElementById(id)?.textContent,
      ),
      thread: document.getElementById("thread")?.textContent?.slice(-400),
    }));
    throw new Error(`expected ${id} to show; saw ${JSON.stringify(seen)}`);
  }
}

const isShown = (browser, id) => browser.execute((id) => !document.getElementById(id).hidden, id);

const stored = (browser) =>
  browser.execute(() =>
    Object.fromEntries(
      [
        "kt.playbooks.v1",
        "kt.observations.v1",
        "kt.playbookOffer.v1",
        "kt.routines.v1",
        "kt.writingStyle.v1",
        "kt.workflowOffers.v1",
      ].map((key) => [key, localStorage.getItem(key)]),
    ),
  );

async function attach(browser, name) {
  await dropFiles(browser, [fileOf(name)]);
  await browser.waitUntil(async () => (await textOf(browser, "att-name")) === name);
  // The drop handler shows home once more after the file is read, after asking
  // the account service about the session and two-step sign-in; a request
  // started before that lands would be taken off its answer screen (a race in
  // the drop handler, reported, not this journey's subject).
  await browser.pause(2000);
}

// A redline of the attached NDA made on the redline screen, keeping every
// proposed change but the governing-law one.
async function redlineDroppingGoverningLaw(browser, name) {
  await attach(browser, name);
  await click(browser, "#act-redline");
  await waitForAnswerScreen(browser, "redline-screen");
  await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("#rl-list article").length > 0), WAIT);
  await click(browser, '#rl-list article:has([data-cite="p5"]) [role="switch"]');
  await click(browser, "#rl-create");
  await browser.waitUntil(() => isShown(browser, "rl-done"), WAIT);
  await click(browser, "#rl-back");
  await waitForScreen(browser, "answer-screen");
  await click(browser, "#home-btn");
  await waitForScreen(browser, "home");
}

describe(
  "playbooks and learned preferences on the real window",
  { skip: !process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring" },
  () => {
    let journey;
    let browser;

    before(async () => {
      journey = await startSignedIn({
        email: "playbooks@example.com",
        answers: [
          { when: "Follow my saved writing style:", text: STYLED_NOTE },
          { when: "Tighten the recitals", text: JSON.stringify({ changes: recitalChanges, left_alone: [] }) },
          { when: "Playbook side: the Receiving Party", text: recipientPositions },
          { when: "Playbook name:", text: positions },
          // The redline of the NDA reviewed first continues its matter, so its
          // request carries that review ("Against your playbook" among it):
          // the redline's own words are looked for first.
          {
            when: "Leave alone (the attorney usually turns these down",
            text: JSON.stringify({
              changes: [termChange],
              left_alone: [{ topic: "Governing law", why: "You kept New York twice." }],
            }),
          },
          {
            when: "Propose the changes an attorney protecting my client would make.",
            text: JSON.stringify({ changes: [termChange, lawChange], left_alone: [] }),
          },
          { when: "Against your playbook", text: review },
          { when: "The attorney asked:", text: JSON.stringify({ changes: [termChange, lawChange], left_alone: [] }) },
        ],
        env: (folder) => ({ KESTRIUM_TEST_SAVE_FOLDER: folder }),
      });
      browser = journey.app.browser;
    });

    after(async () => {
      await journey?.stop();
    });

    it("learns a playbook from two NDAs, picks it for a third and reviews that one against it", async () => {
      await click(browser, "#home-playbooks-btn");
      await waitForScreen(browser, "playbooks-screen");
      assert.equal(await textOf(browser, "pb-sources"), "No documents yet");
      assert.equal(await browser.execute(() => document.getElementById("pb-learn").disabled), true);
      await (await browser.$("#pb-new-name")).setValue("My NDA positions");
      await browser.execute(
        (files) => {
          const transfer = new DataTransfer();
          for (const file of files)
            transfer.items.add(new File([Uint8Array.from(atob(file.b64), (c) => c.charCodeAt(0))], file.name));
          const input = document.getElementById("pb-file");
          input.files = transfer.files;
          input.dispatchEvent(new Event("change"));
        },
        [fileOf("01_nda_mutual_short.docx"), fileOf("02_nda_one_way.docx")],
      );
      await browser.waitUntil(() => browser.execute(() => document.querySelectorAll("#pb-sources .row").length === 2));
      await looksRight(browser, "playbooks-teach");
      await click(browser, "#pb-learn");
      await browser.waitUntil(() => isShown(browser, "pb-editor"), WAIT);
      assert.equal(await browser.execute(() => document.getElementById("pb-name").value), "My NDA positions");
      const plain = await browser.execute(() => document.getElementById("pb-text").value);
      // The stand-in provider opens every answer with a line of its own,
      // which is no topic and is not kept; every position names its source.
      assert.match(
        plain,
        /^Term\nUsual position: Two years from the effective date\. \(Ex\. 1, ¶4\)\nAcceptable fallback: Three years\. \(Ex\. 2, ¶4\)/,
      );
      assert.match(await textOf(browser, "pb-list"), /My NDA positions\s*Learned from 2 documents · /);
      await looksRight(browser, "playbooks-editor");

      await click(browser, "#pb-back");
      await waitForScreen(browser, "home");
      await attach(browser, "04_nda_vendor.docx");
      assert.equal(await textOf(browser, "pb-line-text"), "Checking against My NDA positions");
      const [playbook] = JSON.parse((await stored(browser))["kt.playbooks.v1"]);
      assert.equal(playbook.docType, "nda");
      assert.equal(playbook.learnedFrom, 2);
      assert.equal(await browser.execute(() => document.getElementById("pb-select").value), playbook.id);

      await click(browser, "#act-review");
      await waitForScreen(browser, "answer-screen");
      await browser.waitUntil(() => isShown(browser, "after"), WAIT);
      const groups = await browser.execute(() =>
        [...document.querySelectorAll("#thread .rv-group")].map((group) => group.textContent),
      );
      assert.ok(groups.includes("Against your playbook"), groups.join(" | "));
      const rows = await browser.execute(() =>
        [...document.querySelectorAll("#thread .pb-row")].map((row) => row.textContent.replace(/\s+/g, " ").trim()),
      );
      assert.equal(rows.length, 2, rows.join(" | "));
      assert.match(rows[0], /^✓ Matches your position Term two years/);
      assert.match(rows[1], /^✕ Off your playbook Governing law not Delaware/);
      await click(browser, "#home-btn");
      await waitForScreen(browser, "home");
    });

    it("leaves alone a topic dropped in two redlines, until the user adds it anyway", async () => {
      await redlineDroppingGoverningLaw(browser, "01_nda_mutual_short.docx");
      await redlineDroppingGoverningLaw(browser, "02_nda_one_way.docx");
      const observations = JSON.parse((await stored(browser))["kt.observations.v1"]);
      assert.deepEqual(observations.byKind.nda.skippedTopics, { "governing law": 2 });

      await attach(browser, "04_nda_vendor.docx");
      await click(browser, "#act-redline");
      await waitForAnswerScreen(browser, "redline-screen");
      await browser.waitUntil(() => isShown(browser, "rl-left"), WAIT);
      assert.match(
        (await textOf(browser, "rl-left")).trim(),
        /^Left alone because you usually turn these down\s*Governing law — You kept New York twice\.\s*Add it anyway$/,
      );
      await looksRight(browser, "redline-left-alone");
      await click(browser, "#rl-left [data-add]");
      await waitForAnswerScreen(browser, "redline-screen");
      await browser.waitUntil(
        () => browser.execute(() => document.querySelectorAll("#rl-list article").length === 2),
        WAIT,
      );
      assert.equal(await isShown(browser, "rl-left"), false);
      const after = await stored(browser);
      assert.deepEqual(JSON.parse(after["kt.observations.v1"]).byKind.nda.skippedTopics, {});
      assert.equal(JSON.parse(after["kt.playbooks.v1"])[0].skipped, undefined);
      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");
    });

    it("learns the receiving party's positions from two NDAs whose redline changes the user kept", async () => {
      // A playbook for NDAs already exists (learned from uploads above): the
      // offer comes only for a type without one, so it goes first.
      await click(browser, "#home-btn");
      await waitForScreen(browser, "home");
      await click(browser, "#home-playbooks-btn");
      await waitForScreen(browser, "playbooks-screen");
      await click(browser, "#pb-list [data-playbook]");
      await browser.waitUntil(() => isShown(browser, "pb-editor"));
      await click(browser, "#pb-delete");
      await click(browser, "#pb-back");
      await waitForScreen(browser, "home");

      // The vendor NDA redlined for the receiving party (chosen on home)
      // keeping both proposed changes, then the screen reopened and the file
      // made again: counted once.
      await attach(browser, "04_nda_vendor.docx");
      await browser.execute(() =>
        [...document.querySelectorAll("#side-choices button")]
          .find((button) => button.textContent.includes("Vantage Peak Advisors"))
          .click(),
      );
      await click(browser, "#act-redline");
      await waitForAnswerScreen(browser, "redline-screen");
      await browser.waitUntil(
        () => browser.execute(() => document.querySelectorAll("#rl-list article").length === 2),
        WAIT,
      );
      await click(browser, "#rl-create");
      await browser.waitUntil(() => isShown(browser, "rl-done"), WAIT);
      const deals = JSON.parse((await stored(browser))["kt.observations.v1"]).byKind.nda.deals;
      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");
      await click(browser, "#redline-btn");
      await waitForScreen(browser, "redline-screen");
      await click(browser, "#rl-create");
      await browser.waitUntil(() => isShown(browser, "rl-done"), WAIT);
      assert.equal(JSON.parse((await stored(browser))["kt.observations.v1"]).byKind.nda.deals, deals);
      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");

      // The offer says what it learns from: the changes the user kept.
      await browser.waitUntil(() => isShown(browser, "pb-offer"), WAIT);
      assert.match(
        await textOf(browser, "pb-offer-text"),
        /Want me to build your NDA playbook from the \d+ changes you kept or answered on the 3 NDAs you already opened — no extra uploads needed\? Their drafts only show the topics\./,
      );
      await click(browser, "#pb-offer-yes");
      await waitForScreen(browser, "playbooks-screen");
      const sources = await browser.execute(() =>
        [...document.querySelectorAll("#pb-sources .pb-source")].map((row) => ({
          name: row.querySelector(".t").textContent,
          paper: row.querySelector(".s").textContent,
          sides: [...row.querySelectorAll("option")].map((option) => option.textContent),
        })),
      );
      assert.deepEqual(
        sources.map((source) => source.name),
        ["04_nda_vendor.docx", "02_nda_one_way.docx", "01_nda_mutual_short.docx"],
      );
      assert.match(sources[0].paper, /^Their draft: your 2 kept or answered changes teach your positions/);
      assert.ok(
        sources[0].sides.includes("the Receiving Party (Vantage Peak Advisors LLC)"),
        sources[0].sides.join(" | "),
      );
      // The side chosen on home for the vendor NDA comes with it; the user
      // acted for the receiving party in the other one-way NDA too.
      const chosen = await browser.execute(() =>
        [...document.querySelectorAll("#pb-sources select[data-side]")].map(
          (select) => select.options[select.selectedIndex].text,
        ),
      );
      assert.deepEqual(chosen, ["the Receiving Party (Vantage Peak Advisors LLC)", "Not stated", "Not stated"]);
      await browser.execute(() => {
        for (const select of document.querySelectorAll("#pb-sources select[data-side]")) {
          const option = [...select.options].find((candidate) => candidate.text.startsWith("the Receiving Party"));
          if (!option) continue;
          select.value = option.value;
          select.dispatchEvent(new Event("change", { bubbles: true }));
        }
      });
      await looksRight(browser, "playbooks-teach-sides");

      // What the prompt holds, as the inference proxy receives it.
      await browser.execute(() => {
        window.kestriumLearningBodies = [];
        const plain = window.fetch;
        window.fetch = (input, init) => {
          if (String(input instanceof Request ? input.url : input).includes("/functions/v1/inference-proxy"))
            window.kestriumLearningBodies.push(String(init?.body ?? ""));
          return plain(input, init);
        };
      });
      await click(browser, "#pb-learn");
      await browser.waitUntil(() => isShown(browser, "pb-editor"), WAIT);
      const [body] = await browser.execute(() => window.kestriumLearningBodies);
      const messages = JSON.parse(body).messages;
      const system = messages.find((message) => message.role === "system").content;
      const user = messages.find((message) => message.role === "user").content;
      assert.match(system, /Keep every duration, multiple, percentage and threshold exactly/);
      assert.ok(
        user.includes("Playbook side: the Receiving Party (the user acted for the Receiving Party in Examples 1, 2)."),
        user.slice(0, 400),
      );
      assert.ok(
        user.includes(
          "--- Example 1: 04_nda_vendor.docx ---\nThe user acted for: the Receiving Party.\nWhat it is: the other side's draft, which the user only reviewed here.",
        ),
      );
      assert.match(
        user,
        /The user's kept redline changes \(their final wording and margin notes — the user's own positions\):\n- (?:cl\. [\w.()]+|¶4): “This Agreement lasts two years\.” Margin note: “Your usual term\.”/,
      );
      assert.ok(user.includes("--- Example 3: 01_nda_mutual_short.docx ---\nThe user acted for: not stated."));

      const plain = await browser.execute(() => document.getElementById("pb-text").value);
      assert.match(
        plain,
        /^Term\nUsual position: The receiving party's obligations last two years\. \(Ex\. 1, ¶4; Ex\. 2, ¶4\)/,
      );
      // The line the counsel gave no source is marked for the lawyer to check.
      assert.match(plain, /Never accept: The disclosing party's home law\. \(no source given\)/);
      assert.match(await textOf(browser, "pb-error"), /^1 line names no example; marked “no source given”/);
      assert.match(
        await textOf(browser, "pb-list"),
        /My NDA positions\s*Learned from 3 documents · for the Receiving Party · /,
      );
      const [playbook] = JSON.parse((await stored(browser))["kt.playbooks.v1"]);
      assert.equal(playbook.side, "Receiving Party");
      await looksRight(browser, "playbooks-editor-sourced");
      await click(browser, "#pb-back");
      await waitForScreen(browser, "home");
    });

    it("saves a request made twice as a routine, and shortened changes as the writing style", async () => {
      await click(browser, "#home-btn");
      await waitForScreen(browser, "home");
      for (const request of [
        "Draft a cease and desist letter to Beta Corp about the unpaid invoices.",
        "Please send Beta Corp a notice of default for the late payments.",
      ]) {
        await (await browser.$("#ask")).setValue(request);
        await click(browser, "#go-btn");
        await waitForScreen(browser, "answer-screen");
        await browser.waitUntil(() => isShown(browser, "after"), WAIT);
        if (request.startsWith("Draft")) {
          assert.equal(await isShown(browser, "smart-offer"), false);
          await click(browser, "#home-btn");
          await waitForScreen(browser, "home");
        }
      }
      assert.equal(
        await textOf(browser, "smart-offer-text"),
        `You've run "Demand & cure letter" twice. Save your approach as a 1-click routine on Home so it's ready next time?`,
      );
      await looksRight(browser, "smart-offer-routine");
      await click(browser, "#smart-offer-yes");
      assert.equal(await isShown(browser, "smart-offer"), false);
      await click(browser, "#home-btn");
      await waitForScreen(browser, "home");
      assert.equal(await isShown(browser, "routines-wrap"), true);
      assert.match(await textOf(browser, "routines-list"), /Demand & cure letter/);

      await attach(browser, "01_nda_mutual_short.docx");
      assert.equal(await isShown(browser, "routines-wrap"), false);
      await click(browser, "#act-more");
      await browser.waitUntil(() => isShown(browser, "sheet"));
      assert.match(
        await textOf(browser, "sheet-body"),
        /Choose your client & state law\s*Optional.*Demand & cure letter/s,
      );
      await click(browser, "#sheet-close");

      // Two recitals shortened in the first file, the third in the next.
      const shorten = async (index) => {
        await click(browser, `#rl-list article:nth-of-type(${index + 1}) [data-act="edit"]`);
        await browser.execute((index) => {
          const box = document.getElementById(`rl-edit-${index}`);
          box.value = "The parties will discuss a deal.";
          box.dispatchEvent(new Event("input"));
        }, index);
        await click(browser, `#rl-list article:nth-of-type(${index + 1}) [data-act="save"]`);
      };
      const makeFile = async () => {
        await click(browser, "#rl-create");
        await browser.waitUntil(() => isShown(browser, "rl-done"), WAIT);
        await click(browser, "#rl-back");
        await waitForScreen(browser, "answer-screen");
      };
      await browser.execute(() => {
        document.getElementById("ask").value = "Tighten the recitals for me, please.";
      });
      await click(browser, "#act-redline");
      await waitForAnswerScreen(browser, "redline-screen");
      await browser.waitUntil(
        () => browser.execute(() => document.querySelectorAll("#rl-list article").length === 3),
        WAIT,
      );
      await shorten(0);
      await shorten(1);
      await makeFile();
      assert.equal(await isShown(browser, "smart-offer"), false);
      await click(browser, "#redline-btn");
      await waitForScreen(browser, "redline-screen");
      await shorten(2);
      await makeFile();
      assert.equal(
        await textOf(browser, "smart-offer-text"),
        "I noticed you consistently edit toward tighter, shorter sentences. Save that to My writing style for future drafts and emails?",
      );
      assert.equal(await isShown(browser, "smart-offer-never"), false);
      await click(browser, "#smart-offer-yes");
      assert.equal(
        JSON.parse((await stored(browser))["kt.writingStyle.v1"]).rules,
        "- Keep clauses and paragraphs concise; trim redundant qualifiers and filler phrases.",
      );

      // The stand-in answers the cover note with its own words only when the
      // request carries the saved style.
      await click(browser, "#redline-btn");
      await waitForScreen(browser, "redline-screen");
      await click(browser, "#rl-create");
      await browser.waitUntil(() => isShown(browser, "rl-done"), WAIT);
      await click(browser, "#rl-cover");
      await browser.waitUntil(
        () => browser.execute(() => document.querySelector("#sheet-body .cover-note")?.textContent ?? ""),
        WAIT,
      );
      assert.match(
        await browser.execute(() => document.querySelector("#sheet-body .cover-note").textContent),
        /Our redline, written in your style/,
      );
      await click(browser, "#sheet-close");
      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");

      await click(browser, "#home-btn");
      await waitForScreen(browser, "home");
      await click(browser, "#home-playbooks-btn");
      await waitForScreen(browser, "playbooks-screen");
      assert.equal(
        await browser.execute(() => document.getElementById("pb-style-text").value),
        "- Keep clauses and paragraphs concise; trim redundant qualifiers and filler phrases.",
      );
      assert.match(await textOf(browser, "pb-routines-list"), /Demand & cure letter/);
      await browser.execute(() => document.getElementById("pb-style-text").scrollIntoView());
      await looksRight(browser, "playbooks-style");
      await click(browser, "#pb-back");
      await waitForScreen(browser, "home");
    });

    it("keeps no playbook or observation after signing out", async () => {
      await click(browser, "#home-btn");
      await waitForScreen(browser, "home");
      await click(browser, "#account-btn");
      await waitForScreen(browser, "account");
      assert.equal(await textOf(browser, "acct-playbooks"), "1 playbook");
      await click(browser, "#acct-playbooks-row");
      await waitForScreen(browser, "playbooks-screen");
      await click(browser, "#pb-back");
      await waitForScreen(browser, "home");
      await click(browser, "#account-btn");
      await waitForScreen(browser, "account");
      await click(browser, "#signout-btn");
      await waitForScreen(browser, "signin");
      assert.deepEqual(await stored(browser), {
        "kt.playbooks.v1": null,
        "kt.observations.v1": null,
        "kt.playbookOffer.v1": null,
        "kt.routines.v1": null,
        "kt.writingStyle.v1": null,
        "kt.workflowOffers.v1": null,
      });
    });
  },
);
