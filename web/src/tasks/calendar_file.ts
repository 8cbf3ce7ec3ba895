// Key dates as an iCalendar file: one all-day event per date, each with a
// reminder a week before.
import type { KeyDate } from "./key_dates";

function stampOf(now: Date): string {
  return now.toISOString().replace(/\.\d{3}Z$/, "Z").replace(/[-:]/g, "");
}

function escaped(text: string): string {
  return text.replace(/\\/g, "\\\\").replace(/;/g, "\\;").replace(/,/g, "\\,").replace(/\r?\n/g, "\\n");
}

// Long lines continue on the next line after a space, 74 characters at a
// time, as calendar readers expect.
function folded(line: string): string {
  const parts: string[] = [];
  let rest = line;
  while (rest.length > 74) {
    parts.push(rest.slice(0, 74));
    rest = ` ${rest.slice(74)}`;
  }
  parts.push(rest);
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

export function calendarFile(dates: readonly KeyDate[], threadTitle: string, now: Date, mailDomain: string, random: () => number = Math.random): string {
  const stamp = stampOf(now);
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Kestrium//Key dates//EN", "CALSCALE:GREGORIAN", "METHOD:PUBLISH"];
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
