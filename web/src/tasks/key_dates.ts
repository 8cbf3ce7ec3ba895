// The key-dates answer: a table for the reader and a fenced JSON block for
// the calendar, split apart when the answer is complete.
import { firstCodePoints } from "../shell/code_points";
import { daysInMonth } from "./local_check";

export interface KeyDate {
  date: string;
  title: string;
  note?: string;
  para?: string;
}

const JSON_BLOCK = /```json\b([\s\S]*?)```/i;

export function splitDatesAnswer(text: string): { text: string; data: unknown } {
  const match = JSON_BLOCK.exec(text);
  if (!match) return { text, data: undefined };
  let data: unknown;
  try {
    data = JSON.parse(match[1] ?? "");
  } catch {
    data = undefined;
  }
  const shown = `${text.slice(0, match.index)}${text.slice(match.index + match[0].length)}`.trim();
  return { text: shown, data };
}

// What the answer shows while it streams: the block once closed is taken
// out, and an unfinished one is cut from its opening fence to the end.
export function streamingDatesText(text: string): string {
  const closed = text.replace(JSON_BLOCK, "");
  const open = closed.search(/```json/i);
  return open < 0 ? closed : closed.slice(0, open);
}

function isRealDate(date: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return false;
  const [year, month, day] = date.split("-").map(Number) as [number, number, number];
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

export function keyDatesFrom(data: unknown): KeyDate[] {
  const list = Array.isArray(data)
    ? data
    : data && typeof data === "object" && Array.isArray((data as { dates?: unknown }).dates)
      ? (data as { dates: unknown[] }).dates
      : [];
  const dates: KeyDate[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const { date, title, note, para } = entry as Record<string, unknown>;
    if (typeof date !== "string" || typeof title !== "string") continue;
    const day = date.trim();
    const heading = title.trim();
    if (!isRealDate(day) || !heading) continue;
    // Cut by code points: a cut through an emoji would corrupt the calendar file.
    const kept: KeyDate = { date: day, title: firstCodePoints(heading, 120) };
    if (typeof note === "string") kept.note = firstCodePoints(note, 400);
    if (typeof para === "string") kept.para = para;
    dates.push(kept);
  }
  return dates.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}
