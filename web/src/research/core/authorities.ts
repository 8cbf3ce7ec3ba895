// The table of authorities under an answer: each checked citation with its
// mark, its verdict's word and what to do about it.
import { html, type Markup } from "../../shell/markup";
import type { CitationCheck, Verdict } from "./citation_checks";
import { caseLine, caseLink } from "./opinions";
import { scholarLink } from "./scholar";

interface VerdictLook {
  mark: string;
  word: string;
  help: string;
}

export const VERDICT_LOOKS: Record<Verdict, VerdictLook> = {
  resolved: { mark: "✓", word: "Found", help: "" },
  not_found: {
    mark: "!",
    word: "Not found",
    help: "CourtListener has no case at this citation. Don't rely on it until you've checked it yourself.",
  },
  ambiguous: { mark: "?", word: "More than one match", help: "Check which case is meant." },
  invalid: {
    mark: "!",
    word: "Not recognized",
    help: "The reporter in this citation isn't one CourtListener knows. Check how it's written.",
  },
  throttled: { mark: "–", word: "Not checked", help: "CourtListener asked us to slow down. Try again in a minute." },
};

const SHOWN_MATCHES = 4;

export function summaryLine(checks: readonly CitationCheck[]): string {
  const total = checks.length;
  const open = checks.filter((check) => check.verdict !== "resolved").length;
  if (open === 0) return total === 1 ? "The cited case was found." : `All ${total} cited cases were found.`;
  return `${open} of ${total} ${open === 1 ? "needs" : "need"} a closer look.`;
}

function citationMarkup(check: CitationCheck): Markup {
  const match = check.matches[0];
  if (check.verdict !== "resolved" || !match) return html`<span class="auth-cite">${check.citation}</span>`;
  return caseLink(match.url, "auth-cite", caseLine(match.caseName, match.citation || check.citation));
}

function itemMarkup(check: CitationCheck): Markup {
  const look = VERDICT_LOOKS[check.verdict];
  const matches =
    check.verdict === "ambiguous" && check.matches.length
      ? html`<ul class="auth-matches">${check.matches
          .slice(0, SHOWN_MATCHES)
          .map(
            (match) => html`<li>${caseLink(match.url, "auth-match", caseLine(match.caseName, match.citation))}</li>`,
          )}</ul>`
      : [];
  return html`<li class="auth auth-${check.verdict}"><span class="auth-mark" aria-hidden="true">${look.mark}</span><span class="auth-body"><span class="auth-word">${look.word}</span> ${citationMarkup(check)}${
    look.help ? html`<span class="auth-help">${look.help}</span>` : []
  }${matches}</span></li>`;
}

// `total` is how many citations the check covers; while fewer have a
// verdict, the summary says how far it is rather than judging a part.
export function authoritiesMarkup(checks: readonly CitationCheck[], total = checks.length): Markup {
  if (!checks.length) return html``;
  const summary = total > checks.length ? `Checked ${checks.length} of ${total} so far.` : summaryLine(checks);
  return html`<h3 class="auth-title">Cases cited</h3><p class="auth-summary">${summary}</p><ul class="auth-list">${checks.map(
    itemMarkup,
  )}</ul><p class="fine">Found means the case exists. Open it to confirm it says what the answer claims.</p>`;
}

// Without a connection: each citation as a Google Scholar search.
export function scholarSheetMarkup(citations: readonly string[]): Markup {
  return html`<h2 class="sheet-title" id="sheet-title">Verify cited cases</h2><p class="sheet-sub">Click any citation to read the decision on Google Scholar Case Law.</p><div class="list">${citations.map(
    (citation) =>
      html`<a class="row no-ico" data-open href="${scholarLink(citation) ?? ""}"><span><span class="t">${citation}</span><span class="s">Open on Google Scholar</span></span></a>`,
  )}</div>`;
}
