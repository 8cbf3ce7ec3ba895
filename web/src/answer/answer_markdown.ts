// Answers as safe HTML: Markdown rendered, citations turned into buttons,
// and the result passed through the sanitiser before it is inserted.
import DOMPurify from "dompurify";
import { marked } from "marked";
import { CITATION_TOKEN, citationLabel, plainLabel } from "./citations";
import { escapeHtml } from "../shell/dom";

function withCitationButtons(html: string): string {
  return html.replace(CITATION_TOKEN, (_token, id: string) => {
    return `<button type="button" class="cite" data-cite="${escapeHtml(id)}" aria-label="Show ${escapeHtml(plainLabel(id))}">${escapeHtml(citationLabel(id))}</button>`;
  });
}

// An answer can be steered by the document it answers about, so it must not
// be able to restyle or cover the app: no style sheets or style attributes,
// no ids (they would shadow the app's own elements), and no classes except
// the citation buttons' own (the app's classes include full-window overlays).
const answerPurifier = DOMPurify();
answerPurifier.addHook("uponSanitizeAttribute", (node, data) => {
  if (data.attrName === "class") {
    data.keepAttr = node.nodeName === "BUTTON" && data.attrValue === "cite" && node.hasAttribute("data-cite");
  }
});

function sanitise(html: string): string {
  return answerPurifier.sanitize(html, {
    USE_PROFILES: { html: true },
    ADD_ATTR: ["data-cite"],
    FORBID_TAGS: ["style", "link"],
    FORBID_ATTR: ["style", "id", "name"],
  });
}

export function renderMarkdown(text: string): string {
  return sanitise(withCitationButtons(marked.parse(text, { gfm: true, breaks: false, async: false })));
}

export function renderInlineMarkdown(text: string): string {
  return sanitise(withCitationButtons(marked.parseInline(text, { gfm: true, breaks: false, async: false })));
}
