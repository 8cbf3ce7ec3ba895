import { describe, expect, it } from "vitest";
import { dateAndTimeText, dateText, sameDay, timeText } from "../../src/shell/dates";

// 15 December 2026, 15:04 UTC.
const AT = Date.UTC(2026, 11, 15, 15, 4);

describe("one date form per locale", () => {
  it.each([
    ["en-US", "Dec 15, 2026", "3:04 PM", "Dec 15, 2026, 3:04 PM"],
    ["en-GB", "15 Dec 2026", "15:04", "15 Dec 2026, 15:04"],
    ["de-DE", "15.12.2026", "15:04", "15.12.2026, 15:04"],
    ["fr-FR", "15 déc. 2026", "15:04", "15 déc. 2026, 15:04"],
    ["ja-JP", "2026/12/15", "15:04", "2026/12/15 15:04"],
    ["es-MX", "15 dic 2026", "3:04 p.m.", "15 dic 2026, 3:04 p.m."],
  ])("%s writes a day as %j, a time as %j, both as %j", (locale, day, time, both) => {
    const form = { locale, timeZone: "UTC" };
    // Engines differ in the space before AM/PM (a narrow no-break space in
    // newer ICU): compared with plain spaces.
    const plain = (text: string) => text.replace(/[\u202f\u00a0]/g, " ");
    expect(plain(dateText(AT, form))).toBe(day);
    expect(plain(timeText(AT, form))).toBe(time);
    expect(plain(dateAndTimeText(AT, form))).toBe(both);
  });

  it("writes the day of the zone asked for", () => {
    const lateEvening = Date.UTC(2026, 11, 15, 23, 30);
    expect(dateText(lateEvening, { locale: "en-US", timeZone: "UTC" })).toBe("Dec 15, 2026");
    expect(dateText(lateEvening, { locale: "en-US", timeZone: "Asia/Tokyo" })).toBe("Dec 16, 2026");
  });

  it.each([
    ["a language tag no one knows", { locale: "not a locale!", timeZone: "UTC" }],
    ["a zone no one knows", { locale: "en-US", timeZone: "Mars/Olympus" }],
  ])("falls back to the user's own for %s", (_name, form) => {
    expect(dateText(AT, form)).toBe(dateText(AT));
  });

  it.each([NaN, Number.POSITIVE_INFINITY])("writes nothing for a time that is no time (%s)", (at) => {
    expect([dateText(at), timeText(at), dateAndTimeText(at), dateText(new Date("nonsense"))]).toEqual(["", "", "", ""]);
  });

  it("tells the same calendar day", () => {
    const noon = new Date(2026, 11, 15, 12).getTime();
    expect(sameDay(noon, new Date(2026, 11, 15, 0, 1).getTime())).toBe(true);
    expect(sameDay(noon, new Date(2026, 11, 16, 0, 1).getTime())).toBe(false);
  });
});

describe("dates as a history or a caller may hold them", () => {
  const form = { locale: "en-US", timeZone: "UTC" };

  it.each<[string, unknown, string]>([
    ["a number", AT, "Dec 15, 2026"],
    ["a Date", new Date(AT), "Dec 15, 2026"],
    ["text an older version stored", "2026-12-15T15:04:00.000Z", "Dec 15, 2026"],
    ["text that is no date", "yesterday", ""],
    ["nothing", null, ""],
    ["a missing field", undefined, ""],
    ["an object of its own", { at: AT }, ""],
    ["a list", [AT], ""],
    ["true", true, ""],
  ])("writes %s as %j, and never throws", (_name, at, day) => {
    expect(dateText(at as number, form)).toBe(day);
    expect(() => timeText(at as number, form)).not.toThrow();
    expect(() => dateAndTimeText(at as number, form)).not.toThrow();
  });

  it.each<[string, unknown]>([
    ["nothing", null],
    ["text that is no date", "yesterday"],
    ["an object", { at: AT }],
  ])("puts %s on no day, not on every day", (_name, at) => {
    expect(sameDay(at as number, at as number)).toBe(false);
    expect(sameDay(at as number, AT)).toBe(false);
  });

  it("tells a day from stored text as from a number", () => {
    expect(sameDay(new Date(2026, 11, 15, 12).toISOString(), new Date(2026, 11, 15, 0, 1).getTime())).toBe(true);
  });

  it.each([
    // Half past eleven at night in London is the next morning in Tokyo.
    ["an unknown language tag keeps the zone's day", { locale: "not a locale!", timeZone: "Asia/Tokyo" }, "16"],
    ["an unknown zone keeps the language", { locale: "de-DE", timeZone: "Mars/Olympus" }, "."],
  ])("%s", (_name, form, mark) => {
    const lateEvening = Date.UTC(2026, 11, 15, 23, 30);
    expect(dateText(lateEvening, form)).toContain(mark);
  });

  it.each([
    ["ar-EG", "١٥"],
    ["fa-IR", "۱۴۰۵"],
    ["he-IL", "2026"],
  ])("writes %s with its own digits", (locale, digits) => {
    expect(dateText(AT, { locale, timeZone: "UTC" })).toContain(digits);
  });
});

describe("right-to-left dates in a left-to-right line", () => {
  it.each([["he-IL"], ["ar-EG"], ["fa-IR"], ["ar"]])("%s is one isolated unit", (locale) => {
    for (const text of [
      dateText(AT, { locale, timeZone: "UTC" }),
      timeText(AT, { locale, timeZone: "UTC" }),
      dateAndTimeText(AT, { locale, timeZone: "UTC" }),
    ]) {
      if (!/[\u0590-\u08ff\u200f]/u.test(text)) continue;
      expect(text.startsWith("\u2068")).toBe(true);
      expect(text.endsWith("\u2069")).toBe(true);
    }
    expect(dateText(AT, { locale, timeZone: "UTC" }).startsWith("\u2068")).toBe(true);
  });

  it.each([["en-US"], ["de-DE"], ["ja-JP"]])("%s is left as it is", (locale) => {
    expect(dateText(AT, { locale, timeZone: "UTC" })).not.toMatch(/[\u2066-\u2069]/u);
  });
});
