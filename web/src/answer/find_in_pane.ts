// Find in the document beside the answer (Ctrl+F): the web view has no find
// bar of its own, and a lawyer looks for a defined term or a clause before
// trusting what the counsel says about it. Matches are painted with the
// page's highlight registry where the engine has one, so the document's own
// markup is never rewritten; the paragraph holding the current match is
// always marked and scrolled to.
import { byId, scrollIntoSight } from "../shell/dom";
import { holdsAccountData } from "../shell/held_data";
import { html } from "../shell/markup";

const PANES: Readonly<Record<string, string>> = {
  "answer-screen": "doc-pane",
  "redline-screen": "rl-doc-pane",
  "changes-screen": "ch-doc-pane",
};

export interface Match {
  node: Text;
  start: number;
  end: number;
}

// Every case-insensitive occurrence of `query` in the paragraphs' text, in
// reading order. Found within one text node: the pane writes each
// paragraph's text as one node (or one per inline mark), so a word is never
// split across them.
export function findMatches(body: ParentNode, query: string): Match[] {
  const needle = query.trim().toLocaleLowerCase();
  if (!needle) return [];
  const matches: Match[] = [];
  for (const text of body.querySelectorAll(".doc-p .t")) {
    const walker = document.createTreeWalker(text, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
      const haystack = (node.data ?? "").toLocaleLowerCase();
      for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) {
        matches.push({ node, start: at, end: at + needle.length });
      }
    }
  }
  return matches;
}

interface HighlightRegistry {
  set(name: string, highlight: unknown): void;
  delete(name: string): void;
}

function highlights(): { registry: HighlightRegistry; make: (ranges: Range[]) => unknown } | null {
  const registry = (globalThis as { CSS?: { highlights?: HighlightRegistry } }).CSS?.highlights;
  const Highlight = (globalThis as { Highlight?: new (...ranges: Range[]) => unknown }).Highlight;
  return registry && Highlight ? { registry, make: (ranges) => new Highlight(...ranges) } : null;
}

function rangeOf(match: Match): Range {
  const range = document.createRange();
  range.setStart(match.node, match.start);
  range.setEnd(match.node, match.end);
  return range;
}

let open: { pane: HTMLElement; matches: Match[]; at: number } | null = null;

function paint(): void {
  const paint = highlights();
  if (!open) return;
  const { pane, matches, at } = open;
  for (const found of pane.querySelectorAll(".doc-p.found")) found.classList.remove("found");
  const count = pane.querySelector(".find-count");
  const query = pane.querySelector<HTMLInputElement>(".find-bar input")?.value.trim() ?? "";
  if (count) count.textContent = !query ? "" : matches.length ? `${at + 1} of ${matches.length}` : "No matches";
  if (paint) {
    paint.registry.set("find-hit", paint.make(matches.map(rangeOf)));
    paint.registry.set("find-current", paint.make(matches[at] ? [rangeOf(matches[at])] : []));
  }
  const paragraph = matches[at]?.node.parentElement?.closest(".doc-p");
  if (paragraph) {
    paragraph.classList.add("found");
    scrollIntoSight(paragraph, "center");
  }
}

function step(by: number): void {
  if (!open || !open.matches.length) return;
  open.at = (open.at + by + open.matches.length) % open.matches.length;
  paint();
}

export function closeFindBar(): void {
  if (!open) return;
  const { pane } = open;
  open = null;
  // Focus goes back to the document only from the bar itself; an account's
  // end or a new render closes the bar without moving the user's focus.
  const hadFocus = pane.querySelector(".find-bar")?.contains(document.activeElement) ?? false;
  pane.querySelector(".find-bar")?.remove();
  for (const found of pane.querySelectorAll(".doc-p.found")) found.classList.remove("found");
  const paint = highlights();
  paint?.registry.delete("find-hit");
  paint?.registry.delete("find-current");
  if (hadFocus) pane.focus({ preventScroll: true });
}

// What was searched for, and where it was found, are the account's words.
holdsAccountData({
  name: "a search in the document pane",
  owner: "answer/find_in_pane.ts",
  heldFor: "account",
  forget: closeFindBar,
});

// Opens (or focuses) the find bar in the screen's document pane; false when
// the screen shows no document beside it.
export function openFindBar(screen: string): boolean {
  const paneId = PANES[screen];
  const pane = paneId ? byId(paneId) : null;
  if (!pane || pane.hidden || getComputedStyle(pane).display === "none") return false;
  let bar = pane.querySelector<HTMLElement>(".find-bar");
  if (!bar || open?.pane !== pane) {
    closeFindBar();
    pane.insertAdjacentHTML(
      "afterbegin",
      html`<div class="find-bar" role="search">
        <input type="search" aria-label="Find in the document" placeholder="Find in the document" autocomplete="off" spellcheck="false" />
        <span class="find-count fine" role="status" aria-live="polite"></span>
        <button class="navbtn" type="button" data-find="-1" aria-label="Previous match">↑</button>
        <button class="navbtn" type="button" data-find="1" aria-label="Next match">↓</button>
        <button class="navbtn" type="button" data-find-close data-escape aria-label="Close find">✕</button>
      </div>`.html,
    );
    bar = pane.querySelector<HTMLElement>(".find-bar")!;
    open = { pane, matches: [], at: 0 };
    const input = bar.querySelector("input")!;
    input.addEventListener("input", () => {
      if (!open) return;
      open.matches = findMatches(pane, input.value);
      open.at = 0;
      paint();
    });
    input.addEventListener("keydown", (event) => {
      if (event.key !== "Enter" || event.isComposing) return;
      event.preventDefault();
      step(event.shiftKey ? -1 : 1);
    });
    bar.addEventListener("click", (event) => {
      const button = (event.target as Element).closest("button");
      if (!button) return;
      if (button.hasAttribute("data-find-close")) closeFindBar();
      else step(Number(button.getAttribute("data-find")));
    });
  }
  const input = bar.querySelector("input");
  input?.focus();
  input?.select();
  return true;
}
