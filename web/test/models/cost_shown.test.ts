// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { findModel, type ModelRecord } from "../../src/models/catalogue";
import { measuredReceipt, type Receipt } from "../../src/models/costs";
import {
  addToTally,
  monthOf,
  readMonthTally,
  recordMonthCost,
  tallyFrom,
  unrecordedRequests,
  type CostEntry,
  type MonthTally,
} from "../../src/models/cost_month";
import { dollars, monthCostText, receiptCostRows, threadCostText, type CostedTurn } from "../../src/models/cost_text";
import { forgetHeld } from "../../src/shell/held_data";

const opus = findModel("anthropic-claude-opus-5.5") as ModelRecord;
// 10000 in and 2000 out on Opus 5.5: $0.08 for the model, $0.006 fee, $0.086.
const measured = measuredReceipt(
  opus,
  { input_units: 10000, output_units: 2000, total_units: 12000, estimated: false },
  null,
);
const estimated: Receipt = { ...measured, estimated: true };
const unpriced: Receipt = { ...measured, modelCost: null, serviceFee: null, total: null, rateUnconfirmed: true };
const entry = (total: number, over: Partial<CostEntry> = {}): CostEntry => ({
  total,
  estimated: false,
  rateUnconfirmed: false,
  route: "service",
  ...over,
});

beforeEach(() => {
  localStorage.clear();
  forgetHeld("account");
  vi.restoreAllMocks();
});

describe("dollars", () => {
  it.each([
    [0.086, "$0.0860"],
    [0.00004, "$0.0000"],
    [0.99995, "$1.0000"],
    [1, "$1.00"],
    [12.345, "$12.35"],
    [-1, "$0.0000"],
  ])("%s → %s", (amount, text) => expect(dollars(amount)).toBe(text));
});

describe("the receipt sheet's cost", () => {
  it.each<[string, Receipt | null, Parameters<typeof receiptCostRows>[1], [string, string][]]>([
    [
      "measured",
      measured,
      "service",
      [
        ["Model", "Claude Opus 5.5"],
        [
          "Cost",
          "$0.0860, measured from the usage the service reported ($0.0800 for the model and $0.0060 service fee).",
        ],
      ],
    ],
    [
      "estimated",
      estimated,
      "service",
      [
        ["Model", "Claude Opus 5.5"],
        [
          "Cost",
          "About $0.0860, estimated: the service reported no usage, so Kestrium counted what was sent and the most the answer could use ($0.0800 for the model and $0.0060 service fee).",
        ],
      ],
    ],
    [
      "no confirmed rate",
      unpriced,
      "service",
      [
        ["Model", "Claude Opus 5.5"],
        ["Cost", "Not priced: Kestrium has no confirmed rate for Claude Opus 5.5."],
      ],
    ],
    [
      "own DigitalOcean key",
      measured,
      "digitalocean",
      [
        ["Model", "Claude Opus 5.5"],
        ["Cost", "Billed by DigitalOcean to your own account, at its prices. Kestrium charges nothing."],
      ],
    ],
    [
      "own Vercel key",
      measured,
      "vercel",
      [
        ["Model", "Claude Opus 5.5"],
        ["Cost", "Billed by Vercel to your own account, at its prices. Kestrium charges nothing."],
      ],
    ],
    ["a damaged saved cost", { ...measured, total: Number.POSITIVE_INFINITY, modelName: 7 as never }, "service", []],
    ["a route a damaged matter names", measured, "fax" as never, []],
    // The own server's rows say its cost themselves; an old matter has no receipt.
    ["own server", measured, "own_server", []],
    ["a matter saved before costs", null, "service", []],
  ])("%s", (_case, cost, via, rows) => {
    expect(receiptCostRows(cost, via)).toEqual(rows);
  });
});

describe("the matter's total", () => {
  const turn = (cost: Receipt | null, via: "service" | "digitalocean" | "own_server" = "service") => ({
    cost,
    receipt: { via },
  });
  it.each<[string, CostedTurn[], string]>([
    ["nothing answered yet", [], ""],
    ["one measured", [turn(measured)], "This matter so far: $0.0860 for 1 request (measured)."],
    ["two measured", [turn(measured), turn(measured)], "This matter so far: $0.1720 for 2 requests (measured)."],
    ["all estimated", [turn(estimated)], "This matter so far: $0.0860 for 1 request (estimated)."],
    [
      "some estimated",
      [turn(measured), turn(estimated), turn(measured)],
      "This matter so far: $0.2580 for 3 requests (1 of them estimated).",
    ],
    [
      "with an own-key run",
      [turn(measured), turn(measured, "digitalocean")],
      "This matter so far: $0.0860 for 1 request (measured) · 1 request billed by your provider.",
    ],
    ["only own-key runs", [turn(measured, "digitalocean")], "This matter so far: 1 request billed by your provider."],
    ["only the own server", [turn(measured, "own_server")], ""],
    ["an unpriced run", [turn(unpriced)], "This matter so far: 1 request not priced."],
    // A damaged saved matter's figures add nothing, rather than "$NaN".
    [
      "a damaged saved cost",
      [turn({ ...measured, total: "0.5" as never }), turn({ ...measured, total: Number.NaN }), turn(measured)],
      "This matter so far: $0.0860 for 1 request (measured).",
    ],
    // A turn still running, or saved before costs were kept, adds nothing.
    ["no receipt", [{ cost: measured }, turn(null)], ""],
  ])("%s", (_case, turns, text) => {
    expect(threadCostText(turns)).toBe(text);
  });
});

describe("this month's tally", () => {
  const jan = new Date(2027, 0, 31, 23, 59, 59);
  const feb = new Date(2027, 1, 1, 0, 0, 0);
  it("adds within a month and starts again at the next, in this computer's time", () => {
    expect(monthOf(jan)).toBe("2027-01");
    expect(monthOf(feb)).toBe("2027-02");
    const one = addToTally(null, "u1", jan, entry(0.086));
    const two = addToTally(one, "u1", jan, entry(0.086, { estimated: true }));
    expect(two).toEqual({
      owner: "u1",
      month: "2027-01",
      mills: 17200,
      requests: 2,
      estimated: 1,
      unpriced: 0,
      ownKey: 0,
    });
    expect(addToTally(two, "u1", feb, entry(0.001))).toEqual({
      owner: "u1",
      month: "2027-02",
      mills: 100,
      requests: 1,
      estimated: 0,
      unpriced: 0,
      ownKey: 0,
    });
  });

  it.each<[string, CostEntry, Partial<MonthTally>]>([
    ["an own key's run is billed by the provider", entry(0.086, { route: "digitalocean" }), { ownKey: 1, mills: 0 }],
    ["an own server's run too", entry(0, { route: "own_server" }), { ownKey: 1, mills: 0 }],
    ["a run with no confirmed rate is counted, not priced", entry(0, { rateUnconfirmed: true }), { unpriced: 1 }],
    ["a negative figure adds nothing", entry(-5), { requests: 1, mills: 0 }],
  ])("%s", (_case, added, expected) => {
    expect(addToTally(null, "u1", jan, added)).toMatchObject(expected);
  });

  it("never adds another account's tally to this one's", () => {
    const theirs = addToTally(null, "u1", jan, entry(5));
    expect(addToTally(theirs, "u2", jan, entry(0.086))).toMatchObject({ owner: "u2", mills: 8600, requests: 1 });
  });

  it.each([
    ["nothing stored", null],
    ["not JSON", "{"],
    [
      "another account's",
      JSON.stringify({ owner: "u2", month: "2027-01", mills: 1, requests: 1, estimated: 0, unpriced: 0, ownKey: 0 }),
    ],
    [
      "last month's",
      JSON.stringify({ owner: "u1", month: "2026-12", mills: 1, requests: 1, estimated: 0, unpriced: 0, ownKey: 0 }),
    ],
    [
      "a figure that is not a count",
      JSON.stringify({
        owner: "u1",
        month: "2027-01",
        mills: "1e9",
        requests: 1,
        estimated: 0,
        unpriced: 0,
        ownKey: 0,
      }),
    ],
    [
      "a fraction",
      JSON.stringify({ owner: "u1", month: "2027-01", mills: 1.5, requests: 1, estimated: 0, unpriced: 0, ownKey: 0 }),
    ],
    [
      "more estimated than priced",
      JSON.stringify({ owner: "u1", month: "2027-01", mills: 1, requests: 1, estimated: 2, unpriced: 0, ownKey: 0 }),
    ],
    ["an array", "[]"],
  ])("reads %s as none", (_case, text) => {
    expect(tallyFrom(text, "u1", jan)).toBeNull();
  });

  it("is read from storage on every change, so two windows add to one figure", () => {
    recordMonthCost("u1", entry(0.086), jan);
    // The other window's request, written meanwhile.
    const other = addToTally(readMonthTally("u1", jan), "u1", jan, entry(0.5));
    localStorage.setItem("kt.costMonth.v1", JSON.stringify(other));
    recordMonthCost("u1", entry(0.086), jan);
    expect(readMonthTally("u1", jan)).toMatchObject({ mills: 67200, requests: 3 });
  });

  it("says how many requests storage refused, and forgets that with the matters", () => {
    recordMonthCost("u1", entry(0.086), jan);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(recordMonthCost("u1", entry(0.086), jan)).toBe(false);
    vi.restoreAllMocks();
    expect(unrecordedRequests()).toBe(1);
    expect(monthCostText(readMonthTally("u1", jan), unrecordedRequests())).toBe(
      "$0.0860 this month on this computer, for 1 request (measured) · 1 request could not be counted: storage on this computer refused them.",
    );
    forgetHeld("matters");
    expect(unrecordedRequests()).toBe(0);
  });
});

describe("the account screen's month", () => {
  const tally = (over: Partial<MonthTally>): MonthTally => ({
    owner: "u1",
    month: "2027-01",
    mills: 0,
    requests: 0,
    estimated: 0,
    unpriced: 0,
    ownKey: 0,
    ...over,
  });
  it.each<[string, MonthTally | null, number, string]>([
    ["nothing", null, 0, "Nothing yet this month on this computer."],
    [
      "measured",
      tally({ mills: 8600, requests: 1 }),
      0,
      "$0.0860 this month on this computer, for 1 request (measured).",
    ],
    [
      "partly estimated",
      tally({ mills: 250000, requests: 4, estimated: 1 }),
      0,
      "$2.50 this month on this computer, for 4 requests (1 of them estimated).",
    ],
    [
      "all estimated",
      tally({ mills: 8600, requests: 2, estimated: 2 }),
      0,
      "$0.0860 this month on this computer, for 2 requests (estimated).",
    ],
    [
      "own key only",
      tally({ ownKey: 3 }),
      0,
      "$0.0000 this month on this computer · 3 requests on your own key or model server, billed by its provider.",
    ],
    [
      "unpriced",
      tally({ mills: 8600, requests: 1, unpriced: 1 }),
      0,
      "$0.0860 this month on this computer, for 1 request (measured) · 1 request not priced.",
    ],
    [
      "refused only",
      null,
      2,
      "Nothing yet this month on this computer · 2 requests could not be counted: storage on this computer refused them.",
    ],
  ])("%s", (_case, value, refused, text) => {
    expect(monthCostText(value, refused)).toBe(text);
  });
});

describe("a request's cost counts for the account that asked", () => {
  const record = {
    matter: null,
    model: "anthropic-claude-opus-5.5",
    request_id: null,
    input_units: 10000,
    output_units: 2000,
    model_cost: 0.08,
    service_fee: 0.006,
    total_cost: 0.086,
    estimated: false,
    rate_unconfirmed: false,
  };
  const newStats = () => ({ calls: 0, chunks: 0, chunksWhileAway: 0, firstTextAt: null, models: new Set<string>() });

  it("while its time here lasts", async () => {
    const { setCurrentAccount } = await import("../../src/shell/work_ticket");
    const { makeCompletionContext } = await import("../../src/models/completion_context");
    setCurrentAccount("u1");
    const context = await makeCompletionContext("anthropic-claude-opus-5.5", "ask", "run-1", newStats());
    await context.recordUsage(record);
    expect(readMonthTally("u1")).toMatchObject({ mills: 8600, requests: 1 });
  });

  it.each([
    ["after a sign-out", null],
    ["after another account signed in", "u2"],
  ])("and not for anyone when its answer lands %s", async (_case, next) => {
    const { setCurrentAccount } = await import("../../src/shell/work_ticket");
    const { makeCompletionContext } = await import("../../src/models/completion_context");
    setCurrentAccount("u1");
    const context = await makeCompletionContext("anthropic-claude-opus-5.5", "ask", "run-2", newStats());
    setCurrentAccount(next);
    await context.recordUsage(record);
    expect(readMonthTally("u1")).toBeNull();
    expect(readMonthTally("u2")).toBeNull();
    expect(localStorage.getItem("kt.costMonth.v1")).toBeNull();
  });
});
