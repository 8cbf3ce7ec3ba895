// The request factory every counsel feature uses: model, route, meter, run
// statistics and stop signal in one ready context.
import { accessToken } from "../account/service";
import { NOT_IN_SHELL } from "../platform/bridge";
import { call, type OwnKeyStatus } from "../platform/commands";
import { buildInfo } from "../shell/build_info";
import { findModel, routedStandIn, type ModelRecord } from "./catalogue";
import { CostMeter } from "./cost_meter";
import type { CompletionContext, EventCallback, RequestBody } from "./completion_types";
import { ownKeyTransport, relaySender, type OwnServer, type Provider } from "./own_key_transport";
import { proxyTransport } from "./proxy_transport";
import { stopSignal, type RunStats } from "./run_control";
import { STOPPED } from "./stream_reader";
import { recordMonthCost } from "./cost_month";
import { currentAccountId, takeTicket } from "../shell/work_ticket";

export type Feature = "ask" | "followup" | "draft" | "review" | "redline" | "playbook";

export const SIGNED_OUT = "You're signed out. Sign in and try again.";

// Where a request goes: the account service's proxy, or the user's own
// provider account through the relay.
export type Route = "service" | Provider;

export type RoutedCompletionContext = CompletionContext & { route: Route; server: OwnServer | null };

export function ownServerOf(status: OwnKeyStatus): OwnServer | null {
  if (status.provider !== "own_server" || !status.has_key || !status.address || !status.model) return null;
  return { address: status.address, model: status.model, onThisComputer: status.on_this_computer === true };
}

// On the user's own server the request runs on their model, which no rate of
// ours prices: the receipt names that model and leaves the cost open (on
// this computer there is none; elsewhere the server's operator bills it).
export function serverModel(requested: ModelRecord, server: OwnServer): ModelRecord {
  const { kind: _routed, ...row } = requested;
  return { ...row, id: server.model, name: server.model, inputPer1M: null, outputPer1M: null };
}

export async function makeCompletionContext(
  modelId: string,
  feature: Feature,
  runId: string,
  stats: RunStats,
  responseLimit = 8000,
): Promise<RoutedCompletionContext> {
  const requested = findModel(modelId) ?? routedStandIn(modelId);
  // Taken before the first wait: a Stop or an account's end while the route
  // is read must still stop this work, not leave it the next run's or the
  // next account's signal.
  const signal = stopSignal(runId);
  // What the request cost counts for the account that asked, only while its
  // time here lasts: a late answer after a sign-out counts for nobody.
  const owner = currentAccountId();
  const asked = takeTicket();
  const status = await call("get_own_key_status").catch((error: unknown): OwnKeyStatus => {
    if (error === NOT_IN_SHELL) return { provider: null, has_key: false };
    throw error instanceof Error ? error : new Error(String(error));
  });
  const server = ownServerOf(status);
  // A server without its address or model routes nothing.
  const provider =
    status.has_key && status.provider && (status.provider !== "own_server" || server) ? status.provider : null;
  const model = server ? serverModel(requested, server) : requested;

  const complete = async (body: RequestBody, onEvent: EventCallback) => {
    if (signal.aborted) throw new Error(STOPPED);
    stats.calls += 1;
    const callNumber = stats.calls;
    const counted: EventCallback = (event) => {
      if (event.type === "delta") {
        stats.chunks += 1;
        if (typeof document !== "undefined" && document.visibilityState === "hidden") stats.chunksWhileAway += 1;
        stats.firstTextAt ??= Date.now();
      }
      onEvent(event);
    };
    const onModel = (id: string) => stats.models.add(id);
    if (provider) {
      return ownKeyTransport(body, counted, {
        provider,
        server,
        send: relaySender(`${runId}-${callNumber}`, signal),
        onModel,
        signal,
      });
    }
    const token = await accessToken();
    if (!token) throw new Error(SIGNED_OUT);
    return proxyTransport(body, counted, {
      accessToken: token,
      matter: null,
      meta: { feature, run_id: runId, app_build: buildInfo.buildStamp },
      onModel,
      signal,
    });
  };

  return {
    route: provider ?? "service",
    server,
    model,
    matter: null,
    meter: new CostMeter(),
    budgetSpent: 0,
    budgetLimit: null,
    recordUsage: async (record) => {
      if (owner === null || !asked.isCurrent()) return;
      recordMonthCost(owner, {
        total: record.total_cost,
        estimated: record.estimated,
        rateUnconfirmed: record.rate_unconfirmed,
        route: provider ?? "service",
      });
    },
    maxTokens: responseLimit,
    affinityId: runId,
    complete,
  };
}
