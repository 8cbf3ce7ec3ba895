// What the page learns from the user's matters (observations, request counts,
// state habits, the project folder's snapshot) stays on disk only while the
// matters history is kept on this computer; otherwise it lives in memory for
// this run, for the account that made it, and is gone when another account's
// time starts.
import { holdsAccountData } from "./held_data";
import { takeTicket, type WorkTicket } from "./work_ticket";

export interface HistoryBound<T> {
  read(kept: boolean): T;
  write(value: T, kept: boolean): void;
  // While the history is off nothing learned may stay on disk (home calls
  // this each time it shows).
  dropStored(): void;
  // Clearing the history forgets it, stored or not.
  forget(): void;
}

// Every store made here, so that one call takes them all off the disk.
const everyStore: (() => void)[] = [];

// While the history is off nothing learned may stay on disk: home calls
// this each time it shows.
export function dropStoredLearning(): void {
  for (const drop of everyStore) drop();
}

// What is learned from the matters but stored inside another record (a
// playbook's skip counts) is taken off the disk with the rest.
export function alsoDroppedWhileHistoryOff(drop: () => void): void {
  everyStore.push(drop);
}

// `parse` reads the stored text field by field (null when there is none or it
// cannot be read); `store` writes the key, spelled at the call where the
// stored-data list can see it. A write that fails loses only that write: what
// is learned here is a hint, rebuilt as the user works.
export function historyBound<T>(
  key: string,
  parse: (text: string | null) => T,
  store: (text: string) => void,
): HistoryBound<T> {
  let inMemory: { account: WorkTicket; value: T } | null = null;
  const dropStored = () => {
    try {
      localStorage.removeItem(key);
    } catch {
      // Nothing to remove.
    }
  };
  const forget = () => {
    inMemory = null;
    dropStored();
  };
  everyStore.push(dropStored);
  // Held in memory for the account while the history is off: it ends with
  // the account's time and with the matters it was learned from. (The key on
  // disk is the stored-data list's to clear: it stays for the account itself
  // when only its session ended.)
  holdsAccountData({
    name: `learned from the matters (${key})`,
    owner: "shell/history_bound.ts",
    heldFor: "matters",
    forget: () => (inMemory = null),
  });
  return {
    read(kept) {
      if (!kept) {
        if (!inMemory?.account.isCurrent()) inMemory = { account: takeTicket(), value: parse(null) };
        return inMemory.value;
      }
      inMemory = null;
      try {
        return parse(localStorage.getItem(key));
      } catch {
        return parse(null);
      }
    },
    write(value, kept) {
      if (!kept) {
        inMemory = { account: takeTicket(), value };
        return;
      }
      try {
        store(JSON.stringify(value));
      } catch {
        // Lost until the next write.
      }
    },
    dropStored,
    forget,
  };
}

// Stored JSON, or undefined when it is missing or unreadable.
export function storedJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
