import { describe, expect, it } from "vitest";
import {
  SAFETY_RESERVE,
  findModel,
  resolveBilledModel,
  routedStandIn,
  type ModelRecord,
} from "../../src/models/catalogue";
import { CostMeter, checkBudget } from "../../src/models/cost_meter";
import { estimateUnits, priceReceipt, sumReceipts, sumUsage, type Receipt, type Usage } from "../../src/models/costs";
import type { CompletionContext, CompletionEvent } from "../../src/models/completion_types";
import { meteredCompletion } from "../../src/models/metered_completion";

const opus = findModel("anthropic-claude-opus-5.5") as ModelRecord;

describe("prices", () => {
  it("estimates input units from characters", () => {
    expect(estimateUnits(1000)).toBe(367);
    expect(estimateUnits(30)).toBe(11);
    expect(estimateUnits(0)).toBe(0);
  });

  it("prices in mills with the fee taken from the rounded model cost", () => {
    expect(priceReceipt(opus, 10000, 2000)).toEqual({
      modelCost: 0.08,
      serviceFee: 0.006,
      total: 0.086,
      totalMills: 8600,
    });
    const haiku = findModel("anthropic-claude-5.5-haiku") as ModelRecord;
    // 7 mills of model cost: the fee of 0.525 mills rounds to 1.
    expect(priceReceipt(haiku, 700, 0)?.totalMills).toBe(8);
    // Half a mill rounds up.
    expect(priceReceipt(haiku, 50, 0)?.totalMills).toBe(1);
  });

  it("has no price for a model without a confirmed rate", () => {
    expect(priceReceipt({ ...opus, id: "unknown-model" }, 10, 10)).toBeNull();
    expect(priceReceipt({ ...opus, inputPer1M: null }, 10, 10)).toBeNull();
  });

  it("keeps a reserve worth the most expensive model's worst call", () => {
    expect(SAFETY_RESERVE).toBeCloseTo(0.5048, 10);
  });

  it("bills a routed call by the model the stream named, else the most expensive one", () => {
    const routed = routedStandIn("router:auto");
    expect(resolveBilledModel(routed, "anthropic-claude-sonnet-5.5").id).toBe("anthropic-claude-sonnet-5.5");
    expect(resolveBilledModel(routed, "somebody-else-9").id).toBe("anthropic-claude-opus-4.8");
    expect(resolveBilledModel(routed, null).id).toBe("anthropic-claude-opus-4.8");
    expect(resolveBilledModel(opus, "anthropic-claude-sonnet-5.5")).toBe(opus);
  });
});

describe("budget", () => {
  it.each([
    [1.0, 0, 0.5, false, "red"],
    [2.0, 0, 0.5, true, "green"],
    [10.0, 8.5, 0.1, true, "amber"],
    [10.0, 9.6, 0.1, false, "red"],
    [null, 100, 5, true, "none"],
  ] as const)("limit %s, spent %s, call %s", (limit, spent, estimate, allowed, tone) => {
    expect(checkBudget(limit, spent, estimate)).toMatchObject({ allowed, tone });
  });
});

it("adds up receipts and usage, counting unpriced costs as zero but keeping their flag", () => {
  const a: Receipt = {
    modelId: "a",
    modelName: "A",
    inputUnits: 10,
    outputUnits: 5,
    modelCost: 0.01,
    serviceFee: 0.001,
    total: 0.011,
    estimated: false,
    rateUnconfirmed: false,
    matter: null,
  };
  const b: Receipt = {
    ...a,
    modelId: "b",
    modelName: "B",
    modelCost: null,
    serviceFee: null,
    total: null,
    estimated: true,
    rateUnconfirmed: true,
  };
  expect(sumReceipts([a, b])).toEqual({
    ...b,
    inputUnits: 20,
    outputUnits: 10,
    modelCost: 0.01,
    serviceFee: 0.001,
    total: 0.011,
  });
  expect(sumReceipts([])).toBeNull();
  const u: Usage = { input_units: 1, output_units: 2, total_units: 3, estimated: false };
  expect(sumUsage([u, { ...u, estimated: true }])).toEqual({
    input_units: 2,
    output_units: 4,
    total_units: 6,
    estimated: true,
  });
});

describe("metered completion", () => {
  function context(
    usage: Usage,
    overrides: Partial<CompletionContext> = {},
  ): CompletionContext & { events: CompletionEvent[]; heldDuring: number[] } {
    const events: CompletionEvent[] = [];
    const heldDuring: number[] = [];
    const meter = new CostMeter();
    return {
      model: opus,
      matter: null,
      meter,
      budgetSpent: 0,
      budgetLimit: null,
      recordUsage: async () => {},
      maxTokens: 1000,
      events,
      heldDuring,
      complete: async (_body, onEvent) => {
        heldDuring.push(meter.held);
        onEvent({ type: "delta", text: "hi" });
        return usage;
      },
      onEvent: (event) => events.push(event),
      ...overrides,
    };
  }
  const messages = [{ role: "user" as const, content: "x".repeat(3000) }];

  it("holds the estimate while running and commits the measured cost", async () => {
    const c = context({ input_units: 100, output_units: 10, total_units: 110, estimated: false });
    const result = await meteredCompletion(c, messages);
    expect(result.status).toBe("ok");
    expect(c.heldDuring[0]).toBeGreaterThan(0);
    expect(c.meter.held).toBe(0);
    expect(c.meter.spent).toBeCloseTo(priceReceipt(opus, 100, 10)?.total ?? 0, 10);
  });

  it("commits at least the estimate when the usage itself was estimated", async () => {
    const c = context({ input_units: 100, output_units: 10, total_units: 110, estimated: true });
    await meteredCompletion(c, messages);
    expect(c.meter.spent).toBeCloseTo(c.heldDuring[0] as number, 10);
  });

  it("releases the hold when the transport fails, and commits nothing", async () => {
    const c = context(
      { input_units: 0, output_units: 0, total_units: 0, estimated: false },
      {
        complete: async () => {
          throw new Error("stopped");
        },
      },
    );
    await expect(meteredCompletion(c, messages)).rejects.toThrow("stopped");
    expect([c.meter.held, c.meter.spent]).toEqual([0, 0]);
  });

  it("sends nothing when the budget says no", async () => {
    const blocked: string[] = [];
    let sent = false;
    const c = context(
      { input_units: 0, output_units: 0, total_units: 0, estimated: false },
      {
        budgetLimit: 0.52,
        onBlocked: (reason) => blocked.push(reason),
        complete: async () => {
          sent = true;
          return { input_units: 0, output_units: 0, total_units: 0, estimated: false };
        },
      },
    );
    const result = await meteredCompletion(c, messages);
    expect(result.status).toBe("blocked");
    expect(sent).toBe(false);
    expect(blocked).toHaveLength(1);
  });

  it("bills a routed model by the id the stream reported and sends the affinity id", async () => {
    let sentBody: unknown;
    const c = context(
      { input_units: 1000, output_units: 100, total_units: 1100, estimated: false },
      {
        model: routedStandIn("router:best"),
        affinityId: "run-7",
        complete: async (body, onEvent) => {
          sentBody = body;
          onEvent({ type: "routed_model", id: "anthropic-claude-sonnet-5.5" });
          return { input_units: 1000, output_units: 100, total_units: 1100, estimated: false };
        },
      },
    );
    const result = await meteredCompletion(c, messages, [{ type: "function" }]);
    expect(result.status === "ok" && result.receipt.modelId).toBe("anthropic-claude-sonnet-5.5");
    expect(sentBody).toMatchObject({
      model: "router:best",
      max_tokens: 1000,
      tool_choice: "auto",
      affinity_id: "run-7",
    });
  });
});

describe("a request on the user's own model server", () => {
  it("names the server's model and prices nothing, whatever tier was chosen", async () => {
    const { serverModel } = await import("../../src/models/completion_context");
    const { findModel, TIERS } = await import("../../src/models/catalogue");
    for (const tier of Object.values(TIERS)) {
      const model = serverModel(findModel(tier) as ModelRecord, {
        address: "http://127.0.0.1:11434",
        model: "llama3.2:latest",
        onThisComputer: true,
      });
      expect(model).toMatchObject({ id: "llama3.2:latest", name: "llama3.2:latest", inputPer1M: null });
      expect(model.kind).toBeUndefined();
      expect(priceReceipt(model, 60000, 8192)).toBeNull();
    }
  });
});
