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

function written(at: number | Date, style: Intl.DateTimeFormatOptions, form: DateForm): string {
  const time = typeof at === "number" ? new Date(at) : at;
  if (Number.isNaN(time.getTime())) return "";
  const options: Intl.DateTimeFormatOptions = form.timeZone ? { ...style, timeZone: form.timeZone } : style;
  try {
    return new Intl.DateTimeFormat(form.locale, options).format(time);
  } catch {
    // A language tag or zone this engine does not know: the user's own.
    return new Intl.DateTimeFormat(undefined, style).format(time);
  }
}

export function dateText(at: number | Date, form: DateForm = {}): string {
  return written(at, { dateStyle: "medium" }, form);
}

export function timeText(at: number | Date, form: DateForm = {}): string {
  return written(at, { timeStyle: "short" }, form);
}

export function dateAndTimeText(at: number | Date, form: DateForm = {}): string {
  return written(at, { dateStyle: "medium", timeStyle: "short" }, form);
}

// Whether two moments fall on one day of this computer's calendar.
export function sameDay(a: number, b: number): boolean {
  return new Date(a).toDateString() === new Date(b).toDateString();
}
