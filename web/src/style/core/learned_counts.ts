// Counts learned from the user's matters (which kinds of request recur, which
// state's law they name). Like the other things learned from matters, they
// stay on disk only while the matters history is kept on this computer;
// otherwise they live in memory for this run, for the account that made them.
import { takeTicket, type WorkTicket } from "../../shell/work_ticket";

export interface LearnedCounts<T> {
  read(kept: boolean): T;
  write(value: T, kept: boolean): void;
  // While the history is off nothing learned may stay on disk.
  dropStored(): void;
  // Clearing the history forgets them, stored or not.
  forget(): void;
}

// `store` writes the key (spelled at the call, where the registry of stored
// data can see it).
export function learnedCounts<T>(
  key: string,
  parse: (value: unknown) => T,
  store: (text: string) => void,
): LearnedCounts<T> {
  let inMemory: { account: WorkTicket; value: T } | null = null;
  const dropStored = () => {
    try {
      localStorage.removeItem(key);
    } catch {
      // Nothing to remove.
    }
  };
  return {
    read(kept) {
      if (!kept) {
        if (!inMemory?.account.isCurrent()) inMemory = { account: takeTicket(), value: parse(undefined) };
        return inMemory.value;
      }
      inMemory = null;
      try {
        return parse(JSON.parse(localStorage.getItem(key) ?? "null"));
      } catch {
        return parse(undefined);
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
        // A count lost is an offer made a little later.
      }
    },
    dropStored,
    forget() {
      inMemory = null;
      dropStored();
    },
  };
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
