// What this computer's requests cost this month, for the account screen.
// The tally is the signed-in account's (it carries the account's id and is
// cleared with the account and with the history), and it is read from
// storage on every change, so two windows add to the same figure.
import { holdsAccountData } from "../shell/held_data";
import { stored } from "../shell/stored_data";
import { takeTicket, type WorkTicket } from "../shell/work_ticket";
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
  // The latest requests counted, by run: a review in parts or a retry makes
  // several calls, and the user asked once.
  runs?: RunMark[];
}

export interface RunMark {
  id: string;
  estimated: boolean;
}

export interface CostEntry {
  // Dollars, as the receipt states them.
  total: number;
  estimated: boolean;
  rateUnconfirmed: boolean;
  route: Route;
  // The run the call belongs to; a call without one is a request of its own.
  run?: string;
}

const MILLS_PER_DOLLAR = 100000;
// Runs remembered: more than the calls of one request can interleave with.
const RUNS_KEPT = 50;
const RUN_ID_LIMIT = 64;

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
  const runs = base.runs ?? [];
  const seen = entry.run === undefined ? undefined : runs.find((mark) => mark.id === entry.run);
  const marked = (estimated: boolean): Pick<MonthTally, "runs"> =>
    entry.run === undefined
      ? {}
      : { runs: [...runs.filter((mark) => mark.id !== entry.run), { id: entry.run, estimated }].slice(-RUNS_KEPT) };
  if (entry.route !== "service") return seen ? base : { ...base, ownKey: base.ownKey + 1, ...marked(false) };
  // A figure that is no amount (or more than the stored figure holds) is no
  // price: one such request must not turn the stored month into one that
  // reads as nothing.
  const mills = base.mills + Math.max(0, Math.round(entry.total * MILLS_PER_DOLLAR));
  if (entry.rateUnconfirmed || !Number.isSafeInteger(mills)) {
    return seen ? base : { ...base, unpriced: base.unpriced + 1, ...marked(false) };
  }
  // A further call of a request already counted adds its cost, and makes the
  // request estimated if it was measured so far.
  const newlyEstimated = entry.estimated && !seen?.estimated;
  return {
    ...base,
    mills,
    requests: base.requests + (seen ? 0 : 1),
    estimated: base.estimated + (newlyEstimated ? 1 : 0),
    ...marked(entry.estimated || seen?.estimated === true),
  };
}

// The stored list of runs, or none when it is damaged: the figures stand
// without it.
function runsFrom(value: unknown): RunMark[] | null {
  if (!Array.isArray(value) || value.length > RUNS_KEPT) return null;
  const marks = value.filter(
    (mark): mark is RunMark =>
      !!mark &&
      typeof mark === "object" &&
      typeof (mark as RunMark).id === "string" &&
      (mark as RunMark).id.length <= RUN_ID_LIMIT &&
      typeof (mark as RunMark).estimated === "boolean",
  );
  return marks.length === value.length ? marks.map(({ id, estimated }) => ({ id, estimated })) : null;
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
  const runs = runsFrom(record.runs);
  return {
    owner,
    month: monthOf(at),
    mills: mills as number,
    requests: requests as number,
    estimated: estimated as number,
    unpriced: unpriced as number,
    ownKey: ownKey as number,
    ...(runs ? { runs } : {}),
  };
}

// Requests of this account's time whose cost could not be stored: the
// figure shown says it is short by them.
let unrecorded = 0;
// While the history is off nothing of the matters stays on disk: the month's
// figure is kept here, for the account whose time it was counted in.
let offDisk: { account: WorkTicket; tally: MonthTally } | null = null;
holdsAccountData({
  name: "the requests whose cost could not be stored this month, and the month's figure while the history is off",
  owner: "models/cost_month.ts",
  heldFor: "matters",
  forget: () => {
    unrecorded = 0;
    offDisk = null;
  },
});

export function unrecordedRequests(): number {
  return unrecorded;
}

export function readMonthTally(owner: string, at: Date = new Date()): MonthTally | null {
  if (offDisk) {
    if (offDisk.account.isCurrent()) return tallyFrom(JSON.stringify(offDisk.tally), owner, at);
    offDisk = null;
  }
  try {
    return tallyFrom(localStorage.getItem(stored.costMonth.name), owner, at);
  } catch {
    return null;
  }
}

// Adds one request to the owner's month; false when storage refused it (the
// request is then remembered as not counted). `kept`: whether the history is
// kept on this computer; while it is not, the figure stays in memory.
export function recordMonthCost(owner: string, entry: CostEntry, at: Date = new Date(), kept = true): boolean {
  if (!kept) {
    offDisk = { account: takeTicket(), tally: addToTally(readMonthTally(owner, at), owner, at, entry) };
    return true;
  }
  try {
    // With the history on again, what was counted in memory meanwhile goes
    // to disk with this request.
    const next = addToTally(readMonthTally(owner, at), owner, at, entry);
    localStorage.setItem(stored.costMonth.name, JSON.stringify(next));
    offDisk = null;
    return true;
  } catch {
    unrecorded += 1;
    return false;
  }
}
