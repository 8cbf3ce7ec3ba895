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

// Where an element sits in its card: the child index at each level down.
function pathIn(card: Element, element: Element): number[] | null {
  const path: number[] = [];
  for (let node: Element | null = element; node !== card; node = node.parentElement) {
    if (!node?.parentElement) return null;
    path.unshift([...node.parentElement.children].indexOf(node));
  }
  return path;
}

function atPath(card: Element | null, path: readonly number[]): Element | null {
  let node: Element | null | undefined = card;
  for (const index of path) node = node?.children[index];
  return node ?? null;
}

function replaceCard(old: Element, markup: string): void {
  const active = document.activeElement;
  const box = active instanceof HTMLTextAreaElement && active.id && old.contains(active) ? active : null;
  const kept = box && { id: box.id, start: box.selectionStart, end: box.selectionEnd, scroll: box.scrollTop };
  // A control pressed from the keyboard (a switch, an answer) keeps the
  // focus in the card drawn in its place.
  const control = !box && active instanceof HTMLButtonElement && old.contains(active) ? pathIn(old, active) : null;
  const template = document.createElement("template");
  template.innerHTML = markup;
  const card = template.content.firstElementChild;
  old.replaceWith(template.content);
  if (control) {
    const same = atPath(card, control);
    if (same instanceof HTMLButtonElement && same.className === (active as HTMLButtonElement).className)
      same.focus({ preventScroll: true });
    return;
  }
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
