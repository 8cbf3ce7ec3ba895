// The JSON value a model's answer carries, read the way a careful client
// reads it. Models asked for "ONLY a JSON object" still wrap it in a code
// fence (```json, ```JSON, ~~~, an unclosed one), put a sentence before or
// after it (which may itself hold braces), leave trailing commas or
// comments, break a line inside a string, or send the object twice. All of
// that is recovered here; an answer that still cannot be read is null, for
// the caller to report as a failure, never as "nothing to do".
//
// Each candidate is scanned once and the next starts after it, so a hostile
// answer costs linear time.

interface Candidate {
  text: string;
  // Where the scan stopped: the next candidate starts after it.
  end: number;
}

// From an opening brace or bracket at `start`, the balanced value with
// comments dropped, trailing commas removed and raw control characters in
// strings escaped; null when the answer ends first. Pieces are gathered in a
// list and a comma is held back until the next token shows whether it
// trails, so nothing already gathered is read again.
function balancedFrom(reply: string, start: number): Candidate | null {
  const out: string[] = [];
  // A comma not yet written, with the white space after it.
  let held: string | null = null;
  let depth = 0;
  let inString = false;
  const write = (piece: string) => {
    if (held !== null) {
      out.push(held);
      held = null;
    }
    out.push(piece);
  };
  for (let i = start; i < reply.length; i++) {
    const c = reply[i] as string;
    if (inString) {
      if (c === "\\") {
        out.push(c + (reply[i + 1] ?? ""));
        i++;
      } else if (c === '"') {
        inString = false;
        out.push(c);
      } else if (c === "\n") out.push("\\n");
      else if (c === "\r") out.push("\\r");
      else if (c === "\t") out.push("\\t");
      else out.push(c);
      continue;
    }
    if (c === '"') {
      inString = true;
      write(c);
    } else if (c === "/" && reply[i + 1] === "/") {
      const line = reply.indexOf("\n", i);
      i = line < 0 ? reply.length : line - 1;
    } else if (c === "/" && reply[i + 1] === "*") {
      const close = reply.indexOf("*/", i + 2);
      if (close < 0) return null;
      i = close + 1;
    } else if (c === ",") {
      write("");
      held = c;
    } else if (c === " " || c === "\n" || c === "\r" || c === "\t") {
      if (held !== null) held += c;
      else out.push(c);
    } else if (c === "}" || c === "]") {
      // A comma right before a closing bracket trails: it is dropped.
      held = null;
      out.push(c);
      depth--;
      if (depth === 0) return { text: out.join(""), end: i + 1 };
    } else {
      if (c === "{" || c === "[") depth++;
      write(c);
    }
  }
  return null;
}

// The first value in the answer, starting at a "{" or "[", that parses and
// that `wanted` accepts (so a "[p2]" in the prose is passed over); null when
// there is none. A value that opens and never closes ends the search: what
// follows is inside it, and a piece of a broken answer is no answer.
export function jsonValueIn(reply: string, wanted: (value: unknown) => boolean): unknown {
  return jsonFoundIn(reply, wanted)?.value ?? null;
}

// The same, with where the value stands in the answer.
export function jsonFoundIn(
  reply: string,
  wanted: (value: unknown) => boolean,
): { value: unknown; start: number; end: number } | null {
  let from = 0;
  for (;;) {
    const brace = reply.indexOf("{", from);
    const bracket = reply.indexOf("[", from);
    const start = brace < 0 ? bracket : bracket < 0 ? brace : Math.min(brace, bracket);
    if (start < 0) return null;
    const candidate = balancedFrom(reply, start);
    if (!candidate) return null;
    try {
      const value: unknown = JSON.parse(candidate.text);
      if (wanted(value)) return { value, start, end: candidate.end };
    } catch {
      // not JSON after all: look further on
    }
    from = candidate.end;
  }
}

export interface Fence {
  start: number;
  contentStart: number;
  contentEnd: number;
  end: number;
  closed: boolean;
}

// The code fences of a Markdown answer whose language is empty or
// `language` (any case), fenced with ``` or ~~~, in order: where each starts,
// where its content starts and ends, and where it ends (the end of the answer
// for one never closed). Read line by line, so it costs linear time.
export function fencesIn(text: string, language: string): Fence[] {
  const fences: Fence[] = [];
  let open: { start: number; marker: string; contentStart: number; wanted: boolean } | null = null;
  for (let lineStart = 0; lineStart <= text.length;) {
    const newline = text.indexOf("\n", lineStart);
    const lineEnd = newline < 0 ? text.length : newline;
    const line = text.slice(lineStart, lineEnd);
    const body = line.trimStart();
    const indent = line.length - body.length;
    const marker = body.startsWith("```") ? "```" : body.startsWith("~~~") ? "~~~" : "";
    if (marker && indent <= 3) {
      const at = lineStart + indent;
      const rest = body.replace(/^[`~]+/, "").trim();
      if (open === null) {
        const info = rest.toLowerCase();
        const wanted = info === "" || info === language;
        open = { start: at, marker, contentStart: Math.min(lineEnd + 1, text.length), wanted };
      } else if (body.startsWith(open.marker) && rest === "") {
        const end = at + body.trimEnd().length;
        if (open.wanted) {
          fences.push({ start: open.start, contentStart: open.contentStart, contentEnd: lineStart, end, closed: true });
        }
        open = null;
      }
    }
    if (newline < 0) break;
    lineStart = newline + 1;
  }
  if (open?.wanted) {
    fences.push({
      start: open.start,
      contentStart: open.contentStart,
      contentEnd: text.length,
      end: text.length,
      closed: false,
    });
  }
  return fences;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
}

// The member `key` of the answer's value with keys compared in any case
// ("Changes", "CHANGES").
export function memberOf(object: Record<string, unknown>, key: string): unknown {
  if (key in object) return object[key];
  const wanted = key.toLowerCase();
  const found = Object.keys(object).find((name) => name.trim().toLowerCase() === wanted);
  return found === undefined ? undefined : object[found];
}

// The list an answer gives under `key`: the wrapper's list as asked for, a
// bare list, or one entry where a list was asked for. `isEntry` says what an
// entry looks like.
export function listIn(
  value: unknown,
  key: string,
  isEntry: (entry: Record<string, unknown>) => boolean,
): Record<string, unknown>[] | null {
  const entries = (list: unknown[]) => list.filter((entry): entry is Record<string, unknown> => isRecord(entry));
  if (Array.isArray(value)) return entries(value);
  if (!isRecord(value)) return null;
  const member = memberOf(value, key);
  if (Array.isArray(member)) return entries(member);
  if (isRecord(member)) return [member];
  if (isEntry(value)) return [value];
  return null;
}

// An enumerated value ("Reject", " REJECT ", "reject.") as one of `words`,
// compared without case, surrounding space or closing punctuation; null
// when it is none of them.
export function wordOf<T extends string>(value: unknown, words: readonly T[]): T | null {
  if (typeof value !== "string" || value.length > 60) return null;
  const word = value
    .trim()
    .toLowerCase()
    .replace(/[\s.!:;,]+$/, "")
    .replace(/\s+/g, " ");
  return words.find((candidate) => candidate === word) ?? null;
}
