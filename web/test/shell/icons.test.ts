// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { refreshRecent } from "../../src/home/recent";
import { threads, type Thread } from "../../src/matters/threads";
import { fillIconTiles, isTileIconName, tile, type TileIconName } from "../../src/shell/icons";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

// What every drawing must be: sized for the tile, drawn in the text colour
// with the line style of the other icons, and silent for screen readers.
function expectDrawn(tileElement: Element): void {
  const svgs = tileElement.querySelectorAll("svg");
  expect(svgs).toHaveLength(1);
  const svg = svgs[0]!;
  expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
  expect(svg.getAttribute("stroke")).toBe("currentColor");
  expect(svg.getAttribute("stroke-width")).toBe("2");
  expect(svg.getAttribute("stroke-linecap")).toBe("round");
  expect(svg.getAttribute("stroke-linejoin")).toBe("round");
  expect(svg.getAttribute("fill")).toBe("none");
  expect(svg.getAttribute("aria-hidden")).toBe("true");
  expect(svg.getAttribute("focusable")).toBe("false");
  expect(svg.children.length).toBeGreaterThan(0);
}

const pageTiles = () => {
  loadPage();
  return [...document.querySelectorAll<HTMLElement>(".ico")].map((element) => {
    const row = element.closest(".row");
    const label = row?.querySelector(".t")?.textContent ?? row?.id ?? "";
    return [label, element.dataset.icon ?? ""] as const;
  });
};

describe("row tiles", () => {
  beforeEach(loadPage);

  it.each(pageTiles())("the page's row %s names a drawing (%s)", (_label, name) => {
    expect(isTileIconName(name)).toBe(true);
  });

  it("draws every tile in the page, each inside its row", () => {
    fillIconTiles(document.body);
    const tiles = [...document.querySelectorAll(".ico")];
    expect(tiles.length).toBeGreaterThanOrEqual(20);
    for (const element of tiles) {
      expect(element.closest(".row")).not.toBeNull();
      expectDrawn(element);
    }
  });

  it("leaves a tile naming no known drawing empty, so the journeys' empty-tile check reports it", () => {
    document.body.innerHTML = '<div class="row"><span class="ico" data-icon="nothing"></span></div>';
    fillIconTiles(document.body);
    expect(document.querySelector(".ico")?.innerHTML).toBe("");
  });

  it.each<TileIconName>(["pencil", "clock", "trash", "briefcase", "calendar", "layers"])(
    "builds the %s tile for rows made in code",
    (name) => {
      document.body.innerHTML = tile(name).html;
      const element = document.querySelector(".ico");
      expect(element).not.toBeNull();
      expectDrawn(element!);
    },
  );

  it("leads every recent matter with a drawn tile", () => {
    const matter = (title: string): Thread =>
      threadOf({ title, lastOpened: Date.now(), turns: [turnOf({ question: "Is the cap mutual?" })] });
    threads.list = [matter("Lease review"), matter("NDA")];
    refreshRecent();
    const rows = [...document.querySelectorAll("#recent-list .row")];
    expect(rows).toHaveLength(2);
    for (const row of rows) expectDrawn(row.querySelector(".ico")!);
    threads.list = [];
  });
});
