import { describe, expect, it } from "vitest";
import { TASKS, smartTask, taskById, taskList, taskRow } from "../../src/tasks/task_table";

describe("task table", () => {
  it("holds the twelve tasks, with an instruction for every one but the local check", () => {
    expect(TASKS.map((t) => t.id)).toEqual([
      "keydates",
      "chronology",
      "proofread",
      "compare",
      "sidebyside",
      "form",
      "covenants",
      "release",
      "liability",
      "license",
      "control",
      "dpa",
    ]);
    expect(TASKS.filter((t) => !t.instruction).map((t) => t.id)).toEqual(["proofread"]);
    expect(taskById("proofread")?.local).toBe(true);
    expect(taskById("form")?.kind).toBe("draft");
    expect(TASKS.filter((t) => t.kind === "draft").map((t) => t.id)).toEqual(["form"]);
  });

  it("asks for key dates in one paragraph that ends with its JSON block request", () => {
    const text = taskById("keydates")?.instruction ?? "";
    expect(text).not.toMatch(/\n/);
    expect(text).toContain(
      "cure periods, closing or expiry dates. Give a short table (When · What happens · Who must act · ¶)",
    );
    expect(text).toContain('{"date":"YYYY-MM-DD","title":"…","note":"…","para":"p12"}');
    expect(text.endsWith("stated or computable from the document. Use [] if none.")).toBe(true);
  });

  it.each([
    ["lease", "keydates"],
    ["purchase", "keydates"],
    ["loan", "keydates"],
    ["employment", "covenants"],
    ["contractor", "liability"],
    ["msa", "liability"],
    ["settlement", "release"],
    ["license", "license"],
    ["operating", "control"],
    ["dpa", "dpa"],
    ["nda", null],
    ["toString", null],
    [null, null],
  ])("the smart task for %s is %s", (type, id) => {
    expect(smartTask(type)?.id ?? null).toBe(id);
  });

  it.each([
    [0, null, ["proofread", "keydates", "chronology", "form", "compare"]],
    [0, "lease", ["keydates", "proofread", "chronology", "form", "compare"]],
    [0, "employment", ["covenants", "proofread", "keydates", "chronology", "form", "compare"]],
    [1, null, ["compare", "sidebyside", "keydates", "chronology", "proofread", "form"]],
    [1, "lease", ["compare", "sidebyside", "chronology", "proofread", "form"]],
    [2, "employment", ["compare", "sidebyside", "keydates", "chronology", "proofread", "form"]],
  ])("with %i extras and type %s the list is %j", (extras, type, ids) => {
    expect(taskList(extras, type).map((t) => t.id)).toEqual(ids);
  });

  it.each([
    [
      "compare",
      0,
      "Compare with another document",
      "Pick the other version next. See what's missing, changed or added.",
    ],
    ["compare", 1, "Compare the two documents", "What's missing, changed or added in the second"],
    [
      "sidebyside",
      0,
      "Compare with another document",
      "Pick the other version next. See what's missing, changed or added.",
    ],
    ["keydates", 0, "Key dates and deadlines", "In date order, ready for your calendar"],
  ])("the %s row with %i extras reads %s", (id, extras, label, sub) => {
    const task = taskById(id);
    expect(task && taskRow(task, extras)).toEqual({ label, sub });
  });
});
