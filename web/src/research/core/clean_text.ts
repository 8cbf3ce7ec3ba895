// CourtListener's texts as plain words: its search marks hits with tags and
// writes some characters as entities. The result is outside text, escaped
// wherever it is shown.
const ENTITIES: Record<string, string> = {
  "&quot;": '"',
  "&#39;": "'",
  "&#039;": "'",
  "&lt;": "<",
  "&gt;": ">",
  "&amp;": "&",
};

// Control characters and the marks that turn the direction of text could
// make a case name or a message read as something else: they go too.
const HIDDEN = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;

export function cleanText(text: string): string {
  return text
    .replace(/<[^>]*>/g, "")
    .replace(/&(?:quot|#0?39|lt|gt|amp);/g, (entity) => ENTITIES[entity] ?? entity)
    .replace(HIDDEN, "");
}

// At most `limit` characters (whole ones: a character outside the basic
// plane is never cut in two), with "…" when cut.
export function shortened(text: string, limit: number): string {
  const characters = Array.from(text);
  return characters.length > limit ? `${characters.slice(0, limit - 3).join("")}…` : text;
}

// A text, or the first non-empty text in a list.
export function firstText(value: unknown): string {
  if (typeof value === "string") return value;
  if (Array.isArray(value))
    return (value.find((item) => typeof item === "string" && item.trim() !== "") as string) ?? "";
  return "";
}

// A citation, or the first readable one in a list (texts or objects).
export function firstCitation(value: unknown): string {
  const all = Array.isArray(value) ? value : [value];
  return all.map((item) => citationText(item)).find((text) => text.trim() !== "") ?? "";
}

// A citation as CourtListener gives it: a text, or (in a cluster) an object
// {volume, reporter, page, type}, which it writes "volume reporter page"
// ("410 U.S. 113"). Anything else gives no text.
export function citationText(value: unknown): string {
  if (typeof value === "string") return value;
  const fields = record(value);
  const part = (item: unknown) =>
    typeof item === "string" ? item.trim() : typeof item === "number" && Number.isFinite(item) ? String(item) : "";
  const [volume, reporter, page] = [part(fields.volume), part(fields.reporter), part(fields.page)];
  return volume && reporter && page ? `${volume} ${reporter} ${page}` : "";
}

// An address CourtListener gives: a full http(s) address as it is, a path on
// its web host otherwise; anything that then is no http(s) address is
// dropped, so a hostile answer cannot make a link open something else.
export function caseAddress(value: unknown, origin: string): string {
  const given = typeof value === "string" ? value.trim() : "";
  if (!given) return "";
  const address = /^https?:\/\//.test(given) ? given : `${origin}${given.startsWith("/") ? "" : "/"}${given}`;
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : "";
  } catch {
    return "";
  }
}

// A JSON object's fields; anything else has none.
export function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}
