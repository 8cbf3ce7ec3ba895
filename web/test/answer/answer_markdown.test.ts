// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderInlineMarkdown, renderMarkdown } from "../../src/answer/answer_markdown";
import { citationLabel } from "../../src/answer/citations";

describe("answers as HTML", () => {
  it.each([
    ["p12", "¶12"],
    ["pg2-p3", "p.\u00a02\u00a0¶3"],
    ["d2-p5", "Doc\u00a02 ¶5"],
    ["d3-pg1-p4", "Doc\u00a03 p.\u00a01\u00a0¶4"],
    ["x1", "x1"],
  ])("labels %s as %j", (id, label) => {
    expect(citationLabel(id)).toBe(label);
  });

  it("turns citations into buttons and leaves other brackets alone", () => {
    const html = renderMarkdown("See [p3] and [d2-pg4-p1], not [x1].");
    expect(html).toContain('<button type="button" class="cite" data-cite="p3" aria-label="Show ¶3">¶3</button>');
    const holder = document.createElement("div");
    holder.innerHTML = html;
    const buttons = [...holder.querySelectorAll("button.cite")].map((b) => [
      b.getAttribute("data-cite"),
      b.getAttribute("aria-label"),
      b.textContent,
    ]);
    expect(buttons).toEqual([
      ["p3", "Show ¶3", "¶3"],
      ["d2-pg4-p1", "Show Doc 2 p. 4 ¶1", "Doc\u00a02 p.\u00a04\u00a0¶1"],
    ]);
    expect(holder.textContent).toContain("not [x1].");
  });

  it("keeps markup the sanitiser allows and drops the rest", () => {
    const html = renderMarkdown('**Bold** <img src=x onerror="alert(1)"><script>alert(2)</script>\n\n- one\n- two');
    expect(html).toContain("<strong>Bold</strong>");
    expect(html).toContain("<li>one</li>");
    expect(html).not.toMatch(/onerror|<script/);
    expect(renderInlineMarkdown("a *b* [p1]")).toBe(
      'a <em>b</em> <button type="button" class="cite" data-cite="p1" aria-label="Show ¶1">¶1</button>',
    );
  });

  // Hostile markup is tabled in hostile_answers.test.ts; this is what an
  // ordinary answer keeps.
  it.each([
    ["a table's alignment", "| a | b |\n|:--|--:|\n| 1 | 2 |", ['<th align="left">a</th>', '<td align="right">2</td>']],
    [
      "a task list's boxes, which cannot be ticked",
      "- [ ] open\n- [x] done",
      ['<input disabled="" type="checkbox"> open', '<input checked="" disabled="" type="checkbox"> done'],
    ],
    ["a list's first number", "3. three\n4. four", ['<ol start="3">']],
    ["code without its language class", "```js\nx < 1\n```", ["<pre><code>x &lt; 1\n</code></pre>"]],
    [
      "quotes, struck text, breaks and rules",
      "> q\n\n~~old~~ a  \nb\n\n---",
      ["<blockquote>", "<del>old</del>", "a<br>b", "<hr>"],
    ],
    [
      "a link, marked for the outside opener",
      '[terms](https://example.com/t "Terms")',
      ['<a href="https://example.com/t" title="Terms" data-open="">terms</a>'],
    ],
    [
      "a mail address as a mail link",
      "Ask counsel@example.com.",
      ['<a href="mailto:counsel@example.com" data-open="">counsel@example.com</a>'],
    ],
    ["a picture as its description only", "![Signature page](http://127.0.0.1:9/x.png)", ["<p>Signature page</p>"]],
    ["a citation in a link's text as text", "[see [p3]](https://example.com/)", ['data-open="">see [p3]</a>']],
  ])("keeps %s", (_name, markdown, expected) => {
    const html = renderMarkdown(markdown);
    for (const part of expected) expect(html).toContain(part);
  });
});
