// What this computer's requests cost this month, for the account screen.
// The tally is the signed-in account's (it carries the account's id and is
// cleared with the account and with the history), and it is read from
// storage on every change, so two windows add to the same figure.
import { holdsAccountData } from "../shell/held_data";
import { stored } from "../shell/stored_data";
import type { Route } from "./completion_context";

export interface MonthTally {
  owner: string;
  // "2027-01", in this computer's time.
  month: string;
  // Kestrium's charges (model and service fee), in mills.
  mills: number;
  // Requests priced by Kestrium, and of them those whose units were counted
  // rather than reported.
  requests: number;
  estimated: number;
  // Requests whose model has no confirmed rate: counted, not priced.
  unpriced: number;
  // Requests run on the user's own key or server: billed by the provider.
  ownKey: number;
}

export interface CostEntry {
  // Dollars, as the receipt states them.
  total: number;
  estimated: boolean;
  rateUnconfirmed: boolean;
  route: Route;
}

const MILLS_PER_DOLLAR = 100000;

export function monthOf(at: Date): string {
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, "0")}`;
}

// A new tally when the month or the owner changed; the request's cost added.
export function addToTally(tally: MonthTally | null, owner: string, at: Date, entry: CostEntry): MonthTally {
  const month = monthOf(at);
  const base: MonthTally =
    tally && tally.owner === owner && tally.month === month
      ? tally
      : { owner, month, mills: 0, requests: 0, estimated: 0, unpriced: 0, ownKey: 0 };
  if (entry.route !== "service") return { ...base, ownKey: base.ownKey + 1 };
  if (entry.rateUnconfirmed) return { ...base, unpriced: base.unpriced + 1 };
  return {
    ...base,
    mills: base.mills + Math.max(0, Math.round(entry.total * MILLS_PER_DOLLAR)),
    requests: base.requests + 1,
    estimated: base.estimated + (entry.estimated ? 1 : 0),
  };
}

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0 ? value : null;
}

// The stored tally when it is this owner's and this month's and whole;
// anything else (another account's, last month's, damaged) is none.
export function tallyFrom(text: string | null, owner: string, at: Date): MonthTally | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const record = value as Record<string, unknown>;
  if (record.owner !== owner || record.month !== monthOf(at)) return null;
  const numbers = (["mills", "requests", "estimated", "unpriced", "ownKey"] as const).map((key) => count(record[key]));
  if (numbers.some((n) => n === null)) return null;
  const [mills, requests, estimated, unpriced, ownKey] = numbers as number[];
  if ((estimated as number) > (requests as number)) return null;
  return {
    owner,
    month: monthOf(at),
    mills: mills as number,
    requests: requests as number,
    estimated: estimated as number,
    unpriced: unpriced as number,
    ownKey: ownKey as number,
  };
}

// Requests of this account's time whose cost could not be stored: the
// figure shown says it is short by them.
let unrecorded = 0;
holdsAccountData({
  name: "the requests whose cost could not be stored this month",
  owner: "models/cost_month.ts",
  heldFor: "matters",
  forget: () => {
    unrecorded = 0;
  },
});

export function unrecordedRequests(): number {
  return unrecorded;
}

export function readMonthTally(owner: string, at: Date = new Date()): MonthTally | null {
  try {
    return tallyFrom(localStorage.getItem(stored.costMonth.name), owner, at);
  } catch {
    return null;
  }
}

// Adds one request to the owner's month; false when storage refused it (the
// request is then remembered as not counted).
export function recordMonthCost(owner: string, entry: CostEntry, at: Date = new Date()): boolean {
  try {
    const next = addToTally(readMonthTally(owner, at), owner, at, entry);
    localStorage.setItem(stored.costMonth.name, JSON.stringify(next));
    return true;
  } catch {
    unrecorded += 1;
    return false;
  }
}
