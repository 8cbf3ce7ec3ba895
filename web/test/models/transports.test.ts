import { describe, expect, it } from "vitest";
import type { CompletionEvent, RequestBody } from "../../src/models/completion_types";
import {
  MODEL_NOT_AVAILABLE,
  ownKeyModel,
  ownKeyTransport,
  type RelayAnswer,
} from "../../src/models/own_key_transport";
import { normaliseMessages, RESPONSE_LIMIT_REQUIRED } from "../../src/models/request_shape";

const body: RequestBody = {
  model: "anthropic-claude-opus-5.5",
  messages: [{ role: "user", content: "hi" }],
  max_tokens: 50,
  affinity_id: "run-1",
};

function sseStream(text: string): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(c) {
      c.enqueue(new TextEncoder().encode(text));
      c.close();
    },
  });
}

describe("the own-key route", () => {
  it.each([
    ["digitalocean", "anthropic-claude-opus-4.8", "anthropic-claude-opus-4.8"],
    ["vercel", "anthropic-claude-opus-4.8", null],
    ["vercel", "anthropic-claude-5.5-haiku", "anthropic/claude-haiku-5.5"],
    ["vercel", "router:auto", "anthropic/claude-opus-5.5"],
    ["digitalocean", "some-Fable-model", null],
  ] as const)("%s maps %s", (provider, id, mapped) => {
    expect(ownKeyModel(provider, id)).toBe(mapped);
  });

  const server = { address: "http://127.0.0.1:11434", model: "llama3.2:latest", onThisComputer: true };
  it.each([
    // Whatever tier the choice rules picked, the server's one model.
    ["anthropic-claude-opus-5.5", "llama3.2:latest"],
    ["anthropic-claude-5.5-haiku", "llama3.2:latest"],
    ["router:auto", "llama3.2:latest"],
    ["some-Fable-model", null],
  ] as const)("the own server maps %s to %s", (id, mapped) => {
    expect(ownKeyModel("own_server", id, server)).toBe(mapped);
    expect(ownKeyModel("own_server", id, null)).toBe(null);
  });

  it("sends the server's model to its own address; a stream without usage is estimated", async () => {
    let sentText = "";
    const events: CompletionEvent[] = [];
    const usage = await ownKeyTransport(body, (e) => events.push(e), {
      provider: "own_server",
      server,
      onModel: () => {},
      send: async (text) => {
        sentText = text;
        // Ollama before stream_options existed: no usage chunk.
        return {
          ok: true,
          stream: sseStream(
            'data: {"model":"llama3.2:latest","choices":[{"index":0,"delta":{"content":"Hello there"}}]}\n\n' +
              'data: {"model":"llama3.2:latest","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]}\n\ndata: [DONE]\n\n',
          ),
        };
      },
    });
    expect(JSON.parse(sentText).model).toBe("llama3.2:latest");
    expect(events[0]).toEqual({ type: "endpoint", url: "http://127.0.0.1:11434/v1/chat/completions" });
    expect(usage).toEqual({ input_units: 1, output_units: 3, total_units: 4, estimated: true });
  });

  it("refuses a model the provider cannot serve before sending anything", async () => {
    let sent = false;
    const send = async (): Promise<RelayAnswer> => {
      sent = true;
      return { ok: false, status: 500, message: "" };
    };
    await expect(
      ownKeyTransport({ ...body, model: "anthropic-claude-opus-4.8" }, () => {}, {
        provider: "vercel",
        send,
        onModel: () => {},
      }),
    ).rejects.toThrow(MODEL_NOT_AVAILABLE);
    expect(sent).toBe(false);
  });

  it("names Vercel's model, leaves the body's shaping to the relay, and streams the answer", async () => {
    let sentText = "";
    const events: CompletionEvent[] = [];
    const usage = await ownKeyTransport(body, (e) => events.push(e), {
      provider: "vercel",
      onModel: () => {},
      send: async (text) => {
        sentText = text;
        return {
          ok: true,
          stream: sseStream(
            'data: {"choices":[{"delta":{"content":"ok"}}],"usage":{"prompt_tokens":3,"completion_tokens":1}}\ndata: [DONE]\n',
          ),
        };
      },
    });
    expect(JSON.parse(sentText)).toEqual({
      model: "anthropic/claude-opus-5.5",
      messages: [{ role: "user", content: "hi" }],
      max_tokens: 50,
      affinity_id: "run-1",
    });
    expect(events.map((e) => e.type)).toEqual(["endpoint", "delta", "usage", "done"]);
    expect(usage.estimated).toBe(false);
  });

  it("reports the provider's refusal as an error event and the failure", async () => {
    const events: CompletionEvent[] = [];
    const refusal = ownKeyTransport(body, (e) => events.push(e), {
      provider: "digitalocean",
      onModel: () => {},
      send: async () => ({ ok: false, status: 401, message: "Your DigitalOcean key was refused." }),
    });
    await expect(refusal).rejects.toThrow("Your DigitalOcean key was refused.");
    expect(events.at(-1)).toEqual({ type: "error", message: "Your DigitalOcean key was refused." });
  });

  it.each([0, -1, 2.5, undefined])("requires a response limit (%s)", async (limit) => {
    const request = { ...body, max_tokens: limit } as unknown as RequestBody;
    await expect(
      ownKeyTransport(request, () => {}, {
        provider: "digitalocean",
        onModel: () => {},
        send: async () => ({ ok: false, status: 0, message: "" }),
      }),
    ).rejects.toThrow(RESPONSE_LIMIT_REQUIRED);
  });
});

it("normalises tool calls and drops empty ones", () => {
  expect(
    normaliseMessages([
      { role: "assistant", content: "", tool_calls: [{ id: "c1", name: "cite", arguments: "" }] },
      { role: "user", content: "x", tool_calls: [] },
    ]),
  ).toEqual([
    {
      role: "assistant",
      content: "",
      tool_calls: [{ id: "c1", type: "function", function: { name: "cite", arguments: "{}" } }],
    },
    { role: "user", content: "x" },
  ]);
});
