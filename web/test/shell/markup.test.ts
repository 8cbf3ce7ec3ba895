import { describe, expect, it } from "vitest";
import { Markup, html, trustedMarkup, type MarkupValue } from "../../src/shell/markup";

const IMG = "<img src=x onerror=alert(1)>";

// Values reach the tag from answers and documents, so anything but markup
// made by the tag and its helpers is text, however it poses.
describe("the html tag", () => {
  it.each<[string, unknown, string]>([
    ["text", `<b>"Tom" & 'Jerry'</b>`, "&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;"],
    ["a number", 42, "42"],
    ["markup from the tag", html`<b>${"x"}</b>`, "<b>x</b>"],
    ["trusted markup", trustedMarkup("<i>safe</i>"), "<i>safe</i>"],
    ["a list of markup", [html`<i>a</i>`, html`<i>b</i>`], "<i>a</i><i>b</i>"],
    ["a look-alike with an html property", { html: IMG }, "[object Object]"],
    [
      "a look-alike on the class's prototype",
      Object.setPrototypeOf({ html: IMG }, Markup.prototype),
      "[object Object]",
    ],
    [
      "a look-alike that turns into markup as text",
      { html: IMG, toString: () => IMG },
      "&lt;img src=x onerror=alert(1)&gt;",
    ],
    ["a look-alike inside a list", [html`<i>kept</i>`, { html: IMG }], "<i>kept</i>[object Object]"],
  ])("%s", (_name, value, expected) => {
    expect(html`<p>${value as MarkupValue}</p>`.html).toBe(`<p>${expected}</p>`);
  });

  it("cannot be made outside its module", () => {
    const forge = Markup as unknown as new (builder: symbol, html: string) => Markup;
    expect(() => new forge(Symbol("markup builder"), IMG)).toThrow(TypeError);
  });
});

// A call site's literal parts are worded once and kept; what goes into them
// must still be read afresh, and escaped, on every call.
describe("the html tag called again from one place", () => {
  const card = (value: MarkupValue) => html`<p title="${value}">${value}</p>`;
  const other = (value: MarkupValue) => html`<p title="${value}">${value}</p>`;

  it.each<[string, MarkupValue, string]>([
    ["text", "plain", "plain"],
    ["markup characters", `<b>"x" & 'y'</b>`, "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;"],
    ["markup from the tag", html`<b>${"<i>"}</b>`, "<b>&lt;i&gt;</b>"],
    ["a number", 0, "0"],
    ["an empty list", [], ""],
    ["a nested list of text and markup", ["<", [html`<i>${"&"}</i>`, [">", 7]]], "&lt;<i>&amp;</i>&gt;7"],
    ["the empty string", "", ""],
    ["right-to-left marks and a long word", `\u202e\u200f${"x".repeat(5000)}`, `\u202e\u200f${"x".repeat(5000)}`],
    ["text that looks like the last call's markup", "<b>&lt;i&gt;</b>", "&lt;b&gt;&amp;lt;i&amp;gt;&lt;/b&gt;"],
  ])("%s, after every other shape", (_name, value, expected) => {
    // Every shape through the same call site first, and the other site too.
    for (const warm of ["a", 1, html`<u>b</u>`, [["c"]], IMG]) {
      card(warm);
      other(warm);
    }
    expect(card(value).html).toBe(`<p title="${expected}">${expected}</p>`);
    expect(other(value).html).toBe(card(value).html);
  });

  it("keeps two call sites with the same literal parts apart from different ones", () => {
    const first = (v: string) => html`<a>${v}</a>`;
    const second = (v: string) => html`<b>${v}</b>`;
    expect([first("1").html, second("2").html, first("3").html]).toEqual(["<a>1</a>", "<b>2</b>", "<a>3</a>"]);
  });

  it("treats a hand-made list of parts like a literal's, and reads it afresh each time it is given", () => {
    const parts = Object.assign(["<i>", "</i>"], { raw: ["<i>", "</i>"] }) as unknown as TemplateStringsArray;
    expect(html(parts, "<x>").html).toBe("<i>&lt;x&gt;</i>");
    (parts as unknown as string[])[0] = "<em>";
    expect(html(parts, "y").html).toBe("<em>y</i>");
  });
});
