// The models the counsel may use, their prices, and the tiers it picks from.

export interface ModelRecord {
  id: string;
  name: string;
  bestFor: string;
  tier: "frontier" | "budget";
  inputPer1M: number | null;
  outputPer1M: number | null;
  kind?: "router";
}

const OPUS = "Best for serious drafting, analysis, and complex reasoning";
const SONNET = "Strong for everyday drafting and review — more affordable";
const HAIKU = "Fast and light for quick questions and simple edits";

export const CATALOGUE: readonly ModelRecord[] = [
  {
    id: "anthropic-claude-opus-5.5",
    name: "Claude Opus 5.5",
    bestFor: OPUS,
    tier: "frontier",
    inputPer1M: 4,
    outputPer1M: 20,
  },
  {
    id: "anthropic-claude-sonnet-5.5",
    name: "Claude Sonnet 5.5",
    bestFor: SONNET,
    tier: "frontier",
    inputPer1M: 2,
    outputPer1M: 10,
  },
  {
    id: "anthropic-claude-5.5-haiku",
    name: "Claude Haiku 5.5",
    bestFor: HAIKU,
    tier: "frontier",
    inputPer1M: 0.1,
    outputPer1M: 0.5,
  },
  {
    id: "anthropic-claude-opus-4.8",
    name: "Claude Opus 4.8",
    bestFor: OPUS,
    tier: "frontier",
    inputPer1M: 5,
    outputPer1M: 25,
  },
  {
    id: "anthropic-claude-4.6-sonnet",
    name: "Claude Sonnet 4.6",
    bestFor: SONNET,
    tier: "frontier",
    inputPer1M: 3,
    outputPer1M: 15,
  },
  {
    id: "anthropic-claude-haiku-4.5",
    name: "Claude Haiku 4.5",
    bestFor: HAIKU,
    tier: "frontier",
    inputPer1M: 1,
    outputPer1M: 5,
  },
  {
    id: "openai-gpt-5.5",
    name: "GPT-5.5",
    bestFor: "A strong alternative for drafting and analysis",
    tier: "frontier",
    inputPer1M: 2.5,
    outputPer1M: 15,
  },
  {
    id: "llama3.3-70b-instruct",
    name: "Llama 3.3 70B",
    bestFor: "Budget-friendly for routine tasks — lowest cost",
    tier: "budget",
    inputPer1M: 0.65,
    outputPer1M: 0.65,
  },
];

// Prices by model id; costs come from here, so an id missing here has no
// confirmed rate even if a record names one.
export const RATES: ReadonlyMap<string, { inputPer1M: number | null; outputPer1M: number | null }> = new Map(
  CATALOGUE.map((model) => [model.id, { inputPer1M: model.inputPer1M, outputPer1M: model.outputPer1M }]),
);

export const TIERS = {
  strong: "anthropic-claude-opus-5.5",
  standard: "anthropic-claude-sonnet-5.5",
  light: "anthropic-claude-5.5-haiku",
} as const;

export type Tier = keyof typeof TIERS;

// Models that keep what they are sent: never chosen for a lighter request,
// never reached with an own key. Routed ids can name them too, so the rule
// goes by id rather than by catalogue row.
export function keepsData(id: string): boolean {
  return /fable/i.test(id);
}

export function findModel(id: string): ModelRecord | undefined {
  return CATALOGUE.find((model) => model.id === id);
}

export const DEFAULT_MODEL: ModelRecord = findModel("llama3.3-70b-instruct") ?? (CATALOGUE[0] as ModelRecord);

export function isRouted(model: ModelRecord): boolean {
  return model.kind === "router" || model.id.startsWith("router:");
}

// A record for an id outside the catalogue: priced like the strongest model,
// routed by the service.
export function routedStandIn(id: string): ModelRecord {
  return { ...(findModel(TIERS.strong) as ModelRecord), id, kind: "router" };
}

// The cost of 60000 input and 8192 output units: what one call could cost
// at worst on a model.
function worstCase(model: ModelRecord): number | null {
  if (model.inputPer1M === null || model.outputPer1M === null) return null;
  return (60000 * model.inputPer1M + 8192 * model.outputPer1M) / 1e6;
}

function mostExpensive(): { model: ModelRecord; cost: number } {
  let best = { model: DEFAULT_MODEL, cost: -1 };
  for (const model of CATALOGUE) {
    const cost = worstCase(model);
    if (cost !== null && cost > best.cost) best = { model, cost };
  }
  return best;
}

// Kept in reserve below any budget limit: $0.5048 with this catalogue.
export const SAFETY_RESERVE: number = mostExpensive().cost;

// The model billed for a call: the routed model the stream named, or the
// most expensive row when it named none the catalogue knows.
export function resolveBilledModel(requested: ModelRecord, reportedId: string | null): ModelRecord {
  if (!isRouted(requested)) return requested;
  return (reportedId ? findModel(reportedId) : undefined) ?? mostExpensive().model;
}
