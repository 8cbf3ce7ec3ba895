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
