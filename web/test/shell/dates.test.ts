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
