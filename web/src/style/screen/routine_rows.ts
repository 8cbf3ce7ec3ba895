// A saved routine as a row of a list (home's routines, the More options
// sheet): its title and subtitle, both the user's to read as written.
import { chevron, tile } from "../../shell/icons";
import { html, type Markup } from "../../shell/markup";
import type { Routine } from "../core/routines";

export function routineRows(list: readonly Routine[]): Markup[] {
  return list.map(
    (routine) =>
      html`<button class="row" type="button" data-routine="${routine.id}">${tile("bolt")}<span><span class="t">${routine.title}</span><span class="s wrap">${routine.subtitle}</span></span>${chevron}</button>`,
  );
}

// The routine a click in such a list chose, if any.
export function routineClicked(event: Event, list: readonly Routine[]): Routine | null {
  const id = (event.target as Element | null)?.closest("[data-routine]")?.getAttribute("data-routine");
  return list.find((routine) => routine.id === id) ?? null;
}
