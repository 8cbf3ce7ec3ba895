// The matters history: recent threads kept on this machine between runs of
// the app, encrypted with a key that lives only in the credential store, so
// the file on disk is unreadable without the user's keyring.
import type { Attachment } from "../document/attachment";
import { invoke } from "../platform/bridge";
import { base64ToBytes, bytesToBase64 } from "../shell/base64";
import { platform } from "../shell/platform";
import { takeTicket } from "../shell/work_ticket";
import { historyKept, retentionDays } from "./retention";
import { newThreadId, threads, type Thread } from "./threads";

export const MATTERS_KEY_NAME = "kt.matters.key.v1";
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
  read: () => invoke<string | null>("matters_load"),
  write: async (data) => void (await invoke("matters_save", { data })),
  erase: async () => void (await invoke("matters_clear")),
  readKey: () => invoke<string | null>("secure_get", { key: MATTERS_KEY_NAME }),
  writeKey: async (value) => void (await invoke("secure_set", { key: MATTERS_KEY_NAME, value })),
  eraseKey: async () => void (await invoke("secure_delete", { key: MATTERS_KEY_NAME })),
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

async function importKey(keyB64: string): Promise<CryptoKey> {
  const raw = base64ToBytes(keyB64);
  if (raw.length !== KEY_BYTES) throw new Error("not a matters key");
  return crypto.subtle.importKey("raw", raw as Uint8Array<ArrayBuffer>, { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

export async function sealMatters(entries: readonly SavedMatter[], keyB64: string): Promise<string> {
  const key = await importKey(keyB64);
  const nonce = crypto.getRandomValues(new Uint8Array(NONCE_BYTES));
  const plain = new TextEncoder().encode(JSON.stringify(entries));
  const ciphertext = new Uint8Array(await crypto.subtle.encrypt({ name: "AES-GCM", iv: nonce }, key, plain));
  return storedFormOf(nonce, ciphertext);
}

function isSavedMatter(value: unknown): value is SavedMatter {
  if (!value || typeof value !== "object") return false;
  const entry = value as { lastOpened?: unknown; item?: unknown };
  const item = entry.item as { turns?: unknown } | null | undefined;
  return typeof entry.lastOpened === "number" && !!item && typeof item === "object" && Array.isArray(item.turns);
}

export async function openMatters(text: string, keyB64: string): Promise<SavedMatter[]> {
  const { nonce, ciphertext } = parseStoredForm(text);
  const key = await importKey(keyB64);
  const plain = await crypto.subtle.decrypt(
    { name: "AES-GCM", iv: nonce as Uint8Array<ArrayBuffer> },
    key,
    ciphertext as Uint8Array<ArrayBuffer>,
  );
  const parsed: unknown = JSON.parse(new TextDecoder().decode(plain));
  if (!Array.isArray(parsed)) throw new Error("not a stored history");
  return parsed.filter(isSavedMatter);
}

// Without its key, a copy of the file that survives somewhere stays unreadable.
export async function clearHistory(store: HistoryStore): Promise<void> {
  await store.erase().catch(() => undefined);
  await store.eraseKey().catch(() => undefined);
}

async function writeEntries(store: HistoryStore, entries: readonly SavedMatter[]): Promise<void> {
  if (!entries.length) {
    await clearHistory(store);
    return;
  }
  let key = await store.readKey();
  if (!key) {
    key = bytesToBase64(crypto.getRandomValues(new Uint8Array(KEY_BYTES)));
    await store.writeKey(key);
  }
  await store.write(await sealMatters(entries, key));
}

// A failed save is never the user's problem: the next one tries again.
export async function saveHistory(list: readonly Thread[], store: HistoryStore, now: number, days: number): Promise<void> {
  try {
    if (days <= 0) await clearHistory(store);
    else await writeEntries(store, mattersToSave(list, now, days));
  } catch {
    // kept in memory; the next save writes it
  }
}

// The kept matters, newest first; an unreadable history is an empty one.
export async function loadHistory(store: HistoryStore, now: number, days: number): Promise<SavedMatter[]> {
  try {
    if (days <= 0) return [];
    const text = await store.read();
    if (!text) return [];
    const key = await store.readKey();
    if (!key) return [];
    const entries = await openMatters(text, key);
    const kept = entries.filter((entry) => stillKept(entry.lastOpened, now, days));
    if (kept.length < entries.length) await writeEntries(store, kept).catch(() => undefined);
    return kept.sort((a, b) => b.lastOpened - a.lastOpened);
  } catch {
    return [];
  }
}

// Saves and clears run one at a time, so two saves cannot each make a key
// and leave the file sealed with the one that lost.
let queue: Promise<void> = Promise.resolve();

function queued(work: () => Promise<void>): Promise<void> {
  const next = queue.then(work, work);
  queue = next.catch(() => undefined);
  return next;
}

// A save asked for by matters that are gone by its turn in the queue (the
// account's time here ended, or every matter was deleted) writes nothing.
export function saveMattersHistory(): Promise<void> {
  if (!historyKept()) return Promise.resolve();
  const matters = takeTicket("matters");
  return queued(async () => {
    if (matters.isCurrent()) await saveHistory(threads.list, shellHistoryStore, Date.now(), retentionDays());
  });
}

export async function loadMattersHistory(): Promise<void> {
  if (!historyKept() || threads.list.length) return;
  const matters = takeTicket("matters");
  let saved: SavedMatter[] = [];
  await queued(async () => {
    saved = await loadHistory(shellHistoryStore, Date.now(), retentionDays());
  });
  if (!matters.isCurrent()) return;
  // A run that started while the file was read stays first.
  threads.list = [...threads.list, ...saved.map((entry) => ({ ...entry.item, id: newThreadId(), lastOpened: entry.lastOpened }))];
}

export function clearMattersHistory(): Promise<void> {
  if (!platform.shell) return Promise.resolve();
  return queued(() => clearHistory(shellHistoryStore));
}
