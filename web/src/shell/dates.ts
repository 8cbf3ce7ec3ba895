// Every date and time the app writes on screen, in one form per locale: the
// user's own (the web view's language) unless a caller names one. A day is
// the locale's medium date ("Dec 15, 2026", "15 Dec 2026", "15.12.2026"), a
// time its short time, and both together the two joined as the locale joins
// them. Files keep their own forms (the Word revision stamps, the calendar
// file, the PDF copy of the accepted terms); this is for what is read here.

export interface DateForm {
  // A BCP 47 language tag; the user's when absent.
  locale?: string | undefined;
  // An IANA time zone; this computer's when absent.
  timeZone?: string | undefined;
}

// A moment as the caller holds it; a history written by an older version
// may hold one as text ("2026-12-15T15:04:00Z") or in a shape of its own.
export type Moment = number | string | Date | null | undefined;

function momentOf(at: unknown): Date | null {
  const time = at instanceof Date ? at : typeof at === "number" || typeof at === "string" ? new Date(at) : null;
  return time && !Number.isNaN(time.getTime()) ? time : null;
}

function formatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat | null {
  try {
    return new Intl.DateTimeFormat(locale, options);
  } catch {
    return null;
  }
}

function written(at: Moment, style: Intl.DateTimeFormatOptions, form: DateForm): string {
  const time = momentOf(at);
  if (!time) return "";
  const zoned: Intl.DateTimeFormatOptions = form.timeZone ? { ...style, timeZone: form.timeZone } : style;
  // A language tag or zone this engine does not know gives way to the
  // user's own, each apart: an unknown tag keeps the zone's day, an unknown
  // zone keeps the language.
  const format =
    formatter(form.locale, zoned) ??
    formatter(undefined, zoned) ??
    formatter(form.locale, style) ??
    (formatter(undefined, style) as Intl.DateTimeFormat);
  return isolated(format.format(time));
}

// Hebrew, Arabic and Persian dates are right-to-left text set in our
// left-to-right lines: unisolated, the year of "15 בדצמ׳ 2026" joins the
// month's run and the line reads "15 2026 בדצמ׳ · …". An isolate keeps the
// date one unit, read in its own direction; other dates stay as they are.
const RIGHT_TO_LEFT = /[\u0590-\u08ff\u200f\ufb1d-\ufdff\ufe70-\ufefc]/u;

function isolated(text: string): string {
  return RIGHT_TO_LEFT.test(text) ? `\u2068${text}\u2069` : text;
}

export function dateText(at: Moment, form: DateForm = {}): string {
  return written(at, { dateStyle: "medium" }, form);
}

export function timeText(at: Moment, form: DateForm = {}): string {
  return written(at, { timeStyle: "short" }, form);
}

export function dateAndTimeText(at: Moment, form: DateForm = {}): string {
  return written(at, { dateStyle: "medium", timeStyle: "short" }, form);
}

// Whether two moments fall on one day of this computer's calendar; a moment
// that is no time is on no day.
export function sameDay(a: Moment, b: Moment): boolean {
  const left = momentOf(a);
  const right = momentOf(b);
  return left !== null && right !== null && left.toDateString() === right.toDateString();
}
