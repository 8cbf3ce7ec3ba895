// Redlines and responses on the real window, with the files they save read
// back by the Word engine's own reader and by LibreOffice: the user's own
// redline written into their Word file, an answer to the other side's
// tracked changes written on top of theirs, and a file with a moved clause,
// which can only get a clean copy and no response.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";
import { startLibreOffice } from "./support/libreoffice.js";
import { looksRight } from "./support/looks.js";
import { dropFiles, isInSight, textOf, waitForScreen, waitForText } from "./support/screens.js";
import { startSignedIn } from "./support/session.js";
import { entryText, readZip, rewriteZip } from "./support/zip.js";

const root = resolve(import.meta.dirname, "..");
const corpus = resolve(root, "../shared/corpus");
const docxTool = join(root, "build/native/kestrium-docx");
const needsBuild = !existsSync(docxTool) && "needs scripts/build";

// The Word engine's reading of a file: paragraphs, changed, comments, authors.
function parseDocx(path) {
  return JSON.parse(execFileSync(docxTool, ["parse", path], { encoding: "utf8", maxBuffer: 64 << 20 }));
}

function textsById(parsed) {
  return new Map(parsed.paragraphs.map((paragraph) => [paragraph.id, paragraph.text]));
}

// Replaces exactly one occurrence, so a changed corpus file fails loudly.
function replaceOnce(text, from, to) {
  assert.equal(
    text.split(from).length,
    2,
    `expected one ${JSON.stringify(from)} in ${JSON.stringify(text.slice(0, 80))}…`,
  );
  return text.replace(from, () => to);
}

// LibreOffice reads a tab as a tab character; the Word engine reads it as a space.
const tabsAsSpaces = (text) => text.replaceAll("\t", " ");

// Tracked changes by one author as a reader counts them: a deletion that
// spans two runs is written as two neighbouring w:del elements, which
// LibreOffice (like Word) shows as one change. An element of ours that
// follows the close of someone else's insertion is a change of its own.
function revisionCount(documentXml, author) {
  const open = [];
  let closed = null;
  let count = 0;
  for (const tag of documentXml.matchAll(/<(\/?)w:(ins|del)(\s[^>]*?)?(\/?)>/g)) {
    const [text, closing, type, attributes = "", empty] = tag;
    if (empty) continue;
    if (closing) {
      closed = { ...open.pop(), end: tag.index + text.length };
      continue;
    }
    const by = attributes.match(/w:author="([^"]*)"/)?.[1] ?? "";
    const continues = closed && closed.end === tag.index && closed.type === type && closed.by === by;
    if (by === author && !continues) count += 1;
    open.push({ type, by });
  }
  return count;
}

function tally(redlines) {
  const counts = {};
  for (const { author, type } of redlines) counts[`${author} ${type}`] = (counts[`${author} ${type}`] ?? 0) + 1;
  return counts;
}

// The entries of a package written in place that differ from the original's
// as stored (compressed bytes, method, CRC, time, attributes), and the new
// ones; the original's entries must come first, in their order.
function rewrittenEntries(originalBytes, writtenBytes) {
  const original = readZip(originalBytes);
  const written = readZip(writtenBytes);
  assert.deepEqual(
    written.slice(0, original.length).map((entry) => entry.name),
    original.map((entry) => entry.name),
    "the original's entries, in their order, come first",
  );
  const stored = (entry) => [
    entry.method,
    entry.crc,
    entry.time,
    entry.date,
    entry.externalAttributes,
    entry.raw.toString("base64"),
  ];
  const changed = original.filter(
    (entry, index) => JSON.stringify(stored(entry)) !== JSON.stringify(stored(written[index])),
  );
  return {
    changed: changed.map((entry) => entry.name),
    added: written.slice(original.length).map((entry) => entry.name),
  };
}

const CLEAN = "01_nda_mutual_short.docx";
const THEIRS = "02_nda_one_way.tracked-2authors.docx";
const MOVED = "moved-clause-nda.docx";
const cleanPath = join(corpus, "contracts", CLEAN);
const theirsPath = join(corpus, "contracts", THEIRS);

// What the counsel (the stand-in provider) proposes for the clean NDA: three
// real paragraphs rewritten, and one topic it left alone.
const clean = needsBuild ? null : textsById(parseDocx(cleanPath));
const proposed = needsBuild
  ? []
  : [
      {
        id: "p13",
        topic: "Term",
        text: replaceOnce(clean.get("p13"), "one (1) year", "three (3) years"),
        reason: "A longer initial term gives both parties time to evaluate the Transaction.",
      },
      {
        id: "p17",
        topic: "Cure period",
        text: replaceOnce(clean.get("p17"), "ninety (90)", "thirty (30)"),
        reason: "Thirty days is the usual period to cure a breach.",
      },
      {
        id: "p22",
        topic: "Governing law",
        text: replaceOnce(clean.get("p22"), "State of New York", "State of Delaware"),
        reason: "Delaware law is familiar to both parties.",
      },
    ];
const clauses = { p13: "3.1", p17: "3.2(b)", p22: "4.1" };
const redlineAnswer = JSON.stringify({
  changes: proposed,
  left_alone: [{ topic: "Non-solicitation", why: "You usually leave it out of mutual NDAs." }],
});
// The attorney's own wording for the governing-law change, and the margin
// note that goes with it (the counsel's would no longer be true).
const editedGoverningLaw = needsBuild ? "" : replaceOnce(clean.get("p22"), "State of New York", "State of Illinois");
const editedNote = "Illinois law is where both parties do business.";

// The counsel's view of the other side's changes to the one-way NDA.
const theirs = needsBuild ? null : parseDocx(theirsPath);
const theirChange = (id) => theirs.changed.find((change) => change.id === id);
const assessmentAnswer = needsBuild
  ? ""
  : JSON.stringify({
      changes: [
        {
          id: "p47",
          effect: "hurts",
          why: "Doubles how long your client may not hire their people.",
          suggest: "counter",
          counter: replaceOnce(theirChange("p47").after, "twenty-four (24)", "eighteen (18)"),
        },
        { id: "p51", effect: "hurts", why: "Longer renewal terms lock your client in.", suggest: "reject" },
        { id: "p57", effect: "neutral", why: "A wording change with little effect.", suggest: "accept" },
        { id: "p58", effect: "neutral", why: "A doubled word.", suggest: "reject" },
      ],
    });
const typedCounter = needsBuild ? "" : replaceOnce(theirChange("p47").after, "twenty-four (24)", "fifteen (15)");

// The clean NDA with its governing-law clause moved by the other side to the
// end of the entire-agreement clause, as LibreOffice records a move: the
// moved-from text in w:t under w:moveFrom, the moved-to copy under w:moveTo.
function withMovedClause(bytes) {
  const entries = readZip(bytes);
  const sentence = clean.get("p22").replace(/^4\.1 /, "");
  const by = 'w:author="Dana Whitlock" w:date="2026-12-01T10:00:00Z"';
  let xml = entryText(entries, "word/document.xml");
  xml = replaceOnce(
    xml,
    `<w:tab/><w:t>${sentence}</w:t></w:r>`,
    `<w:tab/></w:r><w:moveFrom w:id="9001" ${by}><w:r><w:t>${sentence}</w:t></w:r></w:moveFrom>`,
  );
  xml = replaceOnce(
    xml,
    "whether written or oral.</w:t></w:r></w:p>",
    `whether written or oral.</w:t></w:r><w:moveTo w:id="9002" ${by}><w:r><w:t xml:space="preserve"> ${sentence}</w:t></w:r></w:moveTo></w:p>`,
  );
  return rewriteZip(entries, { "word/document.xml": xml });
}

async function dropContract(browser, name, bytes) {
  await dropFiles(browser, [{ name, b64: bytes.toString("base64") }]);
  await browser.waitUntil(async () => (await textOf(browser, "att-name")) === name);
}

async function waitForFile(browser, path) {
  await browser.waitUntil(() => existsSync(path), { timeout: 15000, timeoutMsg: `${path} was not written` });
  return readFileSync(path);
}

const click = (browser, selector) =>
  browser.execute((selector) => {
    const element = document.querySelector(selector);
    if (!element) throw new Error(`nothing matches ${selector}`);
    element.click();
  }, selector);

const isShown = (browser, id) => browser.execute((id) => !document.getElementById(id).hidden, id);

// Each change article on a list, by the paragraph its citation names.
const articles = (browser, list) =>
  browser.execute(
    (list) =>
      [...document.querySelectorAll(`#${list} article`)].map((article) => ({
        cite: article.querySelector("[data-cite]")?.getAttribute("data-cite") ?? null,
        label: article.querySelector(".cite")?.textContent ?? "",
        off: article.classList.contains("off"),
        keep: article.querySelector('[role="switch"]')?.getAttribute("aria-checked") ?? null,
        deleted: [...article.querySelectorAll(".diff del")].map((node) => node.textContent),
        inserted: [...article.querySelectorAll(".diff ins")].map((node) => node.textContent),
        why: article.querySelector(".why")?.textContent ?? null,
        effect: article.querySelector(".effect")?.textContent ?? null,
        pressed: article.querySelector('.seg [aria-pressed="true"]')?.textContent ?? null,
        actions: [...article.querySelectorAll(".chg-acts button")].map((button) => button.textContent),
      })),
    list,
  );

const inArticle = (list, id, selector) => `#${list} article:has([data-cite="${id}"]) ${selector}`;

// A paragraph of the document beside the list as it is drawn: its struck and
// underlined words by side, how the lines are drawn, and whether it is the
// one found.
const paneParagraph = (browser, pane, id) =>
  browser.execute(
    (pane, id) => {
      const paragraph = document.getElementById(`${pane}-p-${id}`);
      const texts = (selector) => [...paragraph.querySelectorAll(selector)].map((node) => node.textContent);
      const line = (selector) => {
        const node = paragraph.querySelector(selector);
        return node ? getComputedStyle(node).textDecorationLine : null;
      };
      return {
        mark: paragraph.dataset.mark ?? null,
        theirsOut: texts("del.by-them"),
        theirsIn: texts("ins.by-them"),
        oursOut: texts("del.by-us"),
        oursIn: texts("ins.by-us"),
        lines: { out: line("del"), in: line("ins") },
        found: paragraph.classList.contains("cited"),
        text: paragraph.querySelector(".t").textContent,
      };
    },
    pane,
    id,
  );

// The cards the list is on, by the paragraph each names, and whether each is
// in sight in the window.
const currentCards = (browser, list) =>
  browser.execute(
    (list) =>
      [...document.querySelectorAll(`#${list} article.current`)].map((card) => {
        const box = card.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + Math.min(box.height / 2, 20));
        return { cite: card.querySelector("[data-cite]").getAttribute("data-cite"), inSight: card.contains(hit) };
      }),
    list,
  );

describe(
  "redlines and responses on the real window",
  { skip: (!process.env.DBUS_SESSION_BUS_ADDRESS && "needs scripts/with-keyring") || needsBuild },
  () => {
    let journey;
    let office;
    let browser;
    let folder;

    before(async () => {
      // LibreOffice takes as long to start as the app: both at once.
      const [started, reader] = await Promise.allSettled([
        startSignedIn({
          email: "redline@example.com",
          answers: [
            { when: "Document: 02_nda_one_way", text: assessmentAnswer },
            {
              when: "Document: moved-clause-nda",
              text: JSON.stringify({
                changes: [
                  {
                    id: "p22",
                    effect: "hurts",
                    why: "Their move takes governing law out of its section.",
                    suggest: "reject",
                  },
                ],
              }),
            },
            { when: "The attorney asked:", text: redlineAnswer },
          ],
          env: (folder) => ({ KESTRIUM_TEST_SAVE_FOLDER: folder }),
        }),
        startLibreOffice(),
      ]);
      journey = started.value;
      office = reader.value;
      for (const result of [started, reader]) if (result.status === "rejected") throw result.reason;
      ({ folder } = journey);
      browser = journey.app.browser;
    });

    after(async () => {
      await Promise.allSettled([journey?.stop(), office?.stop()]);
    });

    it("writes the changes kept and edited on the redline screen into the user's own Word file", async () => {
      const originalBytes = readFileSync(cleanPath);
      await dropContract(browser, CLEAN, originalBytes);
      assert.equal(await textOf(browser, "act-redline"), "Make my redline");
      await click(browser, "#act-redline");
      await waitForScreen(browser, "redline-screen");

      assert.equal(await textOf(browser, "rl-title"), "01_nda_mutual_short");
      assert.equal(
        await textOf(browser, "rl-summary"),
        "3 proposed changes. Turn off any you don't want, or click Edit to adjust the wording.",
      );
      const shown = await articles(browser, "rl-list");
      assert.deepEqual(
        shown.map(({ cite, label, keep, off, why, actions }) => ({ cite, label, keep, off, why, actions })),
        proposed.map((change) => ({
          cite: change.id,
          // The clause as the NDA numbers it (its typed "(b)" completed with
          // the clause above it), then its ¶.
          label: `${clauses[change.id]} ¶${change.id.slice(1)} · ${change.topic}`,
          keep: "true",
          off: false,
          why: change.reason,
          actions: ["Edit"],
        })),
      );
      assert.deepEqual(
        [shown[0].deleted, shown[0].inserted],
        [
          // The parentheses stay: punctuation is a word of its own.
          ["one", "1", "year"],
          ["three", "3", "years"],
        ],
      );
      assert.match(
        await textOf(browser, "rl-left"),
        /^Left alone because you usually turn these down\s+Non-solicitation — You usually leave it out of mutual NDAs\.\s+Add it anyway\s*$/,
      );
      assert.equal(await textOf(browser, "rl-all"), "Skip all");
      assert.equal(await textOf(browser, "rl-create"), "Create Word redline (3)");
      await looksRight(browser, "redline-screen");

      // The document beside the list marks the changed paragraphs and finds a cited one.
      assert.deepEqual(
        await browser.execute(() => [...document.querySelectorAll("#rl-doc-pane .doc-p.changed")].map((p) => p.id)),
        proposed.map((change) => `rl-doc-pane-p-${change.id}`),
      );
      await click(browser, '#rl-list [data-cite="p22"]');
      await browser.waitUntil(
        () => browser.execute(() => document.getElementById("rl-doc-pane-p-p22").classList.contains("cited")),
        {
          timeoutMsg: "the cited paragraph was not shown",
        },
      );
      assert.deepEqual(
        (await currentCards(browser, "rl-list")).map(({ cite }) => cite),
        ["p22"],
      );

      // Each kept change is drawn in its paragraph as Word's markup view
      // draws it: struck out, underlined in, by lines and not colour alone.
      const term = await paneParagraph(browser, "rl-doc-pane", "p13");
      assert.deepEqual(
        { mark: term.mark, out: term.oursOut, in: term.oursIn, lines: term.lines },
        {
          mark: "kept",
          out: ["one", "1", "year"],
          in: ["three", "3", "years"],
          lines: { out: "line-through", in: "underline" },
        },
      );
      assert.match(term.text, /^3\.1\s/);
      assert.deepEqual((await paneParagraph(browser, "rl-doc-pane", "p22")).oursIn, ["Delaware"]);

      // From the document to its card, and on through the changes with next and previous.
      await click(browser, "#rl-doc-pane-p-p13 .pane-jump");
      await browser.waitUntil(
        async () =>
          (await currentCards(browser, "rl-list")).map(({ cite, inSight }) => `${cite} ${inSight}`).join() ===
          "p13 true",
        { timeoutMsg: "the paragraph's card was not brought into sight" },
      );
      assert.equal(
        await browser.execute(() =>
          document.activeElement?.closest("article")?.querySelector("[data-cite]")?.getAttribute("data-cite"),
        ),
        "p13",
      );
      await click(browser, "#rl-next");
      assert.equal(await textOf(browser, "rl-pos"), "Change 2 of 3 · 3.2(b) ¶17 · Cure period");
      await browser.waitUntil(async () => (await paneParagraph(browser, "rl-doc-pane", "p17")).found, {
        timeoutMsg: "next change did not find its paragraph",
      });
      await click(browser, "#rl-prev");
      assert.equal(await textOf(browser, "rl-pos"), "Change 1 of 3 · 3.1 ¶13 · Term");
      await looksRight(browser, "redline-pane");

      // Drop the cure period; word the governing law and its note in the attorney's own way.
      await click(browser, inArticle("rl-list", "p17", '[role="switch"]'));
      await click(browser, inArticle("rl-list", "p22", '[data-act="edit"]'));
      assert.equal(await browser.execute(() => document.activeElement?.id), "rl-edit-2");
      assert.equal(await browser.execute(() => document.getElementById("rl-create").disabled), true);
      assert.equal(await isShown(browser, "rl-fine"), true);
      await (await browser.$("#rl-edit-2")).setValue(editedGoverningLaw);
      assert.equal(await browser.execute(() => document.getElementById("rl-note-2").value), proposed[2].reason);
      await (await browser.$("#rl-note-2")).setValue(editedNote);
      await looksRight(browser, "redline-editing");
      await click(browser, inArticle("rl-list", "p22", '[data-act="save"]'));

      // The dropped change leaves its paragraph as the file keeps it.
      const cure = await paneParagraph(browser, "rl-doc-pane", "p17");
      assert.deepEqual([cure.mark, cure.oursOut, cure.oursIn, cure.text], ["dropped", [], [], clean.get("p17")]);
      assert.deepEqual((await paneParagraph(browser, "rl-doc-pane", "p22")).oursIn, ["Illinois"]);

      const changed = await articles(browser, "rl-list");
      assert.deepEqual(
        changed.map(({ keep, off }) => ({ keep, off })),
        [
          { keep: "true", off: false },
          { keep: "false", off: true },
          { keep: "true", off: false },
        ],
      );
      assert.deepEqual(
        [changed[2].deleted, changed[2].inserted, changed[2].why, changed[2].actions],
        [["New York"], ["Illinois"], editedNote, ["Edit", "Undo"]],
      );
      assert.equal(await textOf(browser, "rl-all"), "Keep all");
      assert.equal(await textOf(browser, "rl-create"), "Create Word redline (2)");

      await click(browser, "#rl-create");
      const savedPath = join(folder, "01_nda_mutual_short — Kestrium redline.docx");
      const saved = await waitForFile(browser, savedPath);
      await browser.waitUntil(() => isShown(browser, "rl-done"));
      assert.equal(
        await textOf(browser, "rl-done-sub"),
        "2 tracked changes with a margin note each, written into their own Word file — numbering and formatting untouched.",
      );
      assert.equal(await textOf(browser, "rl-error"), "");
      assert.equal(await isShown(browser, "rl-dock"), false);
      assert.equal(await isShown(browser, "rl-all"), false);
      assert.deepEqual(
        (await articles(browser, "rl-list")).map((article) => article.actions),
        [[], [], []],
      );
      await browser.waitUntil(
        () =>
          existsSync(join(folder, "opened.log")) &&
          readFileSync(join(folder, "opened.log"), "utf8").includes(`open_path ${savedPath}`),
        {
          timeoutMsg: "the redline was not opened",
        },
      );
      await browser.waitUntil(() => isInSight(browser, "rl-done"), { timeoutMsg: "the done panel is out of sight" });
      await looksRight(browser, "redline-done");

      // The Word engine reads exactly the kept changes, each with its note: the
      // attorney's for the governing law.
      const kept = { p13: proposed[0], p22: { ...proposed[2], text: editedGoverningLaw, reason: editedNote } };
      const parsed = parseDocx(savedPath);
      assert.deepEqual(parsed.authors, ["Kestrium"]);
      assert.deepEqual(
        parsed.changed,
        Object.entries(kept).map(([id, change]) => ({ id, before: clean.get(id), after: change.text })),
      );
      assert.deepEqual(
        parsed.comments,
        Object.entries(kept).map(([id, change]) => ({ paragraph: id, author: "Kestrium", text: change.reason })),
      );
      assert.deepEqual(
        parsed.paragraphs.map((paragraph) => paragraph.text),
        [...clean].map(([id, text]) => kept[id]?.text ?? text),
      );

      // Only the parts the edits needed were written anew: the document, and
      // for the first comments of a package its comments part, relationship and
      // content type.
      assert.deepEqual(rewrittenEntries(originalBytes, saved), {
        changed: ["[Content_Types].xml", "word/document.xml", "word/_rels/document.xml.rels"],
        added: ["word/comments.xml"],
      });

      // LibreOffice sees the changes and notes, and gets back the kept texts
      // with every change accepted and the original with every one rejected.
      const [before, after] = await Promise.all([office.read(cleanPath), office.read(savedPath)]);
      assert.deepEqual(before.redlines, []);
      // ¶13: one → three, 1 → 3 (the parentheses kept), year → years; ¶22: New York → Illinois.
      assert.deepEqual(tally(after.redlines), { "Kestrium Delete": 4, "Kestrium Insert": 4 });
      assert.equal(after.redlines.length, revisionCount(entryText(readZip(saved), "word/document.xml"), "Kestrium"));
      assert.deepEqual(
        after.comments,
        Object.values(kept).map((change) => ({ author: "Kestrium", text: change.reason })),
      );
      assert.deepEqual(after.rejected, before.accepted);
      const keptTexts = new Map(Object.entries(kept).map(([id, change]) => [tabsAsSpaces(clean.get(id)), change.text]));
      assert.deepEqual(
        after.accepted.map(tabsAsSpaces),
        before.accepted.map((text) => keptTexts.get(tabsAsSpaces(text)) ?? tabsAsSpaces(text)),
      );
      assert.equal(after.accepted.filter((text, index) => text !== before.accepted[index]).length, 2);

      // Back on the answer, the same changes open again as the attorney left them.
      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");
      assert.match(
        await browser.execute(() => document.querySelector("#thread .answer").textContent),
        /I've prepared 3 proposed changes\. Review them, keep the ones you want, and I'll make a Word redline with tracked changes and a margin note explaining each one\.\s*I left one topic alone because you usually turn it down: Non-solicitation\./,
      );
      assert.equal(await textOf(browser, "redline-label"), "Review the proposed changes");
      assert.equal(await isShown(browser, "their-btn"), false);
      await click(browser, "#redline-btn");
      await waitForScreen(browser, "redline-screen");
      const reopened = await articles(browser, "rl-list");
      assert.deepEqual(
        reopened.map(({ keep }) => keep),
        ["true", "false", "true"],
      );
      assert.deepEqual([reopened[2].deleted, reopened[2].inserted], [["New York"], ["Illinois"]]);
      // A new opening is on no change, and the document still draws the kept ones.
      assert.deepEqual(await currentCards(browser, "rl-list"), []);
      assert.equal(await browser.execute(() => document.querySelectorAll("#rl-doc-pane .cited").length), 0);
      assert.deepEqual((await paneParagraph(browser, "rl-doc-pane", "p22")).oursIn, ["Illinois"]);
      assert.equal((await paneParagraph(browser, "rl-doc-pane", "p17")).mark, "dropped");
      assert.equal(await isShown(browser, "rl-done"), false);
      assert.equal(await textOf(browser, "rl-create"), "Create Word redline (2)");
    });

    it("answers the other side's tracked changes with tracked changes of ours on top of theirs", async () => {
      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");
      await click(browser, "#new-btn");
      await waitForScreen(browser, "home");
      const originalBytes = readFileSync(theirsPath);
      await dropContract(browser, THEIRS, originalBytes);
      assert.equal(await textOf(browser, "act-redline"), "Go through their changes");
      await click(browser, "#act-redline");
      await waitForScreen(browser, "changes-screen");

      // The counsel judged four of the twelve: the other eight are nobody's
      // answer yet, and nothing can be made until they are.
      const summary = `12 changes and 3 comments from ${theirs.authors[0]} and ${theirs.authors[1]}. `;
      await waitForText(
        browser,
        "ch-summary",
        `${summary}Kestrium assessed 4 of the 12 changes and filled in its suggestions for those. The 8 marked "Not assessed" are not decided until you choose. The reasons shown here are for you only; they don't go in the file.`,
      );
      assert.equal(await textOf(browser, "ch-title"), THEIRS);
      assert.equal(
        await textOf(browser, "ch-receipt"),
        "Sent the 12 changed paragraphs and their comments to the AI service · zero data retention, nothing kept there.",
      );
      const rows = await articles(browser, "ch-list");
      assert.equal(rows[0].label, "General comments");
      // Their changed clauses by number, a typed "(d)" and "(b)" completed
      // with the clause above them, and a paragraph they emptied by its ¶.
      const labelOf = (id) => rows.find((row) => row.cite === id)?.label;
      assert.deepEqual(["p26", "p47", "p57", "p45"].map(labelOf), ["3.3(d) ¶26", "8.1 ¶47", "9.5(b) ¶57", "¶45"]);
      assert.deepEqual(
        rows.slice(1).map(({ cite, effect, pressed }) => ({ cite, effect, pressed })),
        theirs.changed.map(({ id }) => ({
          cite: id,
          effect:
            { p47: "Hurts your client", p51: "Hurts your client", p57: "Neutral", p58: "Neutral" }[id] ??
            "Not assessed",
          pressed: { p47: "Counter", p51: "Reject", p57: "Accept", p58: "Reject" }[id] ?? null,
        })),
      );
      const counterIndex = theirs.changed.findIndex((change) => change.id === "p47");
      assert.equal(
        await browser.execute((id) => document.getElementById(id)?.value, `ch-counter-${counterIndex}`),
        replaceOnce(theirChange("p47").after, "twenty-four (24)", "eighteen (18)"),
      );
      const notAssessed = theirs.changed.map(({ id }) => id).filter((id) => !["p47", "p51", "p57", "p58"].includes(id));
      assert.equal(await textOf(browser, "ch-create"), "8 changes not decided yet");
      assert.equal(await browser.execute(() => document.getElementById("ch-create").disabled), true);
      assert.equal(await isShown(browser, "ch-leave"), true);
      await looksRight(browser, "changes-screen");
      await click(browser, '#ch-list [data-cite="p47"]');
      await browser.waitUntil(
        () => browser.execute(() => document.getElementById("ch-doc-pane-p-p47").classList.contains("cited")),
        {
          timeoutMsg: "the cited paragraph was not shown",
        },
      );

      // Reject one they made, counter one in the attorney's own words, accept the rest.
      await click(browser, inArticle("ch-list", "p57", '[data-decide="reject"]'));
      await click(browser, inArticle("ch-list", "p51", '[data-decide="accept"]'));
      await click(browser, inArticle("ch-list", "p58", '[data-decide="accept"]'));
      await (await browser.$(`#ch-counter-${counterIndex}`)).setValue(typedCounter);
      // Accept all but one of those the counsel skipped: Create still waits.
      const unanswered = notAssessed.findLast((id) => theirChange(id).before && theirChange(id).after);
      for (const id of notAssessed.filter((id) => id !== unanswered))
        await click(browser, inArticle("ch-list", id, '[data-decide="accept"]'));
      assert.equal(await textOf(browser, "ch-create"), "1 change not decided yet");
      assert.equal(await browser.execute(() => document.getElementById("ch-create").disabled), true);
      // Leaving it unanswered is said on the button, and on the change.
      await click(browser, "#ch-leave");
      assert.equal(
        await textOf(browser, "ch-create"),
        "Create my response (9 accepted · 1 rejected · 1 countered · 1 unanswered)",
      );
      assert.equal(await browser.execute(() => document.getElementById("ch-create").disabled), false);
      assert.equal(
        await browser.execute(
          (selector) => document.querySelector(selector).textContent,
          inArticle("ch-list", unanswered, ".undecided-note"),
        ),
        "Not decided — left unanswered",
      );

      // The document draws their changes, and our answers on top of them.
      const rejected = await paneParagraph(browser, "ch-doc-pane", "p57");
      assert.deepEqual(
        { mark: rejected.mark, oursIn: rejected.oursIn, theirsIn: rejected.theirsIn, oursOut: rejected.oursOut },
        { mark: "answered", oursIn: rejected.theirsOut, theirsIn: rejected.oursOut, oursOut: rejected.theirsIn },
      );
      assert.ok(rejected.theirsOut.length > 0);
      const countered = await paneParagraph(browser, "ch-doc-pane", "p47");
      assert.deepEqual(countered.oursIn.join(" "), "fifteen 15");
      const accepted = await paneParagraph(browser, "ch-doc-pane", "p51");
      assert.deepEqual(
        [accepted.mark, accepted.oursIn, accepted.oursOut, accepted.theirsIn.length > 0],
        ["theirs", [], [], true],
      );
      await click(browser, "#ch-doc-pane-p-p57 .pane-jump");
      await browser.waitUntil(
        async () =>
          (await currentCards(browser, "ch-list")).map(({ cite, inSight }) => `${cite} ${inSight}`).join() ===
          "p57 true",
        { timeoutMsg: "the paragraph's row was not brought into sight" },
      );
      // Back from the row to its paragraph, which the document brings into sight.
      await click(browser, '#ch-list [data-cite="p57"]');
      await browser.waitUntil(() => isInSight(browser, "ch-doc-pane-p-p57"), {
        timeoutMsg: "the row's paragraph was not brought into sight",
      });
      await looksRight(browser, "changes-pane");

      await click(browser, "#ch-create");
      const savedPath = join(folder, "02_nda_one_way.tracked-2authors — Kestrium response.docx");
      const saved = await waitForFile(browser, savedPath);
      await browser.waitUntil(() => browser.execute(() => document.getElementById("ch-pack") !== null), {
        timeoutMsg: "no response panel",
      });
      assert.equal(await textOf(browser, "ch-error"), "");
      assert.equal(await textOf(browser, "ch-create"), "Open response in Word");
      assert.match(
        await textOf(browser, "ch-pack"),
        /^Your response is ready\s*Your answers are tracked changes on top of theirs, with a margin note on each\. One of their changes is left unanswered, with a note in the margin saying so\./,
      );
      await browser.waitUntil(
        () => readFileSync(join(folder, "opened.log"), "utf8").includes(`open_path ${savedPath}`),
        { timeoutMsg: "the response was not opened" },
      );
      // The panel is brought into sight, however long the list above it.
      await browser.waitUntil(() => isInSight(browser, "ch-pack"), {
        timeoutMsg: "the response panel is out of sight",
      });
      await looksRight(browser, "changes-response");

      // Our answers read as the file's current text, with our notes after theirs.
      const answers = { p47: typedCounter, p57: theirChange("p57").before };
      const parsed = parseDocx(savedPath);
      assert.deepEqual(parsed.authors, [...theirs.authors, "Kestrium"]);
      assert.deepEqual(
        parsed.paragraphs.map((paragraph) => paragraph.text),
        theirs.paragraphs.map((paragraph) => answers[paragraph.id] ?? paragraph.text),
      );
      // The change left unanswered keeps their text and says so in the margin.
      const ours = [
        { paragraph: "p47", author: "Kestrium", text: "Our proposed wording." },
        { paragraph: "p57", author: "Kestrium", text: "We can't accept this change." },
        {
          paragraph: unanswered,
          author: "Kestrium",
          text: "Not answered yet: we haven't taken a position on this change.",
        },
      ].sort((a, b) => Number(a.paragraph.slice(1)) - Number(b.paragraph.slice(1)));
      assert.deepEqual(parsed.comments, [...theirs.comments, ...ours]);
      // The package already had a comments part: only it and the document change.
      assert.deepEqual(rewrittenEntries(originalBytes, saved), {
        changed: ["word/document.xml", "word/comments.xml"],
        added: [],
      });

      // LibreOffice keeps every change of theirs and adds ours by Kestrium.
      const [before, after] = await Promise.all([office.read(theirsPath), office.read(savedPath)]);
      // ¶47: twenty-four → fifteen, (24) → (15); ¶57: substantial → material.
      assert.deepEqual(tally(after.redlines), {
        ...tally(before.redlines),
        "Kestrium Delete": 3,
        "Kestrium Insert": 3,
      });
      assert.equal(
        after.redlines.length - before.redlines.length,
        revisionCount(entryText(readZip(saved), "word/document.xml"), "Kestrium"),
      );
      assert.deepEqual(
        [...after.comments].sort((a, b) => a.text.localeCompare(b.text)),
        [
          ...before.comments,
          { author: "Kestrium", text: "Our proposed wording." },
          { author: "Kestrium", text: "We can't accept this change." },
          { author: "Kestrium", text: "Not answered yet: we haven't taken a position on this change." },
        ].sort((a, b) => a.text.localeCompare(b.text)),
      );
      assert.deepEqual(after.rejected, before.rejected);
      const answered = new Map(
        Object.entries(answers).map(([id, text]) => [tabsAsSpaces(theirChange(id).after), text]),
      );
      assert.deepEqual(
        after.accepted.map(tabsAsSpaces),
        before.accepted.map((text) => answered.get(tabsAsSpaces(text)) ?? tabsAsSpaces(text)),
      );
      assert.equal(after.accepted.filter((text, index) => text !== before.accepted[index]).length, 2);
    });

    it("makes a clean copy of a file with a moved clause, and refuses to answer its changes in it", async () => {
      await click(browser, "#ch-back");
      await waitForScreen(browser, "home");
      const movedPath = join(folder, MOVED);
      writeFileSync(movedPath, withMovedClause(readFileSync(cleanPath)));
      const moved = parseDocx(movedPath);
      assert.deepEqual(
        moved.changed.map((change) => change.id),
        ["p22", "p24"],
      );
      assert.equal(moved.paragraph_count, clean.size);

      await dropContract(browser, MOVED, readFileSync(movedPath));
      assert.equal(await textOf(browser, "act-redline"), "Go through their changes");
      await browser.execute(() => {
        if (document.getElementById("composer").classList.contains("compact"))
          document.getElementById("toggle-custom-ask").click();
        document.getElementById("ask").value = "Redline this";
        document.getElementById("go-btn").click();
      });
      await waitForScreen(browser, "redline-screen");
      assert.equal(await textOf(browser, "rl-create"), "Create Word redline (3)");
      await click(browser, "#rl-create");
      const savedPath = join(folder, "moved-clause-nda — Kestrium redline.docx");
      await waitForFile(browser, savedPath);
      await browser.waitUntil(() => isShown(browser, "rl-done"));
      assert.equal(
        await textOf(browser, "rl-done-sub"),
        "3 tracked changes with a margin note each, in a clean Word copy (the Word file has a moved clause or a cross-reference that Kestrium can't safely write into). Their tracked changes are accepted in this copy.",
      );
      assert.equal(await textOf(browser, "rl-error"), "");
      await looksRight(browser, "redline-done-clean-copy");
      // The clean copy holds the attachment's paragraphs with the three changes.
      const copy = parseDocx(savedPath);
      const current = textsById(moved);
      assert.deepEqual(
        copy.changed,
        proposed.map((change) => ({ id: change.id, before: current.get(change.id), after: change.text })),
      );
      assert.deepEqual(
        copy.comments.map((comment) => [comment.paragraph, comment.text]),
        proposed.map((change) => [change.id, change.reason]),
      );

      await click(browser, "#rl-back");
      await waitForScreen(browser, "answer-screen");
      assert.equal(await isShown(browser, "their-btn"), true);
      await click(browser, "#their-btn");
      await waitForScreen(browser, "changes-screen");
      await browser.waitUntil(
        async () => (await textOf(browser, "ch-summary")).includes("Kestrium assessed 1 of the 2 changes"),
        { timeoutMsg: "no suggestions" },
      );
      const rows = await articles(browser, "ch-list");
      assert.deepEqual(
        rows.map(({ cite, pressed }) => ({ cite, pressed })),
        [
          { cite: "p22", pressed: "Reject" },
          { cite: "p24", pressed: null },
        ],
      );
      assert.equal(await textOf(browser, "ch-create"), "1 change not decided yet");
      await click(browser, inArticle("ch-list", "p24", '[data-decide="accept"]'));
      assert.equal(await textOf(browser, "ch-create"), "Create my response (1 accepted · 1 rejected)");
      await click(browser, "#ch-create");
      await waitForText(
        browser,
        "ch-error",
        "Couldn't create the response: This file has something Kestrium can't safely write into (a moved clause or a cross-reference that would change). Open it in Word to answer those changes.",
      );
      assert.equal(existsSync(join(folder, "moved-clause-nda — Kestrium response.docx")), false);
      assert.equal(await browser.execute(() => document.getElementById("ch-pack")), null);
      assert.equal(await textOf(browser, "ch-create"), "Create my response (1 accepted · 1 rejected)");
      assert.equal(await browser.execute(() => document.getElementById("ch-create").disabled), false);
      assert.equal(await isInSight(browser, "ch-error"), true, "the error is out of sight");
      await looksRight(browser, "changes-cant-write");
    });
  },
);
