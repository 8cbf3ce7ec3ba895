// Markup whose own words follow the platform's wording while every value put
// into it stays exactly as given: a document's words, a file name or an
// answer must never be reworded, only the app's texts around them.
import { escapeHtml } from "./dom";
import { word } from "./wording";

export interface Markup {
  readonly html: string;
}

export type MarkupValue = string | number | Markup | readonly Markup[];

function valueHtml(value: MarkupValue): string {
  if (typeof value === "number") return String(value);
  if (typeof value === "string") return escapeHtml(value);
  if (Array.isArray(value)) return value.map((item: Markup) => item.html).join("");
  return (value as Markup).html;
}

// Tag for app markup: the literal parts are worded, values are escaped
// (strings) or inserted as they are (markup built the same way).
export function html(strings: TemplateStringsArray, ...values: MarkupValue[]): Markup {
  let out = word(strings[0] ?? "");
  values.forEach((value, i) => {
    out += valueHtml(value) + word(strings[i + 1] ?? "");
  });
  return { html: out };
}

// Markup that is already safe and must not be worded again, such as a
// sanitised answer.
export function trustedMarkup(safeHtml: string): Markup {
  return { html: safeHtml };
}

// A boolean attribute such as disabled, present only when on.
export function flag(name: "disabled" | "readonly", on: boolean): Markup {
  return { html: on ? name : "" };
}

// Plain text with the same rule: the literal parts worded, the values as given.
export function wordedText(strings: TemplateStringsArray, ...values: (string | number)[]): string {
  let out = word(strings[0] ?? "");
  values.forEach((value, i) => {
    out += String(value) + word(strings[i + 1] ?? "");
  });
  return out;
}
