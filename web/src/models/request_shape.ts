// What both routes do to a request before it leaves.
import type { ChatMessage, RequestBody } from "./completion_types";

export const RESPONSE_LIMIT_REQUIRED = "A response size limit is required for every request (COST-001).";

export interface WireMessage {
  role: ChatMessage["role"];
  content: string;
  tool_calls?: { id: string; type: "function"; function: { name: string; arguments: string } }[];
}

export function normaliseMessages(messages: readonly ChatMessage[]): WireMessage[] {
  return messages.map(({ tool_calls, ...rest }) => {
    if (!tool_calls?.length) return rest;
    return {
      ...rest,
      tool_calls: tool_calls.map((call) => ({
        id: call.id,
        type: "function" as const,
        function: {
          name: call.name,
          arguments: typeof call.arguments === "string" && call.arguments ? call.arguments : "{}",
        },
      })),
    };
  });
}

export function checkResponseLimit(body: RequestBody): void {
  const limit: unknown = body.max_tokens;
  if (typeof limit !== "number" || !Number.isInteger(limit) || limit <= 0) throw new Error(RESPONSE_LIMIT_REQUIRED);
}

export function normalisedBody(body: RequestBody): Record<string, unknown> {
  return { ...body, messages: normaliseMessages(body.messages) };
}
