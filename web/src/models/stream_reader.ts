// Turns an OpenAI-style server-sent event stream into completion events and
// a usage record. Both routes (the inference proxy and the own-key relay)
// deliver this format.
import type { Usage } from "./costs";
import type { EventCallback, RequestBody, ToolCall } from "./completion_types";

export const STOPPED = "stopped";
export const CUT_OFF = "The answer was cut off. Please try again.";

interface ParsedLine {
  text?: string;
  fragments: { index: number; id?: string; name?: string; arguments?: string }[];
  finish?: string;
  usage?: Usage;
  model?: string;
}

const END_MARKER = "[DONE]";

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
  const usage = object.usage as Record<string, unknown> | undefined;
  if (usage && typeof usage.prompt_tokens === "number" && typeof usage.completion_tokens === "number") {
    parsed.usage = {
      input_units: usage.prompt_tokens,
      output_units: usage.completion_tokens,
      total_units:
        typeof usage.total_tokens === "number" ? usage.total_tokens : usage.prompt_tokens + usage.completion_tokens,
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
  let buffer = "";
  let outputCharacters = 0;
  let finish: string | undefined;
  let usage: Usage | undefined;
  let modelReported = false;
  let ended = false;
  // A stream that breaks off, or ends without its end marker and without a
  // finish reason, is a truncated answer: it fails rather than pass as whole.
  const cutOff = (): Error => {
    onEvent({ type: "error", message: CUT_OFF });
    return new Error(CUT_OFF);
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

  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch {
        if (signal?.aborted) throw new Error(STOPPED);
        throw cutOff();
      }
      if (chunk.done) break;
      buffer += decoder.decode(chunk.value, { stream: true });
      for (let end = buffer.indexOf("\n"); end >= 0; end = buffer.indexOf("\n")) {
        const line = buffer.slice(0, end).trim();
        buffer = buffer.slice(end + 1);
        if (!line.startsWith("data:")) continue;
        if (line.slice(5).trim() === END_MARKER) ended = true;
        const parsed = parseDataLine(line);
        if (parsed) handle(parsed);
      }
    }
    const last = buffer.trim();
    if (last.startsWith("data:") && last.slice(5).trim() === END_MARKER) ended = true;
    // A stream we cancelled ends like a finished one; it is still a stop.
    if (signal?.aborted) throw new Error(STOPPED);
    if (!ended && finish === undefined) throw cutOff();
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
