// The case-law screen: words searched on CourtListener through the relay
// when the account is connected, or opened on Google Scholar otherwise.
import { byId, fieldValue, setShown, setText } from "../../shell/dom";
import { errorText } from "../../shell/errors";
import { openExternal } from "../../shell/links";
import { holdsAccountData } from "../../shell/held_data";
import { html } from "../../shell/markup";
import { showScreen } from "../../shell/screens";
import { openView, takeTicket } from "../../shell/work_ticket";
import {
  courtListenerOrigin,
  guardedRequest,
  isConnected,
  KeyRefused,
  keyRefused,
  NeedsConnection,
  searchAddress,
} from "../core/courtlistener";
import { opinionsMarkup, parseOpinions, resultsText, type Opinion } from "../core/opinions";
import { scholarLink } from "../core/scholar";
import { openConnectSheet, wireConnectSheet } from "./connect_sheet";

const VIEW = "research-screen";
// Each search is a new opening of this view: a newer search, or the words
// changed and searched again, leaves an older answer nowhere to land.
const SEARCH = "research-search";

export type ResearchBack = "home" | "account" | "answer-screen";

export interface ResearchWiring {
  // Shows the screen the research screen was opened from.
  back(target: ResearchBack): void;
  // Hands the results to home as a pasted text with this name.
  askAbout(name: string, text: string): void;
}

let wiring: ResearchWiring | null = null;
let backTo: ResearchBack = "home";
let last: { words: string; opinions: Opinion[] } = { words: "", opinions: [] };

// The last search stays on the screen between openings, so the user can go
// back and forth; its words and results are the account's (a client's name,
// a party's), and go with the account's time here.
function forgetSearch(): void {
  openView(VIEW);
  openView(SEARCH);
  last = { words: "", opinions: [] };
  backTo = "home";
  const field = byId<HTMLInputElement>("cl-q");
  if (field) field.value = "";
  setResults("");
  setText("cl-count", "");
  setText("cl-search-error", "");
  setShown("cl-below", false);
  const button = byId<HTMLButtonElement>("cl-search");
  if (button) button.disabled = false;
}
holdsAccountData({
  name: "the case-law search",
  owner: "research/screen/research_screen.ts",
  heldFor: "account",
  forget: forgetSearch,
});

function showConnection(connected: boolean): void {
  setShown("cl-intro", !connected);
  setShown("cl-intro-connect", false);
  // The desktop wording makes these "this computer" and "Click".
  setText(
    "cl-fine",
    connected
      ? "Searches go from this iPhone straight to CourtListener with your account, not through Kestrium. Tap a case to read it."
      : "Searches open directly in your browser on Google Scholar, not through Kestrium.",
  );
}

async function openScholar(words: string): Promise<void> {
  const link = scholarLink(words);
  if (link) await openExternal(link).catch(() => {});
}

function setResults(markup: string): void {
  const list = byId("cl-results");
  if (list) list.innerHTML = markup;
}

export async function search(): Promise<void> {
  const words = fieldValue("cl-q").trim();
  setText("cl-search-error", "");
  if (!words) {
    setText("cl-search-error", "Type a doctrine, a phrase or a party's name.");
    return;
  }
  const screen = takeTicket(VIEW);
  openView(SEARCH);
  const newest = takeTicket(SEARCH);
  const shown = { isCurrent: () => screen.isCurrent() && newest.isCurrent() };
  // After CourtListener refused the key the user meant to search it: the
  // guarded request below leads to the connect sheet.
  if (!(await isConnected()) && !keyRefused()) {
    if (!shown.isCurrent()) return;
    last = { words, opinions: [] };
    await openScholar(words);
    setText("cl-count", `Opened Google Scholar case law for “${words}” in your browser.`);
    return;
  }
  const button = byId<HTMLButtonElement>("cl-search");
  if (button) button.disabled = true;
  setResults(
    html`<li class="working"><span class="spinner"></span><span class="status">Searching CourtListener…</span></li>`
      .html,
  );
  setShown("cl-below", false);
  setText("cl-count", "");
  try {
    const base = await courtListenerOrigin();
    const response = await guardedRequest("courtlistener_get", { url: searchAddress(base, words) });
    if (!shown.isCurrent()) return;
    const opinions = parseOpinions(response.body, base);
    last = { words, opinions };
    setResults(
      opinions.length
        ? opinionsMarkup(opinions).html
        : html`<li class="empty">No decisions matched “${words}”. Try fewer words, or the name of a party.</li>`.html,
    );
    setShown("cl-below", true);
    setShown("cl-ask", opinions.length > 0);
    setText(
      "cl-count",
      opinions.length
        ? `${opinions.length} ${opinions.length === 1 ? "decision" : "decisions"}, most relevant first`
        : "",
    );
  } catch (error) {
    if (!shown.isCurrent()) return;
    setResults("");
    if (error instanceof KeyRefused) {
      openConnectSheet(false, { followUp: () => void search(), error: error.message });
    } else if (error instanceof NeedsConnection) {
      openConnectSheet(false, { followUp: () => void search() });
    } else {
      setText("cl-search-error", errorText(error));
    }
  } finally {
    if (button && shown.isCurrent()) button.disabled = false;
  }
}

export async function openResearchScreen(from: ResearchBack, words = ""): Promise<void> {
  openView(VIEW);
  backTo = from;
  // A search still out from an earlier opening will not land or finish here.
  const button = byId<HTMLButtonElement>("cl-search");
  if (button) button.disabled = false;
  if (byId("cl-results")?.querySelector(".working")) setResults("");
  const field = byId<HTMLInputElement>("cl-q");
  if (field && words) field.value = words;
  const shown = takeTicket(VIEW);
  const connected = await isConnected();
  if (!shown.isCurrent()) return;
  showConnection(connected);
  showScreen("research-screen");
  if (words.trim()) await search();
}

function askAboutResults(): void {
  const { words, opinions } = last;
  if (!opinions.length) return;
  wiring?.askAbout(`Case law: ${words}`, resultsText(words, opinions));
}

function scholarForSameWords(): void {
  const words = fieldValue("cl-q").trim() || last.words;
  setText("cl-search-error", "");
  if (!words) {
    setText("cl-search-error", "Type what to search for first.");
    return;
  }
  void openScholar(words);
}

export function wireResearchScreen(given: ResearchWiring): void {
  wiring = given;
  wireConnectSheet(showConnection);
  byId("cl-form")?.addEventListener("submit", (event) => {
    event.preventDefault();
    void search();
  });
  byId("cl-back")?.addEventListener("click", () => wiring?.back(backTo));
  byId("cl-intro-connect")?.addEventListener("click", () => openConnectSheet(false));
  byId("cl-ask")?.addEventListener("click", askAboutResults);
  byId("cl-scholar")?.addEventListener("click", scholarForSameWords);
}
