// Answers as safe HTML: Markdown rendered, the result passed through an
// allow-list sanitiser, then citations turned into buttons.
import DOMPurify from "dompurify";
import { Marked } from "marked";
import { textParagraphs } from "./answer_blocks";
import {
  citationLabel,
  citationsIn,
  fullLabel,
  NO_NAMES,
  plainLabel,
  withoutEchoedRefs,
  type ParagraphNames,
} from "./citations";
import { escapeHtml } from "../shell/dom";

const answerMarked = new Marked({
  gfm: true,
  breaks: false,
  renderer: {
    // A picture would be fetched from wherever the answer points, telling
    // that address the answer was read. Its description stands in for it, as
    // in the exported files.
    image({ text }) {
      return escapeHtml(text);
    },
  },
});

// An answer can be steered by the document it answers about, so it keeps only
// what Markdown itself writes, each tag with the attributes it needs. Nothing
// else may reach the page: classes and styles restyle or cover the app; ids,
// names, `for`, `form`, `popovertarget` and the like address the app's own
// elements, so a click in the answer would press its buttons; data-*
// attributes are what the thread's click handler acts on; pictures, media
// and frames load from other addresses; forms and fields can pose as the
// app's own sign-in.
const ANSWER_MARKUP: Readonly<Record<string, readonly string[]>> = {
  p: [],
  br: [],
  hr: [],
  h1: [],
  h2: [],
  h3: [],
  h4: [],
  h5: [],
  h6: [],
  strong: [],
  em: [],
  del: [],
  code: [],
  pre: [],
  blockquote: [],
  ul: [],
  ol: ["start"],
  li: [],
  table: [],
  thead: [],
  tbody: [],
  tr: [],
  th: ["align"],
  td: ["align"],
  a: ["href", "title"],
  // A task list's box, which the reader cannot tick.
  input: ["type", "checked", "disabled"],
};

// The only addresses an answer may link to, each opened outside the window.
// Relative addresses would load inside it, in place of the app.
export function answerLinkAddress(href: string): string | null {
  try {
    const url = new URL(href);
    return ["https:", "http:", "mailto:"].includes(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

const VALUE_RULES: Readonly<Record<string, (value: string) => boolean>> = {
  href: (value) => answerLinkAddress(value) !== null,
  start: (value) => /^\d{1,9}$/.test(value),
  align: (value) => /^(?:left|center|right)$/.test(value),
  type: (value) => value === "checkbox",
};

const answerPurifier = DOMPurify();
answerPurifier.addHook("uponSanitizeAttribute", (node, data) => {
  const allowed = ANSWER_MARKUP[node.nodeName.toLowerCase()] ?? [];
  const rule = VALUE_RULES[data.attrName];
  data.keepAttr = allowed.includes(data.attrName) && (!rule || rule(data.attrValue));
  if (data.keepAttr && data.attrName === "href") data.attrValue = answerLinkAddress(data.attrValue) ?? "";
});

const PURIFY_SETTINGS = {
  ALLOWED_TAGS: Object.keys(ANSWER_MARKUP),
  ALLOWED_ATTR: [...new Set(Object.values(ANSWER_MARKUP).flat())],
  // Attributes that are no addresses are checked by VALUE_RULES above.
  ADD_URI_SAFE_ATTR: ["start", "align", "type", "checked", "disabled"],
  ALLOWED_URI_REGEXP: /^(?:https?|mailto):/i,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  RETURN_DOM_FRAGMENT: true as const,
};

// A clause-numbered citation reads "8.1(a)" in the text; its ¶ is in the
// sheet it opens and in what a screen reader says ("Show 8.1(a) · ¶45").
function citationButton(owner: Document, id: string, names: ParagraphNames): HTMLButtonElement {
  const button = owner.createElement("button");
  button.setAttribute("type", "button");
  button.setAttribute("class", "cite");
  button.setAttribute("data-cite", id);
  const full = fullLabel(id, names);
  button.setAttribute("aria-label", `Show ${full}`);
  button.textContent = citationLabel(id, names);
  return button;
}

// Citations become buttons in the text only, never inside a link (a button
// there would both open the paragraph and follow the link) and never from
// the answer's own markup, so the only buttons in an answer are these.
function addCitationButtons(root: DocumentFragment, owner: Document, names: ParagraphNames): void {
  const walker = owner.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.parentElement?.closest("a")) texts.push(node as Text);
  }
  for (const text of texts) {
    const pieces: (string | Node)[] = [];
    let done = 0;
    for (const found of citationsIn(text.data)) {
      pieces.push(text.data.slice(done, found.index));
      found.ids.forEach((id, i) => {
        if (i > 0) pieces.push(found.range ? "–" : ", ");
        pieces.push(citationButton(owner, id, names));
      });
      done = found.index + found.length;
    }
    if (!pieces.length) continue;
    pieces.push(text.data.slice(done));
    text.replaceWith(...pieces);
  }
}

function sanitise(html: string, names: ParagraphNames): string {
  const root = answerPurifier.sanitize(html, PURIFY_SETTINGS);
  // Only XHTML can fail to parse; what reaches here is HTML.
  if (!root) return "";
  const owner = root.ownerDocument;
  for (const input of root.querySelectorAll("input")) {
    if (input.getAttribute("type") === "checkbox") input.setAttribute("disabled", "");
    else input.remove();
  }
  // Every link goes through the app's external opener (the shell's data-open
  // handler), so none is ever followed inside the window.
  for (const link of root.querySelectorAll("a[href]")) link.setAttribute("data-open", "");
  addCitationButtons(root, owner, names);
  const holder = owner.createElement("div");
  holder.append(root);
  return holder.innerHTML;
}

// An answer nested past the Markdown reader's stack (lists or quotes a
// thousand deep) is shown as its text, so it can still be read, and the
// thread holding it still opens.
function asText(text: string): string {
  return textParagraphs(text)
    .map((paragraph) => `<p>${paragraph.split("\n").map(escapeHtml).join("<br>")}</p>`)
    .join("");
}

function rendered(
  text: string,
  parse: (text: string) => string,
  orElse: (text: string) => string,
  names: ParagraphNames,
): string {
  let html: string;
  const own = withoutEchoedRefs(text, names);
  try {
    html = parse(own);
  } catch {
    html = orElse(own);
  }
  return sanitise(html, names);
}

// `names`: the clause references citations read as.
export function renderMarkdown(text: string, names: ParagraphNames = NO_NAMES): string {
  return rendered(text, (markdown) => answerMarked.parse(markdown, { async: false }), asText, names);
}

export function renderInlineMarkdown(text: string, names: ParagraphNames = NO_NAMES): string {
  return rendered(text, (markdown) => answerMarked.parseInline(markdown, { async: false }), escapeHtml, names);
}
