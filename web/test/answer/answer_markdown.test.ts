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
    const buttons = [...holder.querySelectorAll("button.cite")].map((b) => [b.getAttribute("data-cite"), b.getAttribute("aria-label"), b.textContent]);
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
    expect(renderInlineMarkdown("a *b* [p1]")).toBe('a <em>b</em> <button type="button" class="cite" data-cite="p1" aria-label="Show ¶1">¶1</button>');
  });

  // An answer steered by a hostile document must not be able to restyle,
  // cover or shadow the app.
  it.each([
    ["a style sheet", "<style>#home-btn{display:none} body{visibility:hidden}</style>Fine.", /<style|display:none|visibility/],
    ["a style attribute", '<div style="position:fixed;inset:0;z-index:99">Fine.</div>', /style=|position/],
    ["an app class", '<div class="scrim">Fine.</div><button class="primary">x</button>', /class=/],
    ["an id", '<p id="home-btn">Fine.</p><a name="go-btn">x</a>', /id=|name=/],
    ["a citation class on something else", '<span class="cite" data-cite="p1">Fine.</span>', /class=/],
    ["a linked sheet", '<link rel="stylesheet" href="/assets/x.css">Fine.', /<link/],
  ])("drops %s", (_name, answer, forbidden) => {
    const html = renderMarkdown(answer);
    expect(html).toContain("Fine.");
    expect(html).not.toMatch(forbidden);
  });
});
