// The key-dates answer: a table for the reader and a fenced JSON block for
// the calendar, split apart when the answer is complete.
import { fencesIn, isRecord, jsonFoundIn, jsonValueIn, memberOf, type Fence } from "../models/answer_json";
import { firstCodePoints } from "../shell/code_points";
import { paragraphIdOf } from "../shell/paragraph_ids";
import { daysInMonth } from "./local_check";

export interface KeyDate {
  date: string;
  title: string;
  note?: string;
  para?: string;
}

function isDates(value: unknown): boolean {
  if (Array.isArray(value))
    return value.every(isRecord) && (!value.length || value.some((entry) => memberOf(entry, "date") !== undefined));
  return isRecord(value) && Array.isArray(memberOf(value, "dates"));
}

// What a fence holds once its white space is set aside, as far as telling
// raw JSON from a code block goes.
function holdsJson(text: string, fence: Fence): boolean {
  const first = text.slice(fence.contentStart, fence.contentEnd).trimStart()[0];
  return first === undefined || first === "{" || first === "[";
}

// The answer without its calendar block, and what the block holds. The
// block is the first fence (```json, ```JSON, ~~~, unlabelled, unclosed)
// whose content reads as dates, else the first that holds raw JSON (taken
// out all the same: raw JSON means nothing to the reader), else, with no
// such fence, a bare list or {"dates": …} object in the text.
export function splitDatesAnswer(text: string): { text: string; data: unknown } {
  const fences = fencesIn(text, "json");
  let data: unknown;
  const fence =
    fences.find((candidate) => {
      data = jsonValueIn(text.slice(candidate.contentStart, candidate.contentEnd), isDates) ?? undefined;
      return data !== undefined;
    }) ?? fences.find((candidate) => holdsJson(text, candidate));
  if (fence) return { text: `${text.slice(0, fence.start)}${text.slice(fence.end)}`.trim(), data };
  const bare = jsonFoundIn(text, isDates);
  if (!bare) return { text, data: undefined };
  return { text: `${text.slice(0, bare.start)}${text.slice(bare.end)}`.trim(), data: bare.value };
}

// What the answer shows while it streams: a closed block of raw JSON is
// taken out, and an unfinished one is cut from its opening fence to the end.
export function streamingDatesText(text: string): string {
  const fence = fencesIn(text, "json").find((candidate) => holdsJson(text, candidate));
  if (!fence) return text;
  return fence.closed ? `${text.slice(0, fence.start)}${text.slice(fence.end)}` : text.slice(0, fence.start);
}

const MONTHS = [
  "january",
  "february",
  "march",
  "april",
  "may",
  "june",
  "july",
  "august",
  "september",
  "october",
  "november",
  "december",
];

function monthOf(name: string): number {
  const word = name.toLowerCase().replace(/\.$/, "");
  const index = MONTHS.findIndex((month) => month === word || (word.length >= 3 && month.startsWith(word)));
  return index + 1;
}

const pad = (n: number) => String(n).padStart(2, "0");

// A date as models write it, as YYYY-MM-DD: "2025-03-01", "2025-3-1",
// "2025/03/01", "2025-03-01T00:00:00Z", "March 1, 2025", "1 March 2025",
// "Mar. 1st 2025". Forms whose order is a guess ("03/01/2025") are not
// read. Null when it is none of these or no real day.
export function isoDateOf(value: string): string | null {
  const text = value.trim().replace(/\s+/g, " ");
  if (text.length > 40) return null;
  let year = 0;
  let month = 0;
  let day = 0;
  const numeric = /^(\d{4})[-/.](\d{1,2})[-/.](\d{1,2})(?:[T ][\d:.]+(?:Z|[+-]\d{2}:?\d{2})?)?$/.exec(text);
  const monthFirst = /^([A-Za-z]+\.?) (\d{1,2})(?:st|nd|rd|th)?,? (\d{4})$/.exec(text);
  const dayFirst = /^(\d{1,2})(?:st|nd|rd|th)? (?:of )?([A-Za-z]+\.?),? (\d{4})$/.exec(text);
  if (numeric) [year, month, day] = [Number(numeric[1]), Number(numeric[2]), Number(numeric[3])];
  else if (monthFirst)
    [year, month, day] = [Number(monthFirst[3]), monthOf(monthFirst[1] as string), Number(monthFirst[2])];
  else if (dayFirst) [year, month, day] = [Number(dayFirst[3]), monthOf(dayFirst[2] as string), Number(dayFirst[1])];
  else return null;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return `${year}-${pad(month)}-${pad(day)}`;
}

export function keyDatesFrom(data: unknown): KeyDate[] {
  const member = isRecord(data) ? memberOf(data, "dates") : undefined;
  const list: unknown[] = Array.isArray(data) ? data : Array.isArray(member) ? member : [];
  const dates: KeyDate[] = [];
  for (const entry of list) {
    if (!entry || typeof entry !== "object") continue;
    const record = entry as Record<string, unknown>;
    const [date, title, note, para] = ["date", "title", "note", "para"].map((key) => memberOf(record, key));
    if (typeof date !== "string" || typeof title !== "string") continue;
    const day = isoDateOf(date);
    const heading = title.trim();
    if (day === null || !heading) continue;
    // Cut by code points: a cut through an emoji would corrupt the calendar file.
    const kept: KeyDate = { date: day, title: firstCodePoints(heading, 120) };
    if (typeof note === "string") kept.note = firstCodePoints(note, 400);
    if (typeof para === "string") kept.para = paragraphIdOf(para) ?? para;
    dates.push(kept);
  }
  return dates.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}
