// @vitest-environment jsdom
// Both routes against real programs: the inference proxy of the built account
// service in front of the provider stand-in, and the relay sender over the
// real page bridge, whose host side here plays the native relay by streaming
// the same stand-in's bytes as channel messages.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  latestCode,
  publishableKey,
  startAccountService,
  startStandInProvider,
} from "../../../account-service/tests/client/service.js";
import { findModel, type ModelRecord } from "../../src/models/catalogue";
import type { CompletionContext, CompletionEvent, RequestBody } from "../../src/models/completion_types";
import { CostMeter } from "../../src/models/cost_meter";
import { meteredCompletion } from "../../src/models/metered_completion";
import { ownKeyTransport, relaySender } from "../../src/models/own_key_transport";
import { proxyTransport } from "../../src/models/proxy_transport";
import { CUT_AT_LIMIT, FILTERED } from "../../src/models/stream_reader";
import { completeText } from "../../src/models/text_completion";

const key = "sk-do-" + "r".repeat(30);

interface Posted {
  id: number;
  cmd: string;
  args: { requestId: string; body: string; onEvent: { __channel__: number } };
}

let folder: string;
let provider: Awaited<ReturnType<typeof startStandInProvider>>;
let service: Awaited<ReturnType<typeof startAccountService>>;
let token: string;
const cancelled: string[] = [];
const relays = new Map<string, AbortController>();

// The native relay's behaviour: POST to the provider with streaming and
// usage asked for (the relay always asks; a provider sends usage only then),
// then status, data pieces and end on the channel, then the command's reply.
async function relay(posted: Posted): Promise<void> {
  const host = window.__KESTRIUM__ as unknown as {
    __reply(id: number, ok: boolean, value: unknown): void;
    __message(id: number, value: unknown): void;
  };
  const channel = posted.args.onEvent.__channel__;
  const abort = new AbortController();
  relays.set(posted.args.requestId, abort);
  try {
    const response = await fetch(`${provider.origin}/v1/chat/completions`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${key}` },
      body: JSON.stringify({ ...JSON.parse(posted.args.body), stream: true, stream_options: { include_usage: true } }),
      signal: abort.signal,
    });
    host.__message(channel, { t: "status", status: response.status, body: "" });
    const decoder = new TextDecoder();
    for await (const piece of response.body as unknown as AsyncIterable<Uint8Array>) {
      host.__message(channel, { t: "data", d: decoder.decode(piece, { stream: true }) });
    }
    host.__message(channel, { t: "end" });
    host.__reply(posted.id, true, null);
  } catch {
    host.__reply(posted.id, false, "stopped");
  }
}

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "kestrium-routes-"));
  const script = join(folder, "script.json");
  writeFileSync(
    script,
    JSON.stringify({
      answers: [
        { when: "slowly", text: "one two three four five six", chunk_chars: 4, delay_ms: 150 },
        { when: "drop", text: "one two three four five six", chunk_chars: 4, cut_after_chunks: 3 },
        { when: "token limit", text: "This Agreement is governed by the laws of", finish_reason: "length" },
        { when: "content filter", text: "The clause says", finish_reason: "content_filter" },
        {
          when: "engine fault",
          text: "one two three four five six seven eight",
          chunk_chars: 4,
          stream_error: "object",
          error: "The engine died unexpectedly.",
          error_after_chunks: 28,
        },
        {
          when: "overloaded",
          text: "one two three four five six seven eight",
          chunk_chars: 4,
          stream_error: "event",
          error: "Overloaded",
          error_after_chunks: 28,
        },
      ],
    }),
  );
  provider = await startStandInProvider(key, ["--script", script]);
  service = await startAccountService({ upstreamUrl: `${provider.origin}/v1/chat/completions`, upstreamKey: key });
  const supabase = createClient(service.url, publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const email = "routes@example.com";
  await supabase.auth.signUp({ email, password: "a long password" });
  const { data } = await supabase.auth.verifyOtp({
    email,
    token: latestCode(service.dataFolder, email),
    type: "email",
  });
  token = data.session?.access_token ?? "";

  const transport = {
    postMessage(text: string) {
      const posted = JSON.parse(text) as Posted;
      if (posted.cmd === "own_key_complete") void relay(posted);
      if (posted.cmd === "own_key_cancel") {
        cancelled.push(posted.args.requestId);
        relays.get(posted.args.requestId)?.abort();
        (window.__KESTRIUM__ as unknown as { __reply(id: number, ok: boolean, v: unknown): void }).__reply(
          posted.id,
          true,
          null,
        );
      }
    },
  };
  Object.assign(window, { webkit: { messageHandlers: { kestrium: transport } } });
  new Function(readFileSync(resolve(import.meta.dirname, "../../../native/src/app/bridge.js"), "utf8"))();
}, 60000);

afterAll(async () => {
  await service?.stop();
  await provider?.stop();
  rmSync(folder, { recursive: true, force: true });
});

function request(content: string): RequestBody {
  return { model: "anthropic-claude-sonnet-5.5", max_tokens: 200, messages: [{ role: "user", content }] };
}

// A completion context over `complete` that keeps every event and usage
// record it sees, with its own meter.
function watched(complete: CompletionContext["complete"]) {
  const events: CompletionEvent[] = [];
  const recorded: unknown[] = [];
  const meter = new CostMeter();
  const context: CompletionContext = {
    model: findModel("anthropic-claude-sonnet-5.5") as ModelRecord,
    matter: null,
    meter,
    budgetSpent: 0,
    budgetLimit: null,
    maxTokens: 200,
    complete,
    recordUsage: async (record) => {
      recorded.push(record);
    },
    onEvent: (event) => events.push(event),
  };
  return { context, events, recorded, meter };
}

function summary(events: CompletionEvent[]) {
  return {
    text: events
      .filter((e) => e.type === "delta")
      .map((e) => (e as { text: string }).text)
      .join(""),
    types: [...new Set(events.map((e) => e.type))],
    usage: events.find((e) => e.type === "usage"),
  };
}

describe("the two routes", () => {
  it("produce the same events and usage for the same request", async () => {
    const body = request("Document: lease.docx\n\n[p1] Parties\n[p2] Rent");
    const viaProxy: CompletionEvent[] = [];
    const viaRelay: CompletionEvent[] = [];
    const meta = { feature: "ask", run_id: "run-1", app_build: "dev" };
    await proxyTransport(body, (e) => viaProxy.push(e), {
      accessToken: token,
      matter: null,
      meta,
      onModel: () => {},
      serviceUrl: service.url,
    });
    await ownKeyTransport(body, (e) => viaRelay.push(e), {
      provider: "digitalocean",
      send: relaySender("run-1-1"),
      onModel: () => {},
    });
    expect(summary(viaRelay)).toEqual(summary(viaProxy));
    expect(summary(viaProxy).text).toMatch(/\[p1\]/);
    expect(summary(viaProxy).types).toEqual(["endpoint", "delta", "finish", "usage", "done"]);
    expect(viaProxy[0]).toEqual({ type: "endpoint", url: `${service.url}/functions/v1/inference-proxy` });
  });

  it("stops an own-key stream mid-way and cancels the native request", async () => {
    const stop = new AbortController();
    const reading = ownKeyTransport(
      request("answer slowly"),
      (e) => {
        if (e.type === "delta") stop.abort();
      },
      { provider: "digitalocean", send: relaySender("run-2-1"), onModel: () => {}, signal: stop.signal },
    );
    await expect(reading).rejects.toThrow("stopped");
    expect(cancelled).toContain("run-2-1");
  });

  it("fails a proxied answer the provider dropped mid-way, and bills nothing as finished", async () => {
    const options = {
      accessToken: token,
      matter: null,
      meta: { feature: "ask", run_id: "run-3", app_build: "dev" },
      onModel: () => {},
      serviceUrl: service.url,
    };
    const { context, events, recorded, meter } = watched((body, onEvent) => proxyTransport(body, onEvent, options));
    const run = meteredCompletion(context, [{ role: "user", content: "drop the line" }]);
    await expect(run).rejects.toThrow("The answer was cut off before it finished. Please try again.");
    expect(events.filter((e) => e.type === "delta").length).toBeGreaterThan(0);
    expect(events.at(-1)).toEqual({
      type: "error",
      message: "The answer was cut off before it finished. Please try again.",
    });
    expect(events.some((e) => e.type === "done" || e.type === "usage")).toBe(false);
    expect(recorded).toEqual([]);
    expect([meter.held, meter.spent]).toEqual([0, 0]);
  });

  it("words a refusal of the proxy with its status", async () => {
    const events: CompletionEvent[] = [];
    const refused = proxyTransport(request("hi"), (e) => events.push(e), {
      accessToken: "not-a-token",
      matter: null,
      meta: { feature: "ask", run_id: "r", app_build: "dev" },
      onModel: () => {},
      serviceUrl: service.url,
    });
    await expect(refused).rejects.toThrow(
      "The service responded with status 401: Your session has ended. Sign in again.",
    );
    expect(events.at(-1)?.type).toBe("error");
  });

  // The provider stand-in answers each of these as the providers document:
  // a last chunk with finish_reason "length" or "content_filter"; an error
  // object in a data line then [DONE] (vLLM); an `event: error` line with its
  // data (Anthropic-style streams a gateway passes on). The status is 200 in
  // each case, since the stream has begun.
  type Road = "proxy" | "relay";
  const roads: Road[] = ["proxy", "relay"];
  const rows: [string, string, string][] = [
    ["cut off at the token limit", "stop at the token limit", CUT_AT_LIMIT],
    ["withheld by the content filter", "trip the content filter", FILTERED],
    [
      "broken by an error object mid-stream",
      "an engine fault please",
      "The AI service reported an error while answering: The engine died unexpectedly.",
    ],
    [
      "broken by an event: error line",
      "when overloaded",
      "The AI service reported an error while answering: Overloaded",
    ],
  ];

  it.each(roads.flatMap((road) => rows.map(([what, ask, shown]) => [road, what, ask, shown] as const)))(
    "through the %s, an answer %s fails with what the user sees, and nothing is billed or kept",
    async (road, _what, ask, shown) => {
      let call = 0;
      const complete = (body: RequestBody, onEvent: (event: CompletionEvent) => void) =>
        road === "proxy"
          ? proxyTransport(body, onEvent, {
              accessToken: token,
              matter: null,
              meta: { feature: "ask", run_id: "run-rows", app_build: "dev" },
              onModel: () => {},
              serviceUrl: service.url,
            })
          : ownKeyTransport(body, onEvent, {
              provider: "digitalocean",
              send: relaySender(`run-rows-${(call += 1)}`),
              onModel: () => {},
            });
      const { context, events, recorded, meter } = watched(complete);
      const reply = completeText(context, "system", ask);
      await expect(reply).rejects.toThrow(shown);
      expect(events.filter((e) => e.type === "delta").length).toBeGreaterThan(0);
      expect(events.at(-1)).toEqual({ type: "error", message: shown });
      expect(events.some((e) => e.type === "done" || e.type === "usage")).toBe(false);
      expect(recorded).toEqual([]);
      expect([meter.held, meter.spent]).toEqual([0, 0]);
    },
  );
});
