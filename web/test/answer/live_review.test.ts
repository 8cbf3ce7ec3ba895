// @vitest-environment jsdom
// A review drawn while it is still being written: its findings under their
// groups, its ticks waiting for the whole review, and what a review in parts
// says of the parts it has.
import { describe, expect, it } from "vitest";
import { liveReviewHtml } from "../../src/answer/thread_view";
import { LiveReview } from "../../src/review/review_stream";

function drawn(live: LiveReview): HTMLElement {
  const box = document.createElement("div");
  box.innerHTML = liveReviewHtml(live.view(), false).html;
  return box;
}

describe("a review drawn as it arrives", () => {
  it("draws each finding under its group, with ticks that wait and no copy button yet", () => {
    const live = new LiveReview();
    live.add(
      "## Worth noting\n- **Notices** by email [p4]\n## Must fix\n- **Cap** none [p1]\n## Questions for your client\n- Who signs?\n",
    );
    const box = drawn(live);
    expect([...box.querySelectorAll(".rv-group")].map((group) => group.textContent)).toEqual([
      "Must fix 1",
      "Worth noting 1",
      "Questions for your client",
    ]);
    expect(
      [...box.querySelectorAll(".tick")].map((tick) => [
        (tick as HTMLButtonElement).disabled,
        tick.hasAttribute("data-tick"),
      ]),
    ).toEqual([
      [true, false],
      [true, false],
    ]);
    expect(box.querySelector("[data-copyq]")).toBeNull();
    expect(box.querySelector(".live-note")).toBeNull();
  });

  it.each([
    [["No issues in this section."], "Nothing found yet in 1 of 3 parts of the document."],
    [
      ["No issues in this section.", "## Must fix\n- **Cap** none [p1]"],
      "Found so far in 2 of 3 parts of the document. They are combined into one review when every part is back.",
    ],
  ])("says what the parts back so far hold: %j", (parts, note) => {
    const live = new LiveReview();
    parts.forEach((text, i) => live.landed(i + 1, 3, text));
    expect(drawn(live).querySelector(".live-note")?.textContent).toBe(note);
  });
});
