// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { clampedWidth, wirePaneDividers } from "../../src/shell/pane_divider";
import { stored } from "../../src/shell/stored_data";
import { loadPage } from "../page";

describe("the divider beside the document", () => {
  beforeEach(() => {
    loadPage();
    document.documentElement.style.removeProperty("--doc-col");
  });

  it.each([
    [200, 1280, 320],
    [700, 1280, 700],
    [1200, 1280, 800],
    [500, 700, null],
    [Number.NaN, 1280, null],
  ])("a wanted width of %s in a %s pixel window is %s", (wanted, window, width) => {
    expect(clampedWidth(wanted, window)).toBe(width);
  });

  it("keeps a remembered width within what a narrower window leaves the counsel", () => {
    localStorage.setItem(stored.docPaneWidth.name, "500");
    wirePaneDividers();
    expect(document.documentElement.style.getPropertyValue("--doc-col")).toBe("min(500px, calc(100vw - 480px))");
    expect(document.querySelectorAll(".pane-divider[role=separator]")).toHaveLength(3);
    localStorage.removeItem(stored.docPaneWidth.name);
  });
});
