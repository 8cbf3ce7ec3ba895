// What a request, a matter and this month cost, as the receipt sheet, the
// thread and the account screen say it: the figure, and whether it was
// measured from the usage the service reported or estimated by counting.
import type { Route } from "./completion_context";
import type { Receipt } from "./costs";
import type { MonthTally } from "./cost_month";

const PROVIDER: Record<Exclude<Route, "service" | "own_server">, string> = {
  digitalocean: "DigitalOcean",
  vercel: "Vercel",
};

// "$0.0860" below a dollar, where cents would read as nothing; "$12.34" above.
export function dollars(amount: number): string {
  const value = Math.max(0, amount);
  return value < 1 ? `$${value.toFixed(4)}` : `$${value.toFixed(2)}`;
}

// A receipt as a saved matter brought it back: whole, or nothing. Its
// figures are shown, so a damaged one must not read "$NaN".
function sound(cost: Receipt | null | undefined): Receipt | null {
  if (!cost || typeof cost !== "object" || typeof cost.modelName !== "string") return null;
  const amount = (value: unknown) =>
    value === null || (typeof value === "number" && Number.isFinite(value) && value >= 0);
  return amount(cost.total) && amount(cost.modelCost) && amount(cost.serviceFee) ? cost : null;
}

// The receipt sheet's model and cost rows for one request. `cost` is the
// run's receipt; a matter saved before costs were kept has none.
export function receiptCostRows(saved: Receipt | null | undefined, via: Route): [string, string][] {
  const cost = sound(saved);
  if (via === "own_server" || !cost) return [];
  const model: [string, string] = ["Model", cost.modelName];
  if (via !== "service") {
    const provider = via === "digitalocean" || via === "vercel" ? PROVIDER[via] : null;
    if (!provider) return [];
    return [model, ["Cost", `Billed by ${provider} to your own account, at its prices. Kestrium charges nothing.`]];
  }
  if (cost.rateUnconfirmed || cost.total === null) {
    return [model, ["Cost", `Not priced: Kestrium has no confirmed rate for ${cost.modelName}.`]];
  }
  const parts = `${dollars(cost.modelCost ?? 0)} for the model and ${dollars(cost.serviceFee ?? 0)} service fee`;
  return [
    model,
    [
      "Cost",
      cost.estimated
        ? `About ${dollars(cost.total)}, estimated: the service reported no usage, so Kestrium counted what was sent and the most the answer could use (${parts}).`
        : `${dollars(cost.total)}, measured from the usage the service reported (${parts}).`,
    ],
  ];
}

export interface CostedTurn {
  cost?: Receipt | null;
  receipt?: { via: Route };
}

function requests(n: number): string {
  return n === 1 ? "1 request" : `${n} requests`;
}

// The matter's total under its last answer, or empty when nothing in it was
// priced or billed elsewhere.
export function threadCostText(turns: readonly CostedTurn[]): string {
  let mills = 0;
  let priced = 0;
  let estimated = 0;
  let elsewhere = 0;
  let unpriced = 0;
  for (const turn of turns) {
    const cost = sound(turn.cost);
    if (!cost || !turn.receipt) continue;
    if (turn.receipt.via !== "service") {
      if (turn.receipt.via !== "own_server") elsewhere += 1;
      continue;
    }
    if (cost.rateUnconfirmed || cost.total === null) {
      unpriced += 1;
      continue;
    }
    mills += Math.round(cost.total * 100000);
    priced += 1;
    if (cost.estimated) estimated += 1;
  }
  const parts: string[] = [];
  if (priced) {
    const how = estimated === 0 ? "measured" : estimated === priced ? "estimated" : `${estimated} of them estimated`;
    parts.push(`This matter so far: ${dollars(mills / 100000)} for ${requests(priced)} (${how})`);
  }
  if (unpriced) parts.push(`${requests(unpriced)} not priced`);
  if (elsewhere) parts.push(`${requests(elsewhere)} billed by your provider`);
  if (!parts.length) return "";
  if (!priced) parts[0] = `This matter so far: ${parts[0]}`;
  return `${parts.join(" · ")}.`;
}

// The account screen's figure for this month on this computer.
export function monthCostText(tally: MonthTally | null, unrecorded: number): string {
  const parts: string[] = [];
  if (!tally || (tally.requests === 0 && tally.unpriced === 0 && tally.ownKey === 0)) {
    parts.push("Nothing yet this month on this computer");
  } else {
    const how =
      tally.estimated === 0
        ? "measured"
        : tally.estimated === tally.requests
          ? "estimated"
          : `${tally.estimated} of them estimated`;
    parts.push(
      tally.requests
        ? `${dollars(tally.mills / 100000)} this month on this computer, for ${requests(tally.requests)} (${how})`
        : `${dollars(0)} this month on this computer`,
    );
    if (tally.unpriced) parts.push(`${requests(tally.unpriced)} not priced`);
    if (tally.ownKey) parts.push(`${requests(tally.ownKey)} on your own key or model server, billed by its provider`);
  }
  if (unrecorded) parts.push(`${requests(unrecorded)} could not be counted: storage on this computer refused them`);
  return `${parts.join(" · ")}.`;
}
