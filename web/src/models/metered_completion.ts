// One completion call priced before it is sent, held on the meter while it
// runs, and charged from what it measured afterwards.
import { SAFETY_RESERVE, isRouted, resolveBilledModel } from "./catalogue";
import { checkBudget } from "./cost_meter";
import { estimatedReceipt, measuredReceipt, messageCharacters, type Receipt, type Usage } from "./costs";
import type { ChatMessage, CompletionContext, RequestBody } from "./completion_types";

export type MeteredResult = { status: "ok"; usage: Usage; receipt: Receipt } | { status: "blocked"; reason: string };

const DEFAULT_RESPONSE_LIMIT = 4096;

export async function meteredCompletion(
  context: CompletionContext,
  messages: ChatMessage[],
  tools: unknown[] = [],
): Promise<MeteredResult> {
  const limit = context.maxTokens ?? DEFAULT_RESPONSE_LIMIT;
  const estimatedTotal = estimatedReceipt(context.model, messageCharacters(messages), limit, context.matter).total;
  const estimate = estimatedTotal ?? (context.budgetLimit !== null ? SAFETY_RESERVE : 0);

  const verdict = checkBudget(context.budgetLimit, context.budgetSpent + context.meter.committedPlusHeld, estimate);
  if (!verdict.allowed) {
    context.onBlocked?.(verdict.reason);
    return { status: "blocked", reason: verdict.reason };
  }

  context.meter.hold(estimate);
  try {
    const body: RequestBody = { model: context.model.id, messages, max_tokens: limit };
    if (tools.length) {
      body.tools = tools;
      body.tool_choice = "auto";
    }
    if (isRouted(context.model) && context.affinityId) body.affinity_id = context.affinityId;

    let routedId: string | null = null;
    const usage = await context.complete(body, (event) => {
      if (event.type === "routed_model") routedId = event.id;
      context.onEvent?.(event);
    });

    const receipt = measuredReceipt(resolveBilledModel(context.model, routedId), usage, context.matter);
    const charge = receipt.estimated ? Math.max(receipt.total ?? 0, estimate) : (receipt.total ?? 0);
    context.meter.commit(charge);
    await context.recordUsage({
      matter: context.matter,
      model: receipt.modelId,
      request_id: null,
      input_units: receipt.inputUnits,
      output_units: receipt.outputUnits,
      model_cost: receipt.modelCost ?? 0,
      service_fee: receipt.serviceFee ?? 0,
      total_cost: receipt.total ?? 0,
      estimated: receipt.estimated,
      rate_unconfirmed: receipt.rateUnconfirmed,
    });
    await context.recordStep?.({
      action: "completion",
      model: receipt.modelId,
      description: `Generated a response (${receipt.outputUnits} output units).`,
    });
    return { status: "ok", usage, receipt };
  } finally {
    context.meter.release(estimate);
  }
}
