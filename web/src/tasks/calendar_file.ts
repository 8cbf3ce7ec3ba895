// Key dates as an iCalendar file: one all-day event per date, each with a
// reminder a week before.
import { utf8Length } from "../shell/code_points";
import type { KeyDate } from "./key_dates";

function stampOf(now: Date): string {
  return now
    .toISOString()
    .replace(/\.\d{3}Z$/, "Z")
    .replace(/[-:]/g, "");
}

// A lone CR is a line break too: left raw it would end the content line.
// Other control characters (the model's text is hostile) have no place in a
// text value and are left out.
function escaped(text: string): string {
  return text
    .replace(/\\/g, "\\\\")
    .replace(/;/g, "\\;")
    .replace(/,/g, "\\,")
    .replace(/\r\n|\r|\n/g, "\\n")
    .replace(/[\x00-\x08\x0b-\x1f\x7f]/g, "");
}

// Content lines are limited in octets of UTF-8, not in characters: a long
// line continues on the next after a space, each physical line at most 74
// octets (under the format's 75), and never breaks inside a character.
const LINE_OCTETS = 74;

function folded(line: string): string {
  const parts: string[] = [];
  let current = "";
  let octets = 0;
  for (const char of line) {
    const size = utf8Length(char.codePointAt(0) ?? 0);
    if (octets + size > LINE_OCTETS) {
      parts.push(current);
      current = " ";
      octets = 1;
    }
    current += char;
    octets += size;
  }
  parts.push(current);
  return parts.join("\r\n");
}

function nextDay(date: string): string {
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  return new Date(Date.UTC(year, month - 1, day + 1)).toISOString().slice(0, 10).replace(/-/g, "");
}

function randomBase36(random: () => number): string {
  let text = "";
  for (let i = 0; i < 8; i += 1) text += Math.floor(random() * 36).toString(36);
  return text;
}

export function calendarFile(
  dates: readonly KeyDate[],
  threadTitle: string,
  now: Date,
  mailDomain: string,
  random: () => number = Math.random,
): string {
  const stamp = stampOf(now);
  const lines = [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//Kestrium//Key dates//EN",
    "CALSCALE:GREGORIAN",
    "METHOD:PUBLISH",
  ];
  dates.forEach((date, i) => {
    const description = [date.note, `From: ${threadTitle}`].filter((part): part is string => Boolean(part)).join("\n");
    lines.push(
      "BEGIN:VEVENT",
      `UID:${stamp}-${i}-${randomBase36(random)}@${mailDomain}`,
      `DTSTAMP:${stamp}`,
      `DTSTART;VALUE=DATE:${date.date.replace(/-/g, "")}`,
      `DTEND;VALUE=DATE:${nextDay(date.date)}`,
      folded(`SUMMARY:${escaped(date.title)}`),
      folded(`DESCRIPTION:${escaped(description)}`),
      "BEGIN:VALARM",
      "ACTION:DISPLAY",
      folded(`DESCRIPTION:${escaped(date.title)}`),
      "TRIGGER:-P7D",
      "END:VALARM",
      "END:VEVENT",
    );
  });
  lines.push("END:VCALENDAR");
  return `${lines.join("\r\n")}\r\n`;
}

export function calendarFileName(cleanedTitle: string): string {
  return `${cleanedTitle} — key dates.ics`;
}
