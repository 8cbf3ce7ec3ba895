import ICAL from "ical.js";
import { describe, expect, it } from "vitest";
import { calendarFile, calendarFileName } from "../../src/tasks/calendar_file";

const NOW = new Date("2026-03-04T05:06:07.890Z");

// 0, 1, 2, … 35, 0, … as base-36 digits.
function counting(): () => number {
  let n = 0;
  return () => (n++ % 36) / 36 + 0.001;
}

describe("the calendar file", () => {
  it("is written byte for byte for a fixed time and random source", () => {
    const text = calendarFile(
      [
        { date: "2026-02-28", title: "Rent; review, notice", note: "Send notice\nto landlord \\ agent", para: "p4" },
        { date: "2026-12-31", title: "Lease expires" },
      ],
      "Office lease",
      NOW,
      "mail.kestrium.app",
      counting(),
    );
    expect(text).toBe(
      [
        "BEGIN:VCALENDAR",
        "VERSION:2.0",
        "PRODID:-//Kestrium//Key dates//EN",
        "CALSCALE:GREGORIAN",
        "METHOD:PUBLISH",
        "BEGIN:VEVENT",
        "UID:20260304T050607Z-0-01234567@mail.kestrium.app",
        "DTSTAMP:20260304T050607Z",
        "DTSTART;VALUE=DATE:20260228",
        "DTEND;VALUE=DATE:20260301",
        "SUMMARY:Rent\\; review\\, notice",
        "DESCRIPTION:Send notice\\nto landlord \\\\ agent\\nFrom: Office lease",
        "BEGIN:VALARM",
        "ACTION:DISPLAY",
        "DESCRIPTION:Rent\\; review\\, notice",
        "TRIGGER:-P7D",
        "END:VALARM",
        "END:VEVENT",
        "BEGIN:VEVENT",
        "UID:20260304T050607Z-1-89abcdef@mail.kestrium.app",
        "DTSTAMP:20260304T050607Z",
        "DTSTART;VALUE=DATE:20261231",
        "DTEND;VALUE=DATE:20270101",
        "SUMMARY:Lease expires",
        "DESCRIPTION:From: Office lease",
        "BEGIN:VALARM",
        "ACTION:DISPLAY",
        "DESCRIPTION:Lease expires",
        "TRIGGER:-P7D",
        "END:VALARM",
        "END:VEVENT",
        "END:VCALENDAR",
        "",
      ].join("\r\n"),
    );
  });

  it("folds a 100-character title after 74 characters, ends the day after and reminds a week before", () => {
    const title = "T".repeat(100);
    const lines = calendarFile([{ date: "2024-02-28", title }], "Lease", NOW, "mail.kestrium.app", counting()).split(
      "\r\n",
    );
    const summary = lines.indexOf(`SUMMARY:${"T".repeat(66)}`);
    expect(summary).toBeGreaterThan(0);
    expect(lines[summary + 1]).toBe(` ${"T".repeat(34)}`);
    expect(lines.every((line) => line.length <= 74)).toBe(true);
    expect(lines).toContain("DTSTART;VALUE=DATE:20240228");
    expect(lines).toContain("DTEND;VALUE=DATE:20240229");
    expect(lines).toContain("TRIGGER:-P7D");
  });

  it.each([
    ["S".repeat(74 - 8), 1],
    ["S".repeat(74 - 7), 2],
    ["S".repeat(74 - 8 + 73), 2],
    ["S".repeat(74 - 8 + 74), 3],
  ])("a summary of %#: its line count is %i", (title, count) => {
    const lines = calendarFile([{ date: "2026-01-01", title }], "x", NOW, "d", counting()).split("\r\n");
    const start = lines.findIndex((line) => line.startsWith("SUMMARY:"));
    const continued = lines.slice(start + 1).findIndex((line) => !line.startsWith(" "));
    expect(continued).toBe(count - 1);
    expect(
      lines
        .slice(start, start + count)
        .map((line, i) => (i ? line.slice(1) : line))
        .join(""),
    ).toBe(`SUMMARY:${title}`);
  });

  // A 74-character title of accented letters and dashes is 87 octets; an
  // emoji that straddles the fold would be cut into two lone halves. Saved as
  // the app saves it (UTF-8) and read back by a real iCalendar reader, every
  // text comes back whole and no physical line passes the format's 75 octets.
  const accented = "Délai — Kündigungsfrist für Mieter, Zürich — préavis écrit avant l'été, üb";
  it.each([
    [
      "accented letters and dashes",
      { date: "2026-05-01", title: accented, note: `Übergabe — ${"é".repeat(60)}` },
      accented,
    ],
    [
      "an emoji at the fold",
      { date: "2026-05-01", title: `${"x".repeat(65)}📅 Renewal notice 🏢`, note: `${"n".repeat(61)}🔔 due` },
      `${"x".repeat(65)}📅 Renewal notice 🏢`,
    ],
    [
      "a lone carriage return",
      { date: "2026-05-01", title: "Rent\rreview", note: "One\rTwo\r\nThree" },
      "Rent\nreview",
    ],
    ["control characters", { date: "2026-05-01", title: "Rent\u0007 review\u000b", note: "Bell\u0000" }, "Rent review"],
  ])("keeps every character of %s", (_case, date, title) => {
    const text = calendarFile([date], "Bail — Genève 🇨🇭", NOW, "mail.kestrium.app", counting());
    const saved = new TextEncoder().encode(text);
    const lines = new TextDecoder("utf-8", { fatal: true }).decode(saved).split("\r\n");
    for (const line of lines) expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(75);
    const event = new ICAL.Component(
      ICAL.parse(new TextDecoder("utf-8", { fatal: true }).decode(saved)),
    ).getFirstSubcomponent("vevent");
    const note = date.note.replace(/\r\n?/g, "\n").replace(/[\u0000-\u0008\u000b-\u001f]/g, "");
    expect(event?.getFirstPropertyValue("summary")).toBe(title);
    expect(event?.getFirstPropertyValue("description")).toBe(`${note}\nFrom: Bail — Genève 🇨🇭`);
    expect(event?.getFirstSubcomponent("valarm")?.getFirstPropertyValue("description")).toBe(title);
    expect(text).not.toContain("\uFFFD");
  });

  it("names the file after the thread", () => {
    expect(calendarFileName("Office lease")).toBe("Office lease — key dates.ics");
  });
});
