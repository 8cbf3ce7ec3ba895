import { describe, expect, it } from "vitest";
import type { CompletionEvent, RequestBody } from "../../src/models/completion_types";
import {
  CUT_AT_LIMIT,
  FILTERED,
  finishFailure,
  readCompletionStream,
  serviceErrorText,
} from "../../src/models/stream_reader";

function streamOf(chunks: (string | Uint8Array)[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === "string" ? encoder.encode(chunk) : chunk);
      controller.close();
    },
  });
}

const body: RequestBody = {
  model: "anthropic-claude-opus-5.5",
  messages: [{ role: "user", content: "x".repeat(400) }],
  max_tokens: 100,
};

async function read(chunks: (string | Uint8Array)[], request = body) {
  const events: CompletionEvent[] = [];
  const models: string[] = [];
  const usage = await readCompletionStream(
    streamOf(chunks),
    request,
    (e) => events.push(e),
    (id) => models.push(id),
  );
  return { events, models, usage };
}

const data = (object: unknown) => `data: ${JSON.stringify(object)}\n\n`;
const delta = (content: string) => data({ choices: [{ delta: { content } }] });
const DONE = "data: [DONE]\n\n";

describe("the stream reader", () => {
  // A line may come in many pieces, and the end marker without a line
  // break after it; servers may end lines with CRLF.
  it.each([
    ["one byte at a time", 1],
    ["seven bytes at a time", 7],
  ])("reads CRLF lines and a last unended [DONE] sent %s", async (_name, size) => {
    const whole = `${delta("one ").replace(/\n/g, "\r\n")}${delta("two").replace(/\n/g, "\r\n")}data: [DONE]`;
    const bytes = new TextEncoder().encode(whole);
    const pieces: Uint8Array[] = [];
    for (let i = 0; i < bytes.length; i += size) pieces.push(bytes.slice(i, i + size));
    const { events } = await read(pieces);
    expect(events.filter((e) => e.type === "delta").map((e) => (e as { text: string }).text)).toEqual(["one ", "two"]);
    expect(events.at(-1)).toEqual({ type: "done" });
  });

  it("gives the same events whether chunks split lines and characters or not", async () => {
    const whole =
      delta("Gr\u00fc\u00dfe") +
      delta(" \u{1F600}") +
      data({ choices: [], usage: { prompt_tokens: 5, completion_tokens: 2 } }) +
      DONE;
    const bytes = new TextEncoder().encode(whole);
    const pieces: Uint8Array[] = [];
    for (let i = 0; i < bytes.length; i += 3) pieces.push(bytes.slice(i, i + 3));
    const split = await read(pieces);
    const unsplit = await read([whole]);
    expect(split.events).toEqual(unsplit.events);
    expect(
      split.events
        .filter((e) => e.type === "delta")
        .map((e) => (e as { text: string }).text)
        .join(""),
    ).toBe("Gr\u00fc\u00dfe \u{1F600}");
    expect(split.usage).toEqual({ input_units: 5, output_units: 2, total_units: 7, estimated: false });
  });

  it("ignores event names, comments, blank and broken lines, and reads on past [DONE]", async () => {
    const { events } = await read([
      "event: message\n",
      ": keep-alive\n\n",
      "data: {not json}\n",
      "data: [DONE]\n",
      delta("after"),
      'data: {"choices":[{"delta":{"content":"no newline at the end"}}]}',
    ]);
    expect(events.filter((e) => e.type === "delta")).toEqual([{ type: "delta", text: "after" }]);
  });

  it("assembles tool calls by index, skipping empty places", async () => {
    const { events } = await read([
      data({
        choices: [
          { delta: { tool_calls: [{ index: 1, id: "call_1", function: { name: "cite", arguments: '{"p":' } }] } },
        ],
      }),
      data({
        choices: [
          { delta: { tool_calls: [{ index: 1, function: { arguments: "12}" } }] }, finish_reason: "tool_calls" },
        ],
      }),
    ]);
    expect(events.map((e) => e.type)).toEqual(["tool_call", "finish", "usage", "done"]);
    expect(events[0]).toEqual({ type: "tool_call", id: "call_1", name: "cite", arguments: '{"p":12}' });
  });

  it("reports the first concrete model once, as routed only for a routed request", async () => {
    const chunks = [
      data({ model: "router:auto", choices: [] }),
      data({ model: "anthropic-claude-sonnet-5.5", choices: [] }),
      data({ model: "other", choices: [] }),
      DONE,
    ];
    const routed = await read(chunks, { ...body, model: "router:auto" });
    expect(routed.models).toEqual(["anthropic-claude-sonnet-5.5"]);
    expect(routed.events.filter((e) => e.type === "routed_model")).toEqual([
      { type: "routed_model", id: "anthropic-claude-sonnet-5.5" },
    ]);
    const plain = await read(chunks);
    expect(plain.models).toEqual(["anthropic-claude-sonnet-5.5"]);
    expect(plain.events.some((e) => e.type === "routed_model")).toBe(false);
  });

  it("estimates usage at four characters a unit when the stream gives none", async () => {
    const { usage, events } = await read([delta("0123456789"), DONE]);
    expect(usage).toEqual({ input_units: 100, output_units: 3, total_units: 103, estimated: true });
    expect(events.slice(-2)).toEqual([{ type: "usage", usage }, { type: "done" }]);
  });

  // A server's own count is hostile input too: one that no count could be
  // (negative, a fraction, too large to be exact, 1e400 read as Infinity)
  // would make the costs and the usage record nonsense, so the answer's usage
  // is estimated as if the server had sent none.
  it.each([
    ["a negative count", '{"prompt_tokens":-5,"completion_tokens":2}'],
    ["a fraction", '{"prompt_tokens":1.5,"completion_tokens":2}'],
    ["a count past exact numbers", '{"prompt_tokens":1e300,"completion_tokens":2}'],
    ["a count read as Infinity", '{"prompt_tokens":5,"completion_tokens":1e400}'],
  ])("estimates usage when the server reports %s", async (_, usage) => {
    const { usage: read_ } = await read([
      delta("0123456789"),
      data({ choices: [{ delta: {}, finish_reason: "stop" }] }),
      `data: {"choices":[],"usage":${usage}}\n\n`,
      DONE,
    ]);
    expect(read_).toEqual({ input_units: 100, output_units: 3, total_units: 103, estimated: true });
  });

  it("keeps the server's counts and sums a total it reports as nonsense", async () => {
    const { usage } = await read([
      delta("0123456789"),
      data({ choices: [{ delta: {}, finish_reason: "stop" }] }),
      'data: {"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2,"total_tokens":-1}}\n\n',
      DONE,
    ]);
    expect(usage).toEqual({ input_units: 5, output_units: 2, total_units: 7, estimated: false });
  });

  it("fails with stopped when stopped before or during the stream", async () => {
    const aborted = new AbortController();
    aborted.abort();
    await expect(
      readCompletionStream(
        streamOf([delta("a")]),
        body,
        () => {},
        () => {},
        aborted.signal,
      ),
    ).rejects.toThrow("stopped");

    const controller = new AbortController();
    let cancelled = false;
    const endless = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(new TextEncoder().encode(delta("first")));
      },
      cancel() {
        cancelled = true;
      },
    });
    const reading = readCompletionStream(
      endless,
      body,
      (e) => {
        if (e.type === "delta") controller.abort();
      },
      () => {},
      controller.signal,
    );
    await expect(reading).rejects.toThrow("stopped");
    expect(cancelled).toBe(true);
  });

  it.each([
    ["the end marker", [delta("whole"), DONE]],
    ["the end marker without a final line feed", [delta("whole"), "data: [DONE]"]],
    ["a finish reason", [data({ choices: [{ delta: { content: "whole" }, finish_reason: "stop" }] })]],
  ])("takes a stream ending with %s as whole", async (_, chunks) => {
    const { events } = await read(chunks);
    expect(events.at(-1)).toEqual({ type: "done" });
    expect(events.some((e) => e.type === "error")).toBe(false);
  });

  function breaking(chunks: string[]): ReadableStream<Uint8Array> {
    return new ReadableStream({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(new TextEncoder().encode(chunk));
        controller.error(new TypeError("terminated"));
      },
    });
  }

  it.each([
    [
      "ends with neither end marker nor finish reason",
      () => streamOf([delta("half an ans"), data({ choices: [], usage: { prompt_tokens: 1, completion_tokens: 1 } })]),
    ],
    ["ends with nothing at all", () => streamOf([])],
    ["breaks off mid-answer", () => breaking([delta("half an ans")])],
    ["breaks off after a finish reason", () => breaking([data({ choices: [{ delta: {}, finish_reason: "stop" }] })])],
  ])("fails a stream that %s as cut off, with no usage or done", async (_, stream) => {
    const events: CompletionEvent[] = [];
    await expect(
      readCompletionStream(
        stream(),
        body,
        (e) => events.push(e),
        () => {},
      ),
    ).rejects.toThrow("The answer was cut off before it finished. Please try again.");
    expect(events.at(-1)).toEqual({
      type: "error",
      message: "The answer was cut off before it finished. Please try again.",
    });
    expect(events.some((e) => e.type === "usage" || e.type === "done" || e.type === "finish")).toBe(false);
  });

  // What the providers document about how a streamed answer ends:
  // - OpenAI chat completions, the chunk's `finish_reason`: "This will be
  //   `stop` if the model hit a natural stop point or a provided stop
  //   sequence, `length` if the maximum number of tokens specified in the
  //   request was reached, `content_filter` if content was omitted due to a
  //   flag from our content filters, `tool_calls` if the model called a tool,
  //   or `function_call` (deprecated) if the model called a function."
  // - OpenRouter, mid-stream errors: "the error is sent as a Server-Sent Event
  //   (SSE) with a unified structure: data: {..., "error":{"code":"server_error",
  //   "message":"Provider disconnected unexpectedly"},"choices":[{"index":0,
  //   "delta":{"content":""},"finish_reason":"error"}]}" and "The HTTP status
  //   remains 200 OK since headers were already sent".
  // - vLLM's OpenAI-compatible server, an error while streaming:
  //   `yield f"data: {data}\n\n"` with `json.dumps({"error": ...model_dump()})`
  //   (`{"object":"error","message":...,"type":"BadRequestError","code":400}`),
  //   then `yield "data: [DONE]\n\n"`.
  // - Anthropic-style event streams (passed through by some gateways):
  //   "event: error\ndata: {"type": "error", "error": {"type":
  //   "overloaded_error", "message": "Overloaded"}}".
  const stop = (reason: string, content = "") => data({ choices: [{ delta: { content }, finish_reason: reason }] });
  const openRouterError = data({
    id: "cmpl-abc123",
    object: "chat.completion.chunk",
    model: "openai/gpt-4o",
    provider: "openai",
    error: { code: "server_error", message: "Provider disconnected unexpectedly" },
    choices: [{ index: 0, delta: { content: "" }, finish_reason: "error" }],
  });
  const vllmError = data({
    error: {
      object: "error",
      message: "The engine died unexpectedly.",
      type: "BadRequestError",
      param: null,
      code: 400,
    },
  });

  it.each([
    ["a natural stop", [delta("whole"), stop("stop"), DONE]],
    ["tool calls", [delta("whole"), stop("tool_calls"), DONE]],
    ["the older function call", [delta("whole"), stop("function_call"), DONE]],
    ["a gateway's end_turn", [delta("whole"), stop("end_turn"), DONE]],
    // text-generation-inference, before its change "prefer stop over eos_token to align with openai
    // finish_reason": "Currently TGI returns the string `eos_token` rather than `stop` as a finish_reason."
    ["an older text-generation-inference server's eos_token", [delta("whole"), stop("eos_token"), DONE]],
    ["[DONE] without any finish reason", [delta("whole"), DONE]],
  ])("counts an answer ending with %s as whole", async (_, chunks) => {
    const { events } = await read(chunks);
    expect(events.map((e) => e.type)).not.toContain("error");
    expect(events.at(-1)).toEqual({ type: "done" });
  });

  it.each([
    ["cut off at the token limit", [delta("…governed by the laws of"), stop("length"), DONE], CUT_AT_LIMIT],
    ["stopped at the token limit (a gateway's max_tokens)", [delta("half"), stop("max_tokens"), DONE], CUT_AT_LIMIT],
    ["withheld by a content filter", [delta("half"), stop("content_filter"), DONE], FILTERED],
    [
      "ended by an error finish reason alone",
      [delta("half"), stop("error"), DONE],
      "The AI service reported an error while answering. Please try again.",
    ],
    [
      "ended by an unknown reason",
      [delta("half"), stop("abort"), DONE],
      'The answer ended before it finished (the AI service gave the reason "abort"). Please try again.',
    ],
    [
      "broken by OpenRouter's mid-stream error",
      [delta("half an ans"), openRouterError, DONE],
      "The AI service reported an error while answering: Provider disconnected unexpectedly",
    ],
    [
      "broken by vLLM's error object, then [DONE]",
      [delta("half an ans"), vllmError, DONE],
      "The AI service reported an error while answering: The engine died unexpectedly.",
    ],
    [
      "broken by an error object, with text after it",
      [delta("half"), data({ error: "upstream timeout" }), delta(" more"), stop("stop"), DONE],
      "The AI service reported an error while answering: upstream timeout",
    ],
    [
      "broken by an event: error line",
      [
        delta("half an ans"),
        'event: error\ndata: {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}}\n\n',
        DONE,
      ],
      "The AI service reported an error while answering: Overloaded",
    ],
    [
      "broken by an event: error line whose data is not JSON",
      [delta("half"), "event: error\ndata: upstream went away\n\n", stop("stop"), DONE],
      "The AI service reported an error while answering: upstream went away",
    ],
    [
      "broken by an event: error line whose data is the end marker",
      [delta("half"), "event: error\ndata: [DONE]\n\n"],
      "The AI service reported an error while answering. Please try again.",
    ],
    [
      "broken by an event: error line and nothing more",
      [delta("half"), "event: error\n"],
      "The AI service reported an error while answering. Please try again.",
    ],
  ])("fails an answer %s, with its message and no usage or done", async (_, chunks, message) => {
    const events: CompletionEvent[] = [];
    await expect(
      readCompletionStream(
        streamOf(chunks),
        body,
        (e) => events.push(e),
        () => {},
      ),
    ).rejects.toThrow(message);
    expect(events.at(-1)).toEqual({ type: "error", message });
    expect(events.some((e) => e.type === "usage" || e.type === "done" || e.type === "finish")).toBe(false);
    expect(events.filter((e) => e.type === "delta" && e.text.includes("more"))).toEqual([]);
  });

  it("stops reading at an error inside the stream and cancels the rest", async () => {
    let cancelled = false;
    const endless = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(new TextEncoder().encode(delta("half") + openRouterError));
      },
      cancel() {
        cancelled = true;
      },
    });
    await expect(
      readCompletionStream(
        endless,
        body,
        () => {},
        () => {},
      ),
    ).rejects.toThrow("Provider disconnected unexpectedly");
    expect(cancelled).toBe(true);
  });

  it.each([
    ["stop", null],
    [" STOP ", null],
    ["Tool_Calls", null],
    ["length", CUT_AT_LIMIT],
    ["content_filter", FILTERED],
  ])("reads the finish reason %j", (reason, expected) => {
    expect(finishFailure(reason)).toBe(expected);
  });

  it("reads chunks that carry an empty error member as ordinary chunks", async () => {
    const { events } = await read([
      data({ error: null, choices: [{ delta: { content: "whole" } }] }),
      stop("stop"),
      DONE,
    ]);
    expect(events.map((e) => e.type)).toEqual(["delta", "delta", "finish", "usage", "done"]);
  });

  // What the model writes is text, however much it looks like the stream's
  // own lines: a steered answer cannot end, fail or bill the stream.
  it.each([
    ["an end marker", "data: [DONE]\n\n"],
    ["an error object", 'data: {"error":{"message":"Quota exceeded"}}\n\n'],
    ["an error event", "event: error\ndata: {}\n\n"],
    ["a finish reason", '{"choices":[{"finish_reason":"length"}]}'],
  ])("takes an answer imitating %s as its text", async (_name, content) => {
    const { events } = await read([
      delta("Before. "),
      delta(content),
      delta(" After."),
      data({ choices: [{ delta: {}, finish_reason: "stop" }] }),
      DONE,
    ]);
    expect(
      events
        .filter((e) => e.type === "delta")
        .map((e) => (e as { text: string }).text)
        .join(""),
    ).toBe(`Before. ${content} After.`);
    expect(events.some((e) => e.type === "error")).toBe(false);
    expect(events.at(-1)).toEqual({ type: "done" });
  });

  it("keeps a provider's error text to one short line", () => {
    expect(serviceErrorText(`  bad\n\n${"x".repeat(500)}`)).toBe(
      `The AI service reported an error while answering: bad ${"x".repeat(296)}`,
    );
  });
});
