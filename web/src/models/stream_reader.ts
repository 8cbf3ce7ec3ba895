// Turns an OpenAI-style server-sent event stream into completion events and
// a usage record. Both routes (the inference proxy and the own-key relay)
// deliver this format.
import type { Usage } from "./costs";
import type { EventCallback, RequestBody, ToolCall } from "./completion_types";

export const STOPPED = "stopped";
// A stream that broke off, or ended with neither its end marker nor a
// finish reason.
export const CUT_OFF = "The answer was cut off before it finished. Please try again.";
export const CUT_AT_LIMIT =
  "The answer was cut off before it finished: it reached the longest answer allowed. Please try again, or ask for less at a time.";
export const FILTERED =
  "The AI service's content filter stopped the answer before it finished. Please try again, or put the request another way.";
export const SERVICE_ERROR = "The AI service reported an error while answering.";

// The longest part of a provider's own error text we show.
const PROVIDER_TEXT_LIMIT = 300;

export function serviceErrorText(detail: string): string {
  const text = detail.replace(/\s+/g, " ").trim().slice(0, PROVIDER_TEXT_LIMIT);
  return text ? `The AI service reported an error while answering: ${text}` : `${SERVICE_ERROR} Please try again.`;
}

// What a finish reason means for the answer: null when the answer is whole.
// Providers send "stop" for a natural end and "tool_calls" (once
// "function_call") for tool calls; gateways that pass a model's own words
// through send "end_turn" or "stop_sequence" for the same, and servers a
// firm may run send "eos_token" or "eos" (older text-generation-inference
// releases). Anything else ended the answer early.
const NATURAL_ENDS = ["stop", "tool_calls", "function_call", "end_turn", "stop_sequence", "eos_token", "eos"];

export function finishFailure(reason: string): string | null {
  const word = reason.trim().toLowerCase();
  if (NATURAL_ENDS.includes(word)) return null;
  if (word === "length" || word === "max_tokens") return CUT_AT_LIMIT;
  if (word === "content_filter") return FILTERED;
  if (word === "error") return `${SERVICE_ERROR} Please try again.`;
  return `The answer ended before it finished (the AI service gave the reason "${reason.slice(0, 40)}"). Please try again.`;
}

interface ParsedLine {
  text?: string;
  fragments: { index: number; id?: string; name?: string; arguments?: string }[];
  finish?: string;
  usage?: Usage;
  model?: string;
  // The provider's own words when the line reports an error ("" when it
  // gives none).
  error?: string;
}

const END_MARKER = "[DONE]";

// The message of an error a provider sends inside its stream: a top-level
// `error` (an object with `message`, or a text), or an object that is itself
// the error (`object` or `type` "error").
function errorIn(object: Record<string, unknown>): string | undefined {
  const error = object.error;
  if (typeof error === "string") return error;
  if (error && typeof error === "object") {
    const message = (error as Record<string, unknown>).message;
    return typeof message === "string" ? message : "";
  }
  if (object.object === "error" || object.type === "error") {
    return typeof object.message === "string" ? object.message : "";
  }
  return undefined;
}

// A count of units as a server could mean it: a whole number, not negative,
// small enough to add up exactly. Anything else (1e400 parses as Infinity) is
// no count, and the usage is estimated instead.
function isCount(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function parseDataLine(line: string): ParsedLine | null {
  const payload = line.slice(5).trim();
  if (!payload || payload === END_MARKER) return null;
  let data: unknown;
  try {
    data = JSON.parse(payload);
  } catch {
    return null;
  }
  if (!data || typeof data !== "object") return null;
  const object = data as Record<string, unknown>;
  const parsed: ParsedLine = { fragments: [] };
  const error = errorIn(object);
  if (error !== undefined) parsed.error = error;
  const usage = object.usage as Record<string, unknown> | undefined;
  if (usage && isCount(usage.prompt_tokens) && isCount(usage.completion_tokens)) {
    const total = usage.prompt_tokens + usage.completion_tokens;
    parsed.usage = {
      input_units: usage.prompt_tokens,
      output_units: usage.completion_tokens,
      total_units: isCount(usage.total_tokens) && isCount(total) ? usage.total_tokens : total,
      estimated: false,
    };
  }
  if (typeof object.model === "string" && object.model) parsed.model = object.model;
  const choice = Array.isArray(object.choices) ? (object.choices[0] as Record<string, unknown> | undefined) : undefined;
  const delta = choice?.delta as Record<string, unknown> | undefined;
  if (typeof delta?.content === "string") parsed.text = delta.content;
  if (Array.isArray(delta?.tool_calls)) {
    delta.tool_calls.forEach((entry: unknown, position: number) => {
      const call = (entry ?? {}) as Record<string, unknown>;
      const fn = (call.function ?? {}) as Record<string, unknown>;
      const fragment: ParsedLine["fragments"][number] = {
        index: typeof call.index === "number" ? call.index : position,
      };
      if (typeof call.id === "string") fragment.id = call.id;
      if (typeof fn.name === "string") fragment.name = fn.name;
      if (typeof fn.arguments === "string") fragment.arguments = fn.arguments;
      parsed.fragments.push(fragment);
    });
  }
  if (typeof choice?.finish_reason === "string") parsed.finish = choice.finish_reason;
  return parsed;
}

function requestCharacters(body: RequestBody): number {
  return body.messages.reduce(
    (sum, message) => sum + (typeof message.content === "string" ? message.content.length : 0),
    0,
  );
}

export async function readCompletionStream(
  stream: ReadableStream<Uint8Array>,
  body: RequestBody,
  onEvent: EventCallback,
  onModel: (id: string) => void,
  signal?: AbortSignal,
): Promise<Usage> {
  const reader = stream.getReader();
  let cancelled = false;
  const cancel = () => {
    if (cancelled) return;
    cancelled = true;
    void reader.cancel().catch(() => {});
  };
  if (signal?.aborted) {
    cancel();
    throw new Error(STOPPED);
  }
  signal?.addEventListener("abort", cancel);

  const decoder = new TextDecoder();
  const calls: ToolCall[] = [];
  // The pieces of the line not yet ended. Only each new piece is searched
  // for a line break, so a line sent in many pieces is read once, not again
  // with every piece that adds to it.
  let pending: string[] = [];
  let outputCharacters = 0;
  let finish: string | undefined;
  let usage: Usage | undefined;
  let modelReported = false;
  let ended = false;
  // The error the stream itself reported, which ends the reading at once.
  let failure: string | null = null;
  // The name of the event the next data lines belong to (until a blank line).
  let eventName = "";
  const fail = (message: string): Error => {
    onEvent({ type: "error", message });
    return new Error(message);
  };

  const handle = (parsed: ParsedLine) => {
    if (parsed.text !== undefined) {
      outputCharacters += parsed.text.length;
      onEvent({ type: "delta", text: parsed.text });
    }
    for (const fragment of parsed.fragments) {
      while (calls.length <= fragment.index) calls.push({ id: "", name: "", arguments: "" });
      const call = calls[fragment.index] as ToolCall;
      if (fragment.id) call.id = fragment.id;
      if (fragment.name) call.name = fragment.name;
      if (fragment.arguments) call.arguments += fragment.arguments;
    }
    if (parsed.finish !== undefined) finish = parsed.finish;
    if (parsed.usage) usage = parsed.usage;
    if (parsed.model && !modelReported && !parsed.model.startsWith("router:")) {
      modelReported = true;
      onModel(parsed.model);
      if (body.model.startsWith("router:")) onEvent({ type: "routed_model", id: parsed.model });
    }
  };

  // One line of the stream; a line reporting an error sets `failure`.
  const take = (line: string) => {
    if (!line) {
      eventName = "";
      return;
    }
    if (line.startsWith("event:")) {
      eventName = line.slice(6).trim().toLowerCase();
      if (eventName === "error") failure = serviceErrorText("");
      return;
    }
    if (!line.startsWith("data:")) return;
    const payload = line.slice(5).trim();
    if (payload === END_MARKER) ended = true;
    const parsed = parseDataLine(line);
    if (eventName === "error") {
      failure = serviceErrorText(parsed?.error ?? (parsed || payload === END_MARKER ? "" : payload));
      return;
    }
    if (!parsed) return;
    if (parsed.error !== undefined) {
      failure = serviceErrorText(parsed.error);
      return;
    }
    handle(parsed);
  };

  try {
    reading: for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch {
        if (signal?.aborted) throw new Error(STOPPED);
        throw fail(CUT_OFF);
      }
      if (chunk.done) break;
      const text = decoder.decode(chunk.value, { stream: true });
      let start = 0;
      for (let end = text.indexOf("\n"); end >= 0; end = text.indexOf("\n", start)) {
        pending.push(text.slice(start, end));
        const line = pending.join("").trim();
        pending = [];
        start = end + 1;
        take(line);
        // An error inside the stream ends the answer here, whatever follows.
        if (failure !== null && eventName !== "error") break reading;
      }
      if (start < text.length) pending.push(text.slice(start));
    }
    if (failure === null) {
      const last = pending.join("").trim();
      if (last.startsWith("data:") && last.slice(5).trim() === END_MARKER) ended = true;
    }
    // A stream we cancelled ends like a finished one; it is still a stop.
    if (signal?.aborted) throw new Error(STOPPED);
    if (failure !== null) {
      cancel();
      throw fail(failure);
    }
    if (!ended && finish === undefined) throw fail(CUT_OFF);
    const early = finish === undefined ? null : finishFailure(finish);
    if (early !== null) throw fail(early);
  } finally {
    signal?.removeEventListener("abort", cancel);
  }

  for (const call of calls) {
    if (call.id || call.name || call.arguments) onEvent({ type: "tool_call", ...call });
  }
  if (finish !== undefined) onEvent({ type: "finish", reason: finish });
  const input = Math.ceil(requestCharacters(body) / 4);
  const output = Math.ceil(outputCharacters / 4);
  const result = usage ?? { input_units: input, output_units: output, total_units: input + output, estimated: true };
  onEvent({ type: "usage", usage: result });
  onEvent({ type: "done" });
  return result;
}
