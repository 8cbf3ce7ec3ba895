// Runs inside the page: the redline and changes screens opened on a long
// contract with 300 changes, the document beside them drawn with every
// change, and a toggle, a click on a card, a click in the document and a
// next-change step timed by the page's own clock until the frame after them
// is painted.
import type { ChangedParagraph } from "../src/document/attachment";
import type { ProposedChange } from "../src/matters/threads";
import { openChangesScreen, wireChangesScreen } from "../src/redline/screen/changes_screen";
import { openRedlineScreen, wireRedlineScreen } from "../src/redline/screen/redline_screen";

const CHANGES = 300;
const clause =
  "The Supplier shall indemnify, defend and hold harmless the Customer and its Affiliates from and against any and all Losses arising out of or relating to any breach of this Agreement by the Supplier, within thirty (30) days of written notice.";

function median(values: number[]): number {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] as number;
}

// Until the frame after the work is on screen: style, layout and paint too.
const painted = () => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0)));

// The script's own time, and the time until the frame after it is painted.
export interface Timing {
  script: number;
  painted: number;
}

async function timed(rounds: number, work: (round: number) => void): Promise<Timing> {
  const script: number[] = [];
  const frames: number[] = [];
  for (let round = 0; round < rounds; round++) {
    await painted();
    const started = performance.now();
    work(round);
    script.push(performance.now() - started);
    await painted();
    frames.push(performance.now() - started);
  }
  return { script: median(script), painted: median(frames) };
}

// 600 paragraphs, every other one changed: a few words in each.
const paragraphs = Array.from({ length: 2 * CHANGES }, (_, i) => ({
  id: `p${i + 1}`,
  text: `${Math.floor(i / 10) + 1}.${(i % 10) + 1} ${clause}`,
}));
const rewritten = (text: string, k: number) =>
  text.replace("thirty (30)", `${k % 2 ? "sixty (60)" : "fifteen (15)"}`).replace("any and all", "all");

function redlineChanges(): ProposedChange[] {
  return paragraphs
    .filter((_, i) => i % 2 === 0)
    .map((paragraph, k) => {
      const text = rewritten(paragraph.text, k);
      return { id: paragraph.id, text, reason: "Aligns the notice period.", keep: true, proposed: text };
    });
}

function theirChanges(): ChangedParagraph[] {
  return paragraphs
    .filter((_, i) => i % 2 === 0)
    .map((paragraph, k) => ({ id: paragraph.id, before: paragraph.text, after: rewritten(paragraph.text, k) }));
}

function el(selector: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(selector);
  if (!found) throw new Error(`nothing matches ${selector}`);
  return found;
}
// Cards and paragraphs spread over the document, so each round draws anew.
const spread = (round: number) => (round * 37 + 11) % CHANGES;

// Whether a next step leaves both its card and its paragraph in sight once
// the scrolling has settled.
async function inSightAfterNext(prefix: "rl" | "ch"): Promise<string> {
  const shown = (element: Element | null, scroller: Element | null) => {
    if (!element || !scroller) return false;
    const box = element.getBoundingClientRect();
    const view = scroller.getBoundingClientRect();
    return box.top >= view.top - 1 && box.top < view.bottom;
  };
  const results: string[] = [];
  for (let round = 0; round < 3; round++) {
    el(`#${prefix}-next`).click();
    await new Promise((done) => setTimeout(done, 1200));
    const card = document.querySelector(`#${prefix}-list article.current`);
    const paragraph = document.querySelector(`#${prefix}-doc-pane .doc-p.cited`);
    results.push(
      `${shown(card, card?.closest(".counsel") ?? null) ? "card" : "NO card"}+${shown(paragraph, document.getElementById(`${prefix}-doc-pane`)) ? "paragraph" : "NO paragraph"}`,
    );
  }
  return `${prefix}: ${results.join(", ")}`;
}

export interface Figures {
  changes: number;
  paragraphs: number;
  redline: Record<string, Timing>;
  changesScreen: Record<string, Timing>;
  sights: string[];
}

export async function run(): Promise<Figures> {
  wireRedlineScreen();
  wireChangesScreen();
  const back = () => {};
  const redline: Record<string, Timing> = {};
  // A frame with nothing to do: what the window's painting costs by itself.
  redline.idle = await timed(9, () => {});
  redline.open = await timed(3, () =>
    openRedlineScreen({
      name: "Bench Master Services Agreement",
      paragraphs,
      changes: redlineChanges(),
      leftAlone: [],
      original: { b64: null, word: false, theirChanges: 0, theirComments: 0 },
      client: null,
      context: "",
      back,
    }),
  );
  redline.toggle = await timed(9, (round) => el(`#rl-list [data-card="${spread(round)}"] [role="switch"]`).click());
  redline.cardClick = await timed(9, (round) => el(`#rl-list [data-card="${spread(round)}"] .cite`).click());
  redline.paneClick = await timed(9, (round) => el(`#rl-doc-pane-p-p${2 * spread(round) + 1} .pane-jump`).click());
  redline.next = await timed(9, () => el("#rl-next").click());
  const sights = [await inSightAfterNext("rl")];

  const changesScreen: Record<string, Timing> = {};
  changesScreen.open = await timed(3, () =>
    openChangesScreen({
      name: "Bench Master Services Agreement",
      paragraphs,
      changed: theirChanges(),
      comments: [],
      authors: ["Opposing Counsel"],
      originalB64: null,
      client: null,
      context: "",
      back,
    }),
  );
  changesScreen.answer = await timed(9, (round) =>
    el(`#ch-list [data-card="${spread(round)}"] [data-decide="${round % 2 ? "accept" : "reject"}"]`).click(),
  );
  changesScreen.cardClick = await timed(9, (round) => el(`#ch-list [data-card="${spread(round)}"] .cite`).click());
  changesScreen.paneClick = await timed(9, (round) =>
    el(`#ch-doc-pane-p-p${2 * spread(round) + 1} .pane-jump`).click(),
  );
  changesScreen.next = await timed(9, () => el("#ch-next").click());
  sights.push(await inSightAfterNext("ch"));
  return { changes: CHANGES, paragraphs: paragraphs.length, redline, changesScreen, sights };
}
