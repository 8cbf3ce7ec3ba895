// The own-key route: the request with the provider's model name handed to
// the native relay, which shapes it for the user's own DigitalOcean or
// Vercel account, or for their own model server, and streams the answer back
// over a channel.
import { Channel } from "../platform/bridge";
import { call, type OwnKeyMessage, type OwnKeyRoute } from "../platform/commands";
import { buildInfo } from "../shell/build_info";
import { keepsData } from "./catalogue";
import type { Usage } from "./costs";
import type { EventCallback, RequestBody } from "./completion_types";
import { checkResponseLimit, normalisedBody } from "./request_shape";
import { STOPPED, readCompletionStream } from "./stream_reader";

export type Provider = OwnKeyRoute;

// The user's own model server as the relay reported it: every request goes
// there with the one model the user picked.
export interface OwnServer {
  address: string;
  model: string;
  onThisComputer: boolean;
}

export const MODEL_NOT_AVAILABLE = "That model isn't available with your own key.";

const VERCEL_MODELS: Readonly<Record<string, string>> = {
  "anthropic-claude-opus-5.5": "anthropic/claude-opus-5.5",
  "anthropic-claude-sonnet-5.5": "anthropic/claude-sonnet-5.5",
  "anthropic-claude-5.5-haiku": "anthropic/claude-haiku-5.5",
};

export function ownKeyModel(provider: Provider, id: string, server?: OwnServer | null): string | null {
  if (keepsData(id)) return null;
  // Whatever tier the choice rules picked, the server has the one model.
  if (provider === "own_server") return server?.model || null;
  if (provider === "digitalocean") return id;
  if (id.startsWith("router:")) return "anthropic/claude-opus-5.5";
  return VERCEL_MODELS[id] ?? null;
}

export function providerEndpoint(provider: Provider, server?: OwnServer | null): string {
  const origin =
    provider === "own_server"
      ? (server?.address ?? "")
      : provider === "digitalocean"
        ? buildInfo.digitaloceanOrigin
        : buildInfo.vercelOrigin;
  return `${origin.replace(/\/+$/, "")}/v1/chat/completions`;
}

export type RelayAnswer =
  { ok: true; stream: ReadableStream<Uint8Array> } | { ok: false; status: number; message: string };

export type RelaySender = (bodyText: string) => Promise<RelayAnswer>;

// Sends one request through own_key_complete. Settles on the first status
// message; later data messages feed the byte stream; cancelling the stream
// cancels the native request. A stop before the status cancels it too, so a
// request nobody waits for any more does not run on in the host.
export function relaySender(requestId: string, signal?: AbortSignal): RelaySender {
  return (bodyText) =>
    new Promise<RelayAnswer>((resolve, reject) => {
      if (signal?.aborted) {
        reject(new Error(STOPPED));
        return;
      }
      const encoder = new TextEncoder();
      let controller: ReadableStreamDefaultController<Uint8Array> | null = null;
      let settled = false;
      let open = true;
      const channel = new Channel<OwnKeyMessage>();
      const close = () => {
        if (!open) return;
        open = false;
        try {
          controller?.close();
        } catch {
          // already closed by a cancel
        }
      };
      const cancel = () => void call("own_key_cancel", { requestId }).catch(() => {});
      const stream = new ReadableStream<Uint8Array>({
        start(c) {
          controller = c;
        },
        cancel() {
          open = false;
          cancel();
        },
      });
      // Once settled, the stream's reader answers a stop by cancelling it.
      const stopBeforeStatus = () => {
        if (settled) return;
        settled = true;
        open = false;
        channel.close();
        cancel();
        reject(new Error(STOPPED));
      };
      signal?.addEventListener("abort", stopBeforeStatus, { once: true });
      channel.onmessage = (message) => {
        if (!settled) {
          if (message.t !== "status") return;
          settled = true;
          signal?.removeEventListener("abort", stopBeforeStatus);
          if (message.status >= 200 && message.status <= 299) resolve({ ok: true, stream });
          else resolve({ ok: false, status: message.status, message: message.body });
          return;
        }
        if (message.t === "data") {
          if (open) controller?.enqueue(encoder.encode(message.d));
        } else {
          close();
        }
      };
      call("own_key_complete", { requestId, body: bodyText, onEvent: channel }).then(
        () => {
          signal?.removeEventListener("abort", stopBeforeStatus);
          close();
          channel.close();
        },
        (error: unknown) => {
          signal?.removeEventListener("abort", stopBeforeStatus);
          channel.close();
          const text = error instanceof Error ? error.message : String(error);
          if (!settled) {
            settled = true;
            reject(new Error(text));
          } else if (open) {
            open = false;
            controller?.error(new Error(text));
          }
        },
      );
    });
}

export interface OwnKeyOptions {
  provider: Provider;
  server?: OwnServer | null;
  send: RelaySender;
  onModel: (id: string) => void;
  signal?: AbortSignal | undefined;
}

export async function ownKeyTransport(
  body: RequestBody,
  onEvent: EventCallback,
  options: OwnKeyOptions,
): Promise<Usage> {
  checkResponseLimit(body);
  const model = ownKeyModel(options.provider, body.model, options.server);
  if (!model) throw new Error(MODEL_NOT_AVAILABLE);
  // The relay shapes the body for the provider (streaming with usage, zero
  // data retention on Vercel, nothing of ours such as affinity_id), so a
  // page that leaves any of it out cannot send a request without it.
  onEvent({ type: "endpoint", url: providerEndpoint(options.provider, options.server) });
  const answer = await options.send(JSON.stringify({ ...normalisedBody(body), model }));
  if (!answer.ok) {
    onEvent({ type: "error", message: answer.message });
    throw new Error(answer.message);
  }
  return readCompletionStream(answer.stream, body, onEvent, options.onModel, options.signal);
}
