// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { blockList, plainText } from "../../src/answer/answer_blocks";
import { renderInlineMarkdown, renderMarkdown } from "../../src/answer/answer_markdown";
import { citationLabel, citationsIn } from "../../src/answer/citations";
import { showCitationIn } from "../../src/answer/thread_view";
import { paragraphIdOf } from "../../src/shell/paragraph_ids";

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

  // What the lawyer sees for each way a model writes a citation: the
  // buttons' ids and what is left as text around them.
  it.each([
    ["[p12, p14]", ["p12", "p14"], "¶12, ¶14"],
    ["[p12–p14]", ["p12", "p14"], "¶12–¶14"],
    ["[p12-14]", ["p12", "p14"], "¶12–¶14"],
    ["[P12]", ["p12"], "¶12"],
    ["(p12)", ["p12"], "¶12"],
    ["¶12", ["p12"], "¶12"],
    ["[para 12]", ["p12"], "¶12"],
    ["[paragraph 12 and p14]", ["p12", "p14"], "¶12, ¶14"],
    ["[PG2-P3]", ["pg2-p3"], "p.\u00a02\u00a0¶3"],
    ["[d2-p5; d2-p6]", ["d2-p5", "d2-p6"], "Doc\u00a02 ¶5, Doc\u00a02 ¶6"],
    ["(2)", [], "(2)"],
    ["[a]", [], "[a]"],
    ["(p. 5)", [], "(p. 5)"],
    ["[12]", [], "[12]"],
    ["[see p12 below]", [], "[see p12 below]"],
  ])("links the citation %s", (written, ids, shown) => {
    const holder = document.createElement("div");
    holder.innerHTML = renderInlineMarkdown(`See ${written}.`);
    expect([...holder.querySelectorAll("button.cite")].map((b) => b.getAttribute("data-cite"))).toEqual(ids);
    expect(holder.textContent).toBe(`See ${shown}.`);
  });

  it.each([
    ["p2", "p2"],
    ["P2", "p2"],
    ["[p2]", "p2"],
    ["¶2", "p2"],
    ["p 2", "p2"],
    [2, "p2"],
    ["2", "p2"],
    ["para 2", "p2"],
    ["Paragraph 2", "p2"],
    ["pg2-p3", "pg2-p3"],
    ["page 2 ¶3", "pg2-p3"],
    ["D2-P5", "d2-p5"],
    ["doc 2 p5", "d2-p5"],
    ["p0x", null],
    [2.5, null],
    ["clause 4", null],
    ["", null],
  ])("reads the id %j as %j", (written, id) => {
    expect(paragraphIdOf(written)).toBe(id);
  });

  it("finds citations in a long answer in one pass", () => {
    const text = `${"[".repeat(50000)}${"(p".repeat(50000)} [p1]`;
    expect(citationsIn(text).map((found) => found.ids)).toEqual([["p1"]]);
  });

  it.each([
    [
      "a paragraph the document does not have",
      [{ id: "p1", text: "One." }],
      "p99",
      "Kestrium cited ¶99, which this document doesn't have.",
    ],
    ["a paragraph it has", [{ id: "p1", text: "One." }], "p1", "One."],
    ["a document no longer there", [], "p1", "That paragraph isn't in this conversation's document any more."],
  ])("shows %s in the paragraph sheet", (_name, paragraphs, id, shown) => {
    document.body.innerHTML = '<div id="sheet" hidden><div id="sheet-body"></div></div>';
    showCitationIn("no-pane", "Lease.docx", paragraphs, id);
    expect(document.querySelector(".para-text")?.textContent).toBe(shown);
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

// Lists or quotes nested a thousand deep (a steered answer needs only a few
// kilobytes for it) are past what the Markdown reader can follow: it runs
// out of stack. The answer is then shown, copied and exported as its text.
describe("an answer nested past what Markdown can read", () => {
  const nested = [
    ["lists", `${"- ".repeat(3000)}the cap [p2]\n\nAfter it.`],
    ["quotes", `${"> ".repeat(6000)}the cap [p2]\n\nAfter it.`],
    ["quoted lists", `${"- > ".repeat(2000)}the cap [p2]\n\nAfter it.`],
  ];

  it.each(nested)("of %s is shown as its text, citations still buttons", (_name, answer) => {
    const holder = document.createElement("div");
    holder.innerHTML = renderMarkdown(answer);
    expect(holder.textContent).toContain("the cap");
    expect(holder.textContent).toContain("After it.");
    expect(holder.querySelector("button.cite")?.getAttribute("data-cite")).toBe("p2");
    expect(holder.querySelectorAll("p")).toHaveLength(2);
  });

  it.each(nested)("of %s is copied and exported as its text", (_name, answer) => {
    expect(plainText(answer)).toContain("the cap ¶2");
    expect(blockList(answer).at(-1)).toEqual({ type: "paragraph", runs: [{ text: "After it." }] });
  });
});
