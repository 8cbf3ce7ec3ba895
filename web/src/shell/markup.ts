// Markup whose own words follow the platform's wording while every value put
// into it stays exactly as given: a document's words, a file name or an
// answer must never be reworded, only the app's texts around them.
import { escapeHtml } from "./dom";
import { word } from "./wording";

const BUILDER = Symbol("markup builder");

// Markup the tag inserts as it is. Only this module's builders make one, so an
// object that merely has an `html` property (a parsed answer's field, say) is
// never mistaken for it and is escaped like any other text.
export class Markup {
  readonly #html: string;

  constructor(builder: typeof BUILDER, html: string) {
    if (builder !== BUILDER) throw new TypeError("Markup is made by the html tag and its helpers");
    this.#html = html;
  }

  get html(): string {
    return this.#html;
  }

  // The markup of a value this module made, or undefined for anything else,
  // whatever prototype or properties it shows.
  static htmlOf(value: unknown): string | undefined {
    return typeof value === "object" && value !== null && #html in value ? (value as Markup).#html : undefined;
  }
}

export type MarkupValue = string | number | Markup | readonly MarkupValue[];

function valueHtml(value: MarkupValue): string {
  const trusted = Markup.htmlOf(value);
  if (trusted !== undefined) return trusted;
  if (typeof value === "number") return String(value);
  if (Array.isArray(value)) return value.map(valueHtml).join("");
  return escapeHtml(String(value));
}

// Tag for app markup: the literal parts are worded, values are escaped
// (strings, and anything that is not markup made here) or inserted as they
// are (markup built the same way).
// A call site's literal parts are the same object on every call, and the
// platform's wording of them never changes: a long list of cards words each
// part once, not once per card.
const wordedParts = new WeakMap<TemplateStringsArray, string[]>();

function worded(strings: TemplateStringsArray): string[] {
  let parts = wordedParts.get(strings);
  if (!parts) wordedParts.set(strings, (parts = strings.map(word)));
  return parts;
}

export function html(strings: TemplateStringsArray, ...values: MarkupValue[]): Markup {
  const parts = worded(strings);
  let out = parts[0] ?? "";
  values.forEach((value, i) => {
    out += valueHtml(value) + (parts[i + 1] ?? "");
  });
  return new Markup(BUILDER, out);
}

// Markup that is already safe and must not be worded again, such as a
// sanitised answer.
export function trustedMarkup(safeHtml: string): Markup {
  return new Markup(BUILDER, safeHtml);
}

// A boolean attribute such as disabled, present only when on.
export function flag(name: "disabled" | "readonly", on: boolean): Markup {
  return new Markup(BUILDER, on ? name : "");
}

// Plain text with the same rule: the literal parts worded, the values as given.
export function wordedText(strings: TemplateStringsArray, ...values: (string | number)[]): string {
  let out = word(strings[0] ?? "");
  values.forEach((value, i) => {
    out += String(value) + word(strings[i + 1] ?? "");
  });
  return out;
}
