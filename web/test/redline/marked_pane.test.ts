// @vitest-environment jsdom
// The margin's ✎ button of a changed paragraph, named by whatever label the
// margin shows: a clause number and its ¶, or a ¶ alone.
import { beforeEach, describe, expect, it } from "vitest";
import { html } from "../../src/shell/markup";
import { drawPaneMarks, newDrawing } from "../../src/redline/screen/marked_pane";

function pane(margin: string): void {
  document.body.innerHTML = `<aside id="x-doc-pane"><div class="doc-sheet"><div class="doc-note"></div><p class="doc-p changed" id="x-doc-pane-p-p13"><span class="n">${margin} <span title="Changed">✎</span></span><span class="t">Fees in 30 days.</span></p></div></aside>`;
}

describe("the ✎ of a changed paragraph", () => {
  beforeEach(() => (document.body.innerHTML = ""));

  it.each([
    ["a ¶ alone", "¶13", "Show the change to ¶13"],
    [
      "a clause number before its ¶",
      '<span class="num">8.1(a)</span> <span class="pn">¶13</span>',
      "Show the change to 8.1(a) ¶13",
    ],
    ["a clause number as text, then its ¶", '8.1(a)&nbsp;<span class="pn">¶13</span>', "Show the change to 8.1(a) ¶13"],
  ])("is named by %s", (_, margin, label) => {
    pane(margin);
    drawPaneMarks(
      "x-doc-pane",
      [{ id: "p13", state: "kept", before: "Fees in 30 days.", after: "Fees in 30 days.", ours: "Fees in 45 days." }],
      () => "Fees in 30 days.",
      newDrawing(),
      html`Legend`,
    );
    const button = document.querySelector("button.pane-jump");
    expect(button?.getAttribute("aria-label")).toBe(label);
    expect(document.querySelectorAll('span[title="Changed"]')).toHaveLength(0);
  });
});
