import { describe, expect, it } from "vitest";
import { keyDatesFrom, splitDatesAnswer, streamingDatesText } from "../../src/tasks/key_dates";

const TABLE = "| When | What happens |\n|---|---|\n| 1 May 2026 | Rent review [p4] |";

describe("splitting the key-dates answer", () => {
  it.each([
    [
      "a bare array",
      `${TABLE}\n\n\`\`\`json\n[{"date":"2026-05-01","title":"Rent review"}]\n\`\`\`\n`,
      TABLE,
      [{ date: "2026-05-01", title: "Rent review" }],
    ],
    [
      "an object holding dates",
      `${TABLE}\n\`\`\`JSON\n{"dates":[{"date":"2026-05-01","title":"Rent review"}]}\n\`\`\``,
      TABLE,
      { dates: [{ date: "2026-05-01", title: "Rent review" }] },
    ],
    ["text after the block", `Before\n\`\`\`json\n[]\n\`\`\`\nAfter`, "Before\n\nAfter", []],
    ["invalid JSON", `${TABLE}\n\`\`\`json\n[{oops\n\`\`\``, TABLE, undefined],
    ["no block", TABLE, TABLE, undefined],
    // Raw JSON means nothing to the reader, read or not.
    ["an unclosed block that cannot be read", `${TABLE}\n\`\`\`json\n[`, TABLE, undefined],
    [
      "an unclosed block that can",
      `${TABLE}\n\`\`\`json\n[{"date":"2026-05-01","title":"Rent review"}]`,
      TABLE,
      [{ date: "2026-05-01", title: "Rent review" }],
    ],
    [
      "a tilde fence",
      `${TABLE}\n~~~\n{"dates":[{"date":"2026-05-01","title":"Rent review"}]}\n~~~`,
      TABLE,
      { dates: [{ date: "2026-05-01", title: "Rent review" }] },
    ],
    [
      "an unlabelled fence with a trailing comma",
      `${TABLE}\n\`\`\`\n[{"date":"2026-05-01","title":"Rent review"},]\n\`\`\``,
      TABLE,
      [{ date: "2026-05-01", title: "Rent review" }],
    ],
    [
      "a bare object after the table",
      `${TABLE}\n\n{"dates":[{"date":"2026-05-01","title":"Rent review"}]}`,
      TABLE,
      { dates: [{ date: "2026-05-01", title: "Rent review" }] },
    ],
    [
      "an unlabelled code block before it",
      `\`\`\`\nSection 4.2\n\`\`\`\n\`\`\`json\n[{"date":"2026-05-01","title":"Rent review"}]\n\`\`\``,
      "```\nSection 4.2\n```",
      [{ date: "2026-05-01", title: "Rent review" }],
    ],
    [
      "a block in another language before it",
      `\`\`\`text\nnotes\n\`\`\`\n\`\`\`json\n[]\n\`\`\``,
      "```text\nnotes\n```",
      [],
    ],
  ])("%s", (_name, answer, text, data) => {
    expect(splitDatesAnswer(answer)).toEqual({ text, data });
  });

  it.each([
    ["a closed block", `${TABLE}\n\`\`\`json\n[]\n\`\`\`\nDone`, `${TABLE}\n\nDone`],
    ["an unfinished block", `${TABLE}\n\`\`\`json\n[{"date":`, `${TABLE}\n`],
    ["no block yet", TABLE, TABLE],
    ["an unlabelled block opened, nothing in it yet", `${TABLE}\n\`\`\`\n`, `${TABLE}\n`],
    ["a code block that is not JSON", `${TABLE}\n\`\`\`\nSection 4\n\`\`\``, `${TABLE}\n\`\`\`\nSection 4\n\`\`\``],
  ])("while streaming, %s is hidden", (_name, answer, shown) => {
    expect(streamingDatesText(answer)).toBe(shown);
  });
});

describe("key dates from the parsed block", () => {
  it("accepts an object whose dates member is the array like a bare array", () => {
    const list = [{ date: "2026-05-01", title: "Rent review" }];
    expect(keyDatesFrom({ dates: list })).toEqual(keyDatesFrom(list));
    expect(keyDatesFrom({ dates: list })).toHaveLength(1);
  });

  it.each([
    ["2025-02-30", false],
    ["2024-02-29", true],
    ["2023-02-29", false],
    ["2026-13-01", false],
    ["2026-04-31", false],
    ["2026-4-3", true],
    ["2026/04/03", true],
    ["2026-04-03T00:00:00Z", true],
    ["March 1, 2026", true],
    ["1 March 2026", true],
    ["Mar. 1st 2026", true],
    ["February 30, 2026", false],
    ["03/01/2026", false],
    ["next Tuesday", false],
    [" 2026-12-31 ", true],
  ])("%s is kept: %s", (date, kept) => {
    expect(keyDatesFrom([{ date, title: "Deadline" }]).length).toBe(kept ? 1 : 0);
  });

  it.each([[{ dates: "2026-01-01" }], ["[]"], [42], [null], [{ other: [] }]])("%j gives none", (data) => {
    expect(keyDatesFrom(data)).toEqual([]);
  });

  // Cut by code points, never through an emoji (two UTF-16 units).
  it.each([
    ["an emoji across the title's limit", `${"x".repeat(119)}📅y`, `${"x".repeat(119)}📅`],
    ["an emoji just past it", `${"x".repeat(120)}📅`, "x".repeat(120)],
  ])("cuts a title with %s by whole characters", (_case, title, kept) => {
    expect(keyDatesFrom([{ date: "2026-05-01", title, note: `${"n".repeat(399)}🔔🔔` }])[0]).toEqual({
      date: "2026-05-01",
      title: kept,
      note: `${"n".repeat(399)}🔔`,
    });
  });

  it.each([
    ["2026-4-3", "2026-04-03"],
    ["March 1, 2026", "2026-03-01"],
    ["1st of September 2026", "2026-09-01"],
    ["Sept 30 2026", "2026-09-30"],
  ])("reads %j as %s", (date, iso) => {
    expect(keyDatesFrom([{ date, title: "Deadline", para: "[P4]" }])).toEqual([
      { date: iso, title: "Deadline", para: "p4" },
    ]);
  });

  it("drops entries without a title, cuts long texts, keeps a paragraph and sorts by date", () => {
    const dates = keyDatesFrom([
      { date: "2027-01-01", title: "x".repeat(130), note: "n".repeat(450), para: "p9" },
      { date: "2026-06-01", title: "  " },
      { date: "2026-03-01", title: " Option deadline ", note: 5, para: 12 },
    ]);
    expect(dates).toEqual([
      { date: "2026-03-01", title: "Option deadline" },
      { date: "2027-01-01", title: "x".repeat(120), note: "n".repeat(400), para: "p9" },
    ]);
  });
});
