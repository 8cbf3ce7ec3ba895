// Answers as safe HTML: Markdown rendered, citations turned into buttons,
// and the result passed through the sanitiser before it is inserted.
import DOMPurify from "dompurify";
import { marked } from "marked";
import { CITATION_TOKEN, citationLabel, plainLabel } from "./citations";
import { escapeHtml } from "./dom";

function withCitationButtons(html: string): string {
  return html.replace(CITATION_TOKEN, (_token, id: string) => {
    return `<button type="button" class="cite" data-cite="${escapeHtml(id)}" aria-label="Show ${escapeHtml(plainLabel(id))}">${escapeHtml(citationLabel(id))}</button>`;
  });
}

function sanitise(html: string): string {
  return DOMPurify.sanitize(html, { USE_PROFILES: { html: true }, ADD_ATTR: ["data-cite"] });
}

export function renderMarkdown(text: string): string {
  return sanitise(withCitationButtons(marked.parse(text, { gfm: true, breaks: false, async: false })));
}

export function renderInlineMarkdown(text: string): string {
  return sanitise(withCitationButtons(marked.parseInline(text, { gfm: true, breaks: false, async: false })));
}
