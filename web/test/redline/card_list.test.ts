// @vitest-environment jsdom
// The card lists redraw only the cards whose markup changed.
import { beforeEach, describe, expect, it } from "vitest";
import { drawCards, forgetCards, newCardsDrawing } from "../../src/redline/screen/card_list";

let list: HTMLElement;
beforeEach(() => {
  document.body.innerHTML = '<div id="list"></div>';
  list = document.getElementById("list") as HTMLElement;
});

const card = (n: number, extra = "") => `<article data-card="${n}">card ${n}${extra}</article>`;

describe("drawing a list of cards", () => {
  it.each([
    { name: "nothing changed", next: [card(0), card(1), card(2)], replaced: [] },
    { name: "one card changed", next: [card(0), card(1, " kept"), card(2)], replaced: [1] },
    { name: "two cards changed", next: [card(0, " on"), card(1), card(2, " off")], replaced: [0, 2] },
    { name: "a card more", next: [card(0), card(1), card(2), card(3)], replaced: [0, 1, 2, 3] },
    { name: "a card less", next: [card(0), card(1)], replaced: [0, 1] },
  ])("$name", ({ next, replaced }) => {
    const drawing = newCardsDrawing();
    drawCards(list, [card(0), card(1), card(2)], drawing);
    const before = [...list.children];
    drawCards(list, next, drawing);
    expect(list.innerHTML).toBe(next.join(""));
    const now = [...list.children];
    expect(now.flatMap((element, index) => (element === before[index] ? [] : [index]))).toEqual(replaced);
  });

  it("redraws the whole list when something else changed it", () => {
    const drawing = newCardsDrawing();
    drawCards(list, [card(0), card(1)], drawing);
    list.append(document.createElement("div"));
    drawCards(list, [card(0), card(1)], drawing);
    expect(list.innerHTML).toBe(card(0) + card(1));
  });

  it("keeps the focus and caret of the box being typed in when its card is redrawn", () => {
    const drawing = newCardsDrawing();
    const withBox = (note: string) => `<article><textarea id="box">typed</textarea>${note}</article>`;
    drawCards(list, [card(0), withBox("")], drawing);
    const box = document.getElementById("box") as HTMLTextAreaElement;
    box.focus();
    box.setSelectionRange(2, 4);
    drawCards(list, [card(0), withBox(" saved")], drawing);
    const again = document.getElementById("box") as HTMLTextAreaElement;
    expect(again).not.toBe(box);
    expect(document.activeElement).toBe(again);
    expect([again.selectionStart, again.selectionEnd]).toEqual([2, 4]);
  });

  it("empties the list when let go of, and draws it whole next time", () => {
    const drawing = newCardsDrawing();
    drawCards(list, [card(0)], drawing);
    forgetCards(drawing);
    expect(list.innerHTML).toBe("");
    drawCards(list, [card(0)], drawing);
    expect(list.innerHTML).toBe(card(0));
  });

  it("keeps the focus on the same control of a redrawn card, so a keyboard toggle keeps the user's place", () => {
    const drawing = newCardsDrawing();
    const withSwitch = (on: boolean) =>
      `<article><button class="cite">¶1</button><button role="switch" aria-checked="${on}"></button></article>`;
    drawCards(list, [withSwitch(true), card(1)], drawing);
    const control = list.querySelector<HTMLButtonElement>('[role="switch"]') as HTMLButtonElement;
    control.focus();
    drawCards(list, [withSwitch(false), card(1)], drawing);
    const again = list.querySelector('[role="switch"]');
    expect(again).not.toBe(control);
    expect(document.activeElement).toBe(again);
  });
});
