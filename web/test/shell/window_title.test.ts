// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { nameWindowBy, refreshWindowTitle } from "../../src/shell/window_title";

describe("the window's title", () => {
  it.each<[string, unknown, string]>([
    ["a document's name", "02_nda_one_way.docx", "02_nda_one_way.docx \u2014 Kestrium"],
    ["nothing being worked on", null, "Kestrium"],
    ["a name of white space only", "  \t ", "Kestrium"],
    // A matter read back from a damaged history: its name of another shape
    // must not stop the screen it names from showing.
    ["a stored name that is a number", 42, "Kestrium"],
    ["a stored name that is an object", { name: "x" }, "Kestrium"],
  ])("for %s reads %j", (_name, subject, title) => {
    nameWindowBy(() => subject as string | null);
    expect(() => refreshWindowTitle()).not.toThrow();
    expect(document.title).toBe(title);
    nameWindowBy(() => null);
    refreshWindowTitle();
  });
});
