// Prices, estimates and receipts. Costs are integer mills (100000 to the
// dollar) so that rounding happens once, in a known place.
import { RATES, type ModelRecord } from "./catalogue";

export interface Usage {
  input_units: number;
  output_units: number;
  total_units: number;
  estimated: boolean;
}

export interface Price {
  modelCost: number;
  serviceFee: number;
  total: number;
  totalMills: number;
}

export interface Receipt {
  modelId: string;
  modelName: string;
  inputUnits: number;
  outputUnits: number;
  modelCost: number | null;
  serviceFee: number | null;
  total: number | null;
  estimated: boolean;
  rateUnconfirmed: boolean;
  matter: string | null;
}

const MILLS_PER_DOLLAR = 100000;
const SERVICE_FEE = 0.075;

// Nearest integer, halves up; the small nudge keeps 0.5 that arrived as
// 0.49999999 from rounding down.
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5 + 1e-9);
}

export function priceReceipt(model: ModelRecord, inputUnits: number, outputUnits: number): Price | null {
  const rate = RATES.get(model.id);
  if (
    model.inputPer1M === null ||
    model.outputPer1M === null ||
    !rate ||
    rate.inputPer1M === null ||
    rate.outputPer1M === null
  ) {
    return null;
  }
  const modelCostMills = roundHalfUp((inputUnits * rate.inputPer1M + outputUnits * rate.outputPer1M) / 10);
  const serviceFeeMills = roundHalfUp(modelCostMills * SERVICE_FEE);
  const totalMills = modelCostMills + serviceFeeMills;
  return {
    modelCost: modelCostMills / MILLS_PER_DOLLAR,
    serviceFee: serviceFeeMills / MILLS_PER_DOLLAR,
    total: totalMills / MILLS_PER_DOLLAR,
    totalMills,
  };
}

// Input units for a number of characters: ceiling(characters / 3 × 1.1),
// in integer arithmetic so that exact cases stay exact.
export function estimateUnits(characters: number): number {
  return Math.ceil((characters * 11) / 30);
}

export function messageCharacters(messages: ReadonlyArray<{ content: string }>): number {
  return messages.reduce((sum, message) => sum + (message.content?.length ?? 0), 0);
}

function receipt(
  model: ModelRecord,
  inputUnits: number,
  outputUnits: number,
  estimated: boolean,
  matter: string | null,
): Receipt {
  const price = priceReceipt(model, inputUnits, outputUnits);
  return {
    modelId: model.id,
    modelName: model.name,
    inputUnits,
    outputUnits,
    modelCost: price?.modelCost ?? null,
    serviceFee: price?.serviceFee ?? null,
    total: price?.total ?? null,
    estimated,
    rateUnconfirmed: price === null,
    matter,
  };
}

export function estimatedReceipt(
  model: ModelRecord,
  inputCharacters: number,
  outputUnits: number,
  matter: string | null,
): Receipt {
  return receipt(model, estimateUnits(inputCharacters), outputUnits, true, matter);
}

export function measuredReceipt(model: ModelRecord, usage: Usage, matter: string | null): Receipt {
  return receipt(model, usage.input_units, usage.output_units, usage.estimated, matter);
}

export function sumReceipts(receipts: readonly Receipt[]): Receipt | null {
  const last = receipts.at(-1);
  if (!last) return null;
  return receipts.reduce<Receipt>(
    (sum, r) => ({
      ...sum,
      inputUnits: sum.inputUnits + r.inputUnits,
      outputUnits: sum.outputUnits + r.outputUnits,
      modelCost: (sum.modelCost ?? 0) + (r.modelCost ?? 0),
      serviceFee: (sum.serviceFee ?? 0) + (r.serviceFee ?? 0),
      total: (sum.total ?? 0) + (r.total ?? 0),
      estimated: sum.estimated || r.estimated,
      rateUnconfirmed: sum.rateUnconfirmed || r.rateUnconfirmed,
    }),
    {
      ...last,
      inputUnits: 0,
      outputUnits: 0,
      modelCost: 0,
      serviceFee: 0,
      total: 0,
      estimated: false,
      rateUnconfirmed: false,
    },
  );
}

export function sumUsage(usages: readonly Usage[]): Usage {
  return usages.reduce<Usage>(
    (sum, u) => ({
      input_units: sum.input_units + u.input_units,
      output_units: sum.output_units + u.output_units,
      total_units: sum.total_units + u.total_units,
      estimated: sum.estimated || u.estimated,
    }),
    { input_units: 0, output_units: 0, total_units: 0, estimated: false },
  );
}
