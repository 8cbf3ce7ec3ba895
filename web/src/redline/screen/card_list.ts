// The cards of a long redline or response, redrawn one by one: a render
// replaces only the cards whose markup changed since the last one, so a click
// on one of 300 changes rebuilds that card (and the one it made current), not
// the list. The box being typed in keeps its focus and caret, as in a whole
// redraw.
import { replaceMarkup } from "../../shell/dom";

export interface CardsDrawing {
  list: Element | null;
  cards: string[];
}

export function newCardsDrawing(): CardsDrawing {
  return { list: null, cards: [] };
}

function replaceCard(old: Element, markup: string): void {
  const active = document.activeElement;
  const box = active instanceof HTMLTextAreaElement && active.id && old.contains(active) ? active : null;
  const kept = box && { id: box.id, start: box.selectionStart, end: box.selectionEnd, scroll: box.scrollTop };
  const template = document.createElement("template");
  template.innerHTML = markup;
  old.replaceWith(template.content);
  const again = kept && document.getElementById(kept.id);
  if (!kept || !(again instanceof HTMLTextAreaElement)) return;
  again.focus({ preventScroll: true });
  again.setSelectionRange(kept.start, kept.end);
  again.scrollTop = kept.scroll;
}

export function drawCards(list: HTMLElement, cards: readonly string[], drawing: CardsDrawing): void {
  const { children } = list;
  // Each card is one element; anything else on the list redraws it whole.
  if (drawing.list !== list || children.length !== drawing.cards.length || cards.length !== drawing.cards.length) {
    replaceMarkup(list, cards.join(""));
    drawing.list = list;
    drawing.cards = children.length === cards.length ? [...cards] : [];
    return;
  }
  cards.forEach((markup, index) => {
    const old = children[index];
    if (markup !== drawing.cards[index] && old) replaceCard(old, markup);
  });
  drawing.cards = [...cards];
}

export function forgetCards(drawing: CardsDrawing): void {
  drawing.list?.replaceChildren();
  drawing.list = null;
  drawing.cards = [];
}
