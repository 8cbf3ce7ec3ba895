// The matters history: recent threads kept on this machine between runs of
// the app, encrypted with a key that lives only in the credential store, so
// the file on disk is unreadable without the user's keyring. The ciphertext
// is bound to the account that sealed it (its user id is the additional
// data), so no other account's load can open it.
import type { Attachment } from "../document/attachment";
import { call } from "../platform/commands";
import { base64ToBytes, bytesToBase64 } from "../shell/base64";
import { platform } from "../shell/platform";
import { stored } from "../shell/stored_data";
import { takeTicket } from "../shell/work_ticket";
import { mergeSameDocuments } from "./matter_documents";
import { historyKept, retentionDays } from "./retention";
import { newThreadId, threads, type Thread } from "./threads";

export const MAX_SAVED_MATTERS = 50;
const DAY_MS = 86_400_000;
const NONCE_BYTES = 12;
const KEY_BYTES = 32;

export interface SavedMatter {
  lastOpened: number;
  item: Thread;
}

// Where the ciphertext and its key are kept; the app's is the native host,
// tests pass their own.
export interface HistoryStore {
  read(): Promise<string | null>;
  write(data: string): Promise<void>;
  erase(): Promise<void>;
  readKey(): Promise<string | null>;
  writeKey(value: string): Promise<void>;
  eraseKey(): Promise<void>;
}

export const shellHistoryStore: HistoryStore = {
  read: () => call("matters_load"),
  write: async (data) => void (await call("matters_save", { data })),
  erase: async () => void (await call("matters_clear")),
  readKey: () => call("secure_get", { key: stored.mattersKey.name }),
  writeKey: async (value) => void (await call("secure_set", { key: stored.mattersKey.name, value })),
  eraseKey: async () => void (await call("secure_delete", { key: stored.mattersKey.name })),
};

// The file's bytes can be megabytes and are the one part of a matter that
// can be had again from the user's own copy.
function withoutFileBytes(attachment: Attachment): Attachment {
  const copy = { ...attachment };
  delete copy.bytesB64;
  return copy;
}

export function savedMatterOf(thread: Thread, now: number): SavedMatter {
  return {
    lastOpened: thread.lastOpened || now,
    item: {
      ...thread,
      attachment: thread.attachment ? withoutFileBytes(thread.attachment) : null,
      extras: (thread.extras ?? []).map(withoutFileBytes),
    },
  };
}

export function stillKept(lastOpened: number, now: number, days: number): boolean {
  return days > 0 && lastOpened >= now - days * DAY_MS;
}

// What a save writes: the threads still within the retention, in the order
// of the list, at most fifty.
export function mattersToSave(list: readonly Thread[], now: number, days: number): SavedMatter[] {
  return list
    .map((thread) => savedMatterOf(thread, now))
    .filter((entry) => stillKept(entry.lastOpened, now, days))
    .slice(0, MAX_SAVED_MATTERS);
}

export function storedFormOf(nonce: Uint8Array, ciphertext: Uint8Array): string {
  return `${bytesToBase64(nonce)}.${bytesToBase64(ciphertext)}`;
}

export function parseStoredForm(text: string): { nonce: Uint8Array; ciphertext: Uint8Array } {
  const dot = text.indexOf(".");
  if (dot < 0) throw new Error("not a stored history");
  const nonce = base64ToBytes(text.slice(0, dot));
  const ciphertext = base64ToBytes(text.slice(dot + 1));
  if (nonce.length !== NONCE_BYTES) throw new Error("not a stored history");
  return { nonce, ciphertext };
}

function keyBytes(keyB64: string): Uint8Array | null {
  try {
    const raw = base64ToBytes(keyB64);
    return raw.length === KEY_BYTES ? raw : null;
  } catch {
    return null;
  }
}

async function importKey(keyB64: string): Promise<CryptoKey> {
  const raw = keyBytes(keyB64);
  if (!raw) throw new Error("not a matters key");
  return crypto.subtle.importKey("raw", raw as Uint8Array<ArrayBuffer>, { name: "AES-GCM" }, false, [
    "encrypt",
    "decrypt",
  ]);
}

// The account a history belongs to, as AES-GCM additional data.
function boundTo(owner: string): Uint8Array<ArrayBuffer> {
  return new TextEncoder().encode(owner);
}

export async function sealMatters(entries: readonly SavedMatter[], keyB64: string, owner: string): Promise<string> {
  const key = await importKey(keyB64);
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const plain = new TextEncoder().encode(JSON.stringify(entries));
  const ciphertext = new Uint8Array(
    await crypto.subtle.encrypt({ name: "AES-GCM", iv: nonce, additionalData: boundTo(owner) }, key, plain),
  );
  return storedFormOf(nonce, ciphertext);
}

function isSavedMatter(value: unknown): value is SavedMatter {
  if (!value || typeof value !== "object") return false;
  const entry = value as { lastOpened?: unknown; item?: unknown };
  const item = entry.item as { turns?: unknown } | null | undefined;
  return typeof entry.lastOpened === "number" && !!item && typeof item === "object" && Array.isArray(item.turns);
}

// Fails for a damaged file, a damaged key and another account's history.
export async function openMatters(text: string, keyB64: string, owner: string): Promise<SavedMatter[]> {
  const { nonce, ciphertext } = parseStoredForm(text);
  const key = await importKey(keyB64);
  const plain = await crypto.subtle.decrypt(
    { name: "AES-GCM", iv: nonce as Uint8Array<ArrayBuffer>, additionalData: boundTo(owner) },
    key,
    ciphertext as Uint8Array<ArrayBuffer>,
  );
  const parsed: unknown = JSON.parse(new TextDecoder().decode(plain));
  if (!Array.isArray(parsed)) throw new Error("not a stored history");
  return parsed.filter(isSavedMatter);
}

// Without its key, a copy of the file that survives somewhere stays
// unreadable. True when both are gone.
export async function clearHistory(store: HistoryStore): Promise<boolean> {
  const file = await store.erase().then(
    () => true,
    () => false,
  );
  const key = await store.eraseKey().then(
    () => true,
    () => false,
  );
  return file && key;
}

// The stored key, or a new one. A damaged key opens nothing, but it is
// replaced only while no file exists that it might have sealed.
async function keyForSaving(store: HistoryStore): Promise<string> {
  const current = await store.readKey();
  if (current !== null && keyBytes(current)) return current;
  if (current !== null && (await store.read()) !== null) throw new Error("the matters key is damaged");
  const fresh = bytesToBase64(crypto.getRandomValues(new Uint8Array(KEY_BYTES)));
  await store.writeKey(fresh);
  return fresh;
}

async function writeEntries(store: HistoryStore, entries: readonly SavedMatter[], owner: string): Promise<void> {
  if (!entries.length) {
    await clearHistory(store);
    return;
  }
  const key = await keyForSaving(store);
  await store.write(await sealMatters(entries, key, owner));
}

// A failed save is never the user's problem: the next one tries again.
export async function saveHistory(
  list: readonly Thread[],
  store: HistoryStore,
  now: number,
  days: number,
  owner: string,
): Promise<void> {
  try {
    if (days <= 0) await clearHistory(store);
    else await writeEntries(store, mattersToSave(list, now, days), owner);
  } catch {
    // kept in memory; the next save writes it
  }
}

// "nothing stored" and "could not read" are different: a history that could
// not be read is still there, and must not be saved over.
export type HistoryLoad =
  { outcome: "nothing stored" } | { outcome: "loaded"; entries: SavedMatter[] } | { outcome: "could not read" };

const NOTHING_STORED: HistoryLoad = { outcome: "nothing stored" };
const COULD_NOT_READ: HistoryLoad = { outcome: "could not read" };

// The kept matters, newest first.
export async function loadHistory(store: HistoryStore, now: number, days: number, owner: string): Promise<HistoryLoad> {
  if (days <= 0) return NOTHING_STORED;
  try {
    const text = await store.read();
    if (!text) return NOTHING_STORED;
    // Without its key the file opens for no one: there is nothing to keep.
    const key = await store.readKey();
    if (key === null) return NOTHING_STORED;
    const entries = await openMatters(text, key, owner);
    const kept = entries.filter((entry) => stillKept(entry.lastOpened, now, days));
    if (kept.length < entries.length) await writeEntries(store, kept, owner).catch(() => undefined);
    return { outcome: "loaded", entries: kept.sort((a, b) => b.lastOpened - a.lastOpened) };
  } catch {
    return COULD_NOT_READ;
  }
}

// Saves, loads and clears run one at a time, so two saves cannot each make
// a key and leave the file sealed with the one that lost.
let queue: Promise<void> = Promise.resolve();

function queued(work: () => Promise<void>): Promise<void> {
  const next = queue.then(work, work);
  queue = next.catch(() => undefined);
  return next;
}

// The history of the account whose time here is current. Saves wait for its
// load: until the stored history has been read, a save would replace it with
// only what is in memory; once it could not be read, no save may touch it
// (until the user deletes it).
type Readiness = "waiting for the load" | "ready" | "unreadable";

const history = {
  owner: null as string | null,
  // Which binding a load was started for: the same account bound again
  // (its time ended and began anew) is another.
  binding: 0,
  readiness: "waiting for the load" as Readiness,
  saveWaiting: false,
};

// When an account's time here starts (its user id) or ends (null).
export function bindHistoryTo(owner: string | null): void {
  history.owner = owner;
  history.binding += 1;
  history.readiness = "waiting for the load";
  history.saveWaiting = false;
}

// A save asked for by matters that are gone by its turn in the queue (every
// matter was deleted) writes nothing.
export function saveMattersHistory(): Promise<void> {
  const owner = history.owner;
  const matters = takeTicket("matters");
  if (!historyKept() || owner === null || history.readiness === "unreadable") return Promise.resolve();
  if (history.readiness === "waiting for the load") {
    history.saveWaiting = true;
    return Promise.resolve();
  }
  return queued(async () => {
    if (history.owner !== owner || history.readiness !== "ready" || !matters.isCurrent()) return;
    await saveHistory(threads.list, shellHistoryStore, Date.now(), retentionDays(), owner);
  });
}

// Reads the account's history once per account time, after any thread that
// was started meanwhile. Null when there was nothing to do (already loaded,
// no account, or the account changed while it was read).
export async function loadMattersHistory(): Promise<HistoryLoad["outcome"] | null> {
  const owner = history.owner;
  if (owner === null || history.readiness !== "waiting for the load") return null;
  const binding = history.binding;
  const matters = takeTicket("matters");
  let loaded: HistoryLoad = NOTHING_STORED;
  if (historyKept()) {
    await queued(async () => {
      loaded = await loadHistory(shellHistoryStore, Date.now(), retentionDays(), owner);
    });
  }
  if (history.binding !== binding || history.readiness !== "waiting for the load") return null;
  // Every matter was deleted while it was read: what was read went with
  // them, and the matters from now on are kept as any others.
  if (!matters.isCurrent()) {
    history.readiness = "ready";
    return null;
  }
  if (loaded.outcome === "could not read") {
    history.readiness = "unreadable";
    return loaded.outcome;
  }
  if (loaded.outcome === "loaded") {
    // A run that started while the file was read stays first. A history
    // from before one matter per document may hold several for one: they
    // are read as one (and written so by the next save).
    threads.list = mergeSameDocuments([
      ...threads.list,
      ...loaded.entries.map((entry) => ({ ...entry.item, id: newThreadId(), lastOpened: entry.lastOpened })),
    ]);
  }
  history.readiness = "ready";
  if (history.saveWaiting) {
    history.saveWaiting = false;
    await saveMattersHistory();
  }
  return loaded.outcome;
}

// True when the file and its key are gone. Once the user has deleted a
// history that could not be read, new matters may be kept again.
export async function clearMattersHistory(): Promise<boolean> {
  if (!platform.shell) return true;
  let cleared = false;
  await queued(async () => {
    cleared = await clearHistory(shellHistoryStore);
  });
  if (cleared && history.readiness === "unreadable") history.readiness = "ready";
  return cleared;
}
