// The normal route: a streamed POST to the account service's inference proxy
// with the signed-in user's access token.
import { accountServiceUrl, buildInfo } from "../shell/build_info";
import type { Usage } from "./costs";
import type { EventCallback, RequestBody } from "./completion_types";
import { checkResponseLimit, normalisedBody } from "./request_shape";
import { STOPPED, readCompletionStream } from "./stream_reader";

export const COULD_NOT_REACH_SERVICE = "Could not reach the service. Please check your connection.";

export interface ProxyOptions {
  accessToken: string;
  matter: string | null;
  meta: { feature: string; run_id: string; app_build: string };
  onModel: (id: string) => void;
  signal?: AbortSignal | undefined;
  serviceUrl?: string;
  publishableKey?: string;
}

export function inferenceProxyUrl(serviceUrl = accountServiceUrl()): string {
  return `${serviceUrl.replace(/\/+$/, "")}/functions/v1/inference-proxy`;
}

async function refusal(response: Response): Promise<string> {
  let message = `The service responded with status ${response.status}.`;
  try {
    const body: unknown = JSON.parse(await response.text());
    if (body && typeof body === "object" && "error" in body) {
      const error = (body as { error: unknown }).error;
      const text =
        typeof error === "string"
          ? error
          : error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string"
            ? (error as { message: string }).message
            : JSON.stringify(error);
      message = `The service responded with status ${response.status}: ${text}`;
    }
  } catch {
    // not JSON: the status alone
  }
  return message;
}

export async function proxyTransport(body: RequestBody, onEvent: EventCallback, options: ProxyOptions): Promise<Usage> {
  checkResponseLimit(body);
  const url = inferenceProxyUrl(options.serviceUrl);
  onEvent({ type: "endpoint", url });
  const payload = { ...normalisedBody(body), matter: options.matter, ...options.meta };
  let response: Response;
  try {
    response = await fetch(url, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        apikey: options.publishableKey ?? buildInfo.publishableKey,
        Authorization: `Bearer ${options.accessToken}`,
      },
      body: JSON.stringify(payload),
      ...(options.signal ? { signal: options.signal } : {}),
    });
  } catch {
    throw new Error(options.signal?.aborted ? STOPPED : COULD_NOT_REACH_SERVICE);
  }
  if (!response.ok || !response.body) {
    const message = await refusal(response);
    onEvent({ type: "error", message });
    throw new Error(message);
  }
  return readCompletionStream(response.body, body, onEvent, options.onModel, options.signal);
}
