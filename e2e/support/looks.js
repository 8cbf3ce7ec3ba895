// Checks what a user sees, not just what the DOM holds: the style sheet
// really applies, the design's colours and shapes come through, the screen
// passes the accessibility rules that matter, the app speaks desktop wording,
// and a screenshot of it is kept for reviewers.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";

const root = resolve(import.meta.dirname, "../..");
export const screensFolder = join(root, "build/screens");
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Design tokens as the engine computes them.
const TOKENS = {
  ground: "rgb(243, 239, 230)",
  ink: "rgb(20, 53, 57)",
  brass: "rgb(179, 151, 88)",
  tint: "rgb(232, 239, 239)",
};

// Regions that show the user's documents and the counsel's answers: their
// words are never the app's, so the wording check leaves them alone.
const NOT_APP_TEXT = [
  "#doc-pane",
  "#thread .answer",
  "#thread .ask",
  ".para-text",
  "#att-name",
  "#sheet-body .sheet-sub",
  "#top-title",
  "#recent-list .t",
  "#recent-list .s",
  // The connected folder's name and its files' names, as they are on disk.
  "#project-name",
  "#project-files .t",
  "#extras",
  // The redline and changes screens: the document, its changes, their notes and the counsel's reasons.
  "#rl-doc-pane",
  "#ch-doc-pane",
  "#rl-title",
  "#ch-title",
  ".changes .diff",
  ".changes .why",
  ".changes .chg-edit",
  ".their-note",
  "#rl-left .row2 > span",
  // Case law: decisions and citations as CourtListener and the answer give them.
  "#cl-results",
  "#cl-count",
  "#authorities .auth-cite",
  "#authorities .auth-matches",
  // The playbooks screen: the user's documents, playbook names and positions.
  "#pb-sources",
  "#pb-list .t",
  "#pb-preview",
];
const PHONE_WORDS = /\b(iPhone|phone|Face ID|tap)\b/i;

// Accessibility findings we accept, each with its reason.
const ACCEPTED = {};

export async function styleFacts(browser) {
  return browser.execute(() => {
    const sheets = [...document.styleSheets].map((sheet) => {
      try {
        return { href: sheet.href ?? "inline", rules: sheet.cssRules.length };
      } catch {
        return { href: sheet.href ?? "inline", rules: -1 };
      }
    });
    const style = (element) => (element ? getComputedStyle(element) : null);
    const primary = style(document.querySelector("button.primary"));
    return {
      sheets,
      body: getComputedStyle(document.body).backgroundColor,
      bodyColor: getComputedStyle(document.body).color,
      primaryBackground: primary?.backgroundColor ?? null,
      primaryRadius: primary?.borderTopLeftRadius ?? null,
      chip: style(document.getElementById("attachment"))?.backgroundColor ?? null,
    };
  });
}

async function assertStyled(browser, name) {
  const facts = await styleFacts(browser);
  assert.ok(facts.sheets.length > 0, `${name}: the page has no style sheet`);
  for (const sheet of facts.sheets) assert.ok(sheet.rules > 0, `${name}: style sheet ${sheet.href} has no rules`);
  assert.equal(facts.body, TOKENS.ground, `${name}: body background`);
  assert.equal(facts.bodyColor, TOKENS.ink, `${name}: body text colour`);
  assert.equal(facts.primaryBackground, TOKENS.brass, `${name}: primary button colour`);
  assert.equal(facts.primaryRadius, "28px", `${name}: primary button radius`);
  assert.equal(facts.chip, TOKENS.tint, `${name}: chip background`);
}

async function assertAccessible(browser, name) {
  await browser.execute(axeSource + "\n;return true;");
  const violations = await browser.executeAsync((done) => {
    window.axe
      .run(document, { resultTypes: ["violations"] })
      .then((results) =>
        done(
          results.violations
            .filter((v) => v.impact === "serious" || v.impact === "critical")
            .map((v) => ({
              id: v.id,
              impact: v.impact,
              targets: v.nodes.map((n) => n.target.join(" ")),
              summary: v.nodes[0]?.failureSummary ?? "",
            })),
        ),
      )
      .catch((error) => done([{ id: "axe-error", impact: "critical", targets: [], summary: String(error) }]));
  });
  const unexpected = violations.filter((v) => !ACCEPTED[v.id]);
  assert.deepEqual(unexpected, [], `${name}: accessibility violations`);
}

async function assertDesktopWording(browser, name) {
  const phrases = await browser.execute((excluded) => {
    const hits = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const element = node.parentElement;
      if (!element || !node.nodeValue.trim()) continue;
      if (excluded.some((selector) => element.closest(selector))) continue;
      // Only what is on the screen: rendered and not hidden.
      if (!element.getClientRects().length || getComputedStyle(element).visibility === "hidden") continue;
      hits.push(node.nodeValue.trim());
    }
    for (const element of document.querySelectorAll("[aria-label], [placeholder], [title]")) {
      if (!element.getClientRects().length || excluded.some((selector) => element.closest(selector))) continue;
      for (const attribute of ["aria-label", "placeholder", "title"]) {
        const value = element.getAttribute(attribute);
        if (value) hits.push(value);
      }
    }
    return hits;
  }, NOT_APP_TEXT);
  const phoneTexts = phrases.filter((text) => PHONE_WORDS.test(text));
  assert.deepEqual(phoneTexts, [], `${name}: phone wording on the desktop`);
}

// Every row tile on the screen is the design's 36px square with its drawing
// in the middle: an empty or misshapen tile reads as a broken image.
async function assertTilesDrawn(browser, name) {
  const faults = await browser.execute(() =>
    [...document.querySelectorAll(".ico")]
      .filter((tile) => tile.getClientRects().length && getComputedStyle(tile).visibility !== "hidden")
      .map((tile) => {
        const row =
          tile.closest(".row")?.querySelector(".t")?.textContent?.trim() || tile.closest(".row")?.id || "a row";
        const drawing = tile.querySelector("svg");
        const box = drawing?.getBoundingClientRect();
        if (!drawing || !drawing.childElementCount || !box?.width || !box?.height) return `${row}: no icon`;
        const frame = tile.getBoundingClientRect();
        if (Math.round(frame.width) !== 36 || Math.round(frame.height) !== 36)
          return `${row}: tile is ${frame.width}×${frame.height}`;
        const off = Math.max(
          Math.abs(box.left + box.width / 2 - (frame.left + frame.width / 2)),
          Math.abs(box.top + box.height / 2 - (frame.top + frame.height / 2)),
        );
        return off > 1 ? `${row}: icon off centre by ${off}px` : null;
      })
      .filter((fault) => fault !== null),
  );
  assert.deepEqual(faults, [], `${name}: row tiles`);
}

// Runs every check on the screen as it is now and keeps its picture as
// build/screens/<name>.png.
export async function looksRight(browser, name) {
  mkdirSync(screensFolder, { recursive: true });
  // A screen just shown is painted a few frames later.
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400))));
  await browser.saveScreenshot(join(screensFolder, `${name}.png`));
  await assertStyled(browser, name);
  await assertTilesDrawn(browser, name);
  await assertDesktopWording(browser, name);
  await assertAccessible(browser, name);
}
