// The matters history with the real Web Crypto AES-GCM and an in-memory
// stand-in for the native file and the credential store.
import { describe, expect, it } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import {
  loadHistory,
  mattersToSave,
  openMatters,
  parseStoredForm,
  saveHistory,
  sealMatters,
  type HistoryLoad,
  type HistoryStore,
  type SavedMatter,
} from "../../src/matters/history";
import { retentionDaysOf } from "../../src/matters/retention";
import type { Thread } from "../../src/matters/threads";
import { base64ToBytes } from "../../src/shell/base64";

const DAY = 86_400_000;
const NOW = Date.UTC(2026, 10, 20, 12);
const OWNER = "4f1c2b9e-user-a";

class MemoryStore implements HistoryStore {
  data: string | null = null;
  key: string | null = null;
  writes = 0;
  async read() {
    return this.data;
  }
  async write(data: string) {
    this.data = data;
    this.writes += 1;
  }
  async erase() {
    this.data = null;
  }
  async readKey() {
    return this.key;
  }
  async writeKey(value: string) {
    this.key = value;
  }
  async eraseKey() {
    this.key = null;
  }
}

function thread(
  title: string,
  lastOpened: number,
  attachment: Attachment | null = null,
  extras: Attachment[] = [],
): Thread {
  return {
    id: 1,
    title,
    attachment,
    extras,
    playbookId: null,
    useStarter: false,
    docTypeId: null,
    client: { name: "Acme Corp", role: null },
    lastOpened,
    turns: [
      { question: `What about ${title}?`, answer: `The answer on ${title}.`, details: "", choice: null, kind: "ask" },
    ],
  };
}

const wordFile: Attachment = {
  name: "Supply Agreement.docx",
  kind: "docx",
  paragraphs: [{ id: "p1", text: "The Supplier shall deliver the Goods." }],
  pages: null,
  chars: 37,
  bytesB64: "UEsDBBQAAAAIAAAAIQBw" + "A".repeat(400),
  authors: ["Ann"],
};

describe("retention setting", () => {
  it.each([
    ["7", 7],
    ["30", 30],
    ["90", 90],
    ["0", 0],
    ["45", 30],
    ["", 30],
    ["thirty", 30],
    [null, 30],
  ])("%j keeps matters %i days", (stored, days) => {
    expect(retentionDaysOf(stored)).toBe(days);
  });
});

describe("saving", () => {
  it("writes the nonce and the AES-GCM ciphertext, with a new 32-byte key kept in the store", async () => {
    const store = new MemoryStore();
    await saveHistory([thread("Acme supply", NOW)], store, NOW, 30, OWNER);
    expect(store.key).toHaveLength(44);
    expect(base64ToBytes(store.key ?? "")).toHaveLength(32);
    const { nonce, ciphertext } = parseStoredForm(store.data ?? "");
    expect(nonce).toHaveLength(12);
    // the JSON plus the 16-byte tag
    expect(ciphertext.length).toBeGreaterThan(16);
    expect(store.data).not.toContain("Acme");
    expect(atob((store.data ?? "").split(".")[1] ?? "")).not.toContain("Acme");
    const [entry] = await openMatters(store.data ?? "", store.key ?? "", OWNER);
    expect(entry?.item.title).toBe("Acme supply");
    expect(entry?.lastOpened).toBe(NOW);
  });

  it("uses the stored key again and a fresh nonce each time", async () => {
    const store = new MemoryStore();
    await saveHistory([thread("One", NOW)], store, NOW, 30, OWNER);
    const key = store.key;
    const first = store.data;
    await saveHistory([thread("One", NOW)], store, NOW, 30, OWNER);
    expect(store.key).toBe(key);
    expect(store.data?.split(".")[0]).not.toBe(first?.split(".")[0]);
  });

  it("saves 60 threads as the first 50, in the list's order", async () => {
    const list = Array.from({ length: 60 }, (_, i) => thread(`Matter ${i}`, NOW - i * 1000));
    const store = new MemoryStore();
    await saveHistory(list, store, NOW, 30, OWNER);
    const saved = await openMatters(store.data ?? "", store.key ?? "", OWNER);
    expect(saved).toHaveLength(50);
    expect(saved.map((entry) => entry.item.title)).toEqual(list.slice(0, 50).map((t) => t.title));
  });

  it("saves a Word attachment and extra documents without the file's bytes, leaving the open thread whole", async () => {
    const open = thread("Supply", NOW, wordFile, [{ ...wordFile, name: "Schedule.docx" }]);
    const store = new MemoryStore();
    await saveHistory([open], store, NOW, 30, OWNER);
    const [entry] = await openMatters(store.data ?? "", store.key ?? "", OWNER);
    expect(entry?.item.attachment).not.toHaveProperty("bytesB64");
    expect(entry?.item.attachment?.paragraphs).toEqual(wordFile.paragraphs);
    expect(entry?.item.extras[0]).not.toHaveProperty("bytesB64");
    expect(entry?.item.extras[0]?.name).toBe("Schedule.docx");
    expect(open.attachment?.bytesB64).toBe(wordFile.bytesB64);
  });

  it("keeps a missing attachment as null and dates a thread without a time now", () => {
    const [entry] = mattersToSave([{ ...thread("Question", 0) }], NOW, 30);
    expect(entry?.item.attachment).toBeNull();
    expect(entry?.lastOpened).toBe(NOW);
  });

  it('at retention "0" deletes the stored file and its key', async () => {
    const store = new MemoryStore();
    await saveHistory([thread("Kept", NOW)], store, NOW, 30, OWNER);
    expect(store.data).not.toBeNull();
    await saveHistory([thread("Kept", NOW)], store, NOW, retentionDaysOf("0"), OWNER);
    expect(store.data).toBeNull();
    expect(store.key).toBeNull();
  });

  it("with nothing left within the retention clears the file and key", async () => {
    const store = new MemoryStore();
    await saveHistory([thread("Fresh", NOW)], store, NOW, 30, OWNER);
    await saveHistory([thread("Old", NOW - 8 * DAY)], store, NOW, 7, OWNER);
    expect(store.data).toBeNull();
    expect(store.key).toBeNull();
  });

  it("ignores a store that fails", async () => {
    const store = new MemoryStore();
    store.write = async () => {
      throw new Error("storage unavailable");
    };
    await expect(saveHistory([thread("One", NOW)], store, NOW, 30, OWNER)).resolves.toBeUndefined();
  });
});

function entriesOf(load: HistoryLoad): SavedMatter[] {
  if (load.outcome !== "loaded") throw new Error(`expected a loaded history, got ${load.outcome}`);
  return load.entries;
}

describe("loading", () => {
  async function storedWith(entries: SavedMatter[]): Promise<MemoryStore> {
    const store = new MemoryStore();
    store.key = btoa(String.fromCharCode(...crypto.getRandomValues(new Uint8Array(32))));
    store.data = await sealMatters(entries, store.key, OWNER);
    return store;
  }

  it("drops a matter last opened 31 days ago at 30-day retention and rewrites the file without it", async () => {
    const store = await storedWith([
      { lastOpened: NOW - 31 * DAY, item: thread("Dropped lease", NOW - 31 * DAY) },
      { lastOpened: NOW - 2 * DAY, item: thread("Kept NDA", NOW - 2 * DAY) },
    ]);
    const loaded = entriesOf(await loadHistory(store, NOW, retentionDaysOf("30"), OWNER));
    expect(loaded.map((entry) => entry.item.title)).toEqual(["Kept NDA"]);
    expect(store.writes).toBe(1);
    const rewritten = await openMatters(store.data ?? "", store.key ?? "", OWNER);
    expect(rewritten.map((entry) => entry.item.title)).toEqual(["Kept NDA"]);
  });

  it("does not rewrite when nothing expired, and lists the newest first", async () => {
    const store = await storedWith([
      { lastOpened: NOW - 3 * DAY, item: thread("Older", 0) },
      { lastOpened: NOW - DAY, item: thread("Newer", 0) },
    ]);
    const loaded = entriesOf(await loadHistory(store, NOW, 30, OWNER));
    expect(loaded.map((entry) => entry.item.title)).toEqual(["Newer", "Older"]);
    expect(store.writes).toBe(0);
  });

  it('treats "45" as 30 days', async () => {
    const store = await storedWith([
      { lastOpened: NOW - 40 * DAY, item: thread("Forty days", 0) },
      { lastOpened: NOW - 29 * DAY, item: thread("Twenty-nine days", 0) },
    ]);
    const loaded = entriesOf(await loadHistory(store, NOW, retentionDaysOf("45"), OWNER));
    expect(loaded.map((entry) => entry.item.title)).toEqual(["Twenty-nine days"]);
  });

  // "Nothing stored" lets the next save write; "could not read" keeps the
  // history as it is, so the next save must not replace it.
  it.each([
    ["nothing stored", "nothing stored", async (store: MemoryStore) => void (store.data = null)],
    ["an empty file", "nothing stored", async (store: MemoryStore) => void (store.data = "")],
    ["a file without its key", "nothing stored", async (store: MemoryStore) => void (store.key = null)],
    ["another key", "could not read", async (store: MemoryStore) => void (store.key = btoa("k".repeat(32)))],
    [
      "a key that is not 32 bytes",
      "could not read",
      async (store: MemoryStore) => void (store.key = btoa("k".repeat(31))),
    ],
    ["a key that is not Base64", "could not read", async (store: MemoryStore) => void (store.key = "not a key!")],
    [
      "a damaged file",
      "could not read",
      async (store: MemoryStore) => void (store.data = (store.data ?? "").slice(0, -8) + "AAAAAAA="),
    ],
    [
      "no full stop",
      "could not read",
      async (store: MemoryStore) => void (store.data = (store.data ?? "").replace(".", "")),
    ],
    [
      "another account's history",
      "could not read",
      async (store: MemoryStore) => void (store.data = await sealMatters([], store.key ?? "", "user-b")),
    ],
    [
      "a file the host cannot read",
      "could not read",
      async (store: MemoryStore) => void (store.read = () => Promise.reject("storage unavailable")),
    ],
    [
      "a locked keyring",
      "could not read",
      async (store: MemoryStore) => void (store.readKey = () => Promise.reject("secure storage unavailable")),
    ],
  ])("with %s: %s", async (_, outcome, spoil) => {
    const store = await storedWith([{ lastOpened: NOW, item: thread("Secret", NOW) }]);
    await spoil(store);
    expect((await loadHistory(store, NOW, 30, OWNER)).outcome).toBe(outcome);
  });

  it("opens only for the account that sealed it", async () => {
    const store = await storedWith([{ lastOpened: NOW, item: thread("Secret", NOW) }]);
    await expect(openMatters(store.data ?? "", store.key ?? "", "user-b")).rejects.toThrow();
    expect((await openMatters(store.data ?? "", store.key ?? "", OWNER))[0]?.item.title).toBe("Secret");
  });
});

describe("a damaged key", () => {
  it.each([
    ["not 32 bytes", btoa("k".repeat(16))],
    ["not Base64", "%%%"],
  ])("%s is replaced when no file exists that it could have sealed", async (_, damaged) => {
    const store = new MemoryStore();
    store.key = damaged;
    await saveHistory([thread("New", NOW)], store, NOW, 30, OWNER);
    expect(base64ToBytes(store.key ?? "")).toHaveLength(32);
    expect((await openMatters(store.data ?? "", store.key ?? "", OWNER))[0]?.item.title).toBe("New");
  });

  it("is kept, with the file, while a file exists", async () => {
    const store = new MemoryStore();
    store.key = btoa("k".repeat(16));
    store.data = "AAAAAAAAAAAAAAAA.c2VhbGVk";
    await saveHistory([thread("New", NOW)], store, NOW, 30, OWNER);
    expect(store.key).toBe(btoa("k".repeat(16)));
    expect(store.data).toBe("AAAAAAAAAAAAAAAA.c2VhbGVk");
  });
});
