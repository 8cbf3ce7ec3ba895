// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { SecureSessionStorage, type SecureCommands } from "../../src/account/session_storage";

// The credential store's own rule: at most 1,280 UTF-16 units per entry.
class FakeCredentialStore implements SecureCommands {
  entries = new Map<string, string>();
  // What the host rejects a read with while the keyring is shut.
  readFailure: string | null = null;
  async get(key: string) {
    if (this.readFailure) throw this.readFailure;
    return this.entries.get(key) ?? null;
  }
  async set(key: string, value: string) {
    if (value.length > 1280) throw "secure storage unavailable";
    this.entries.set(key, value);
  }
  async remove(key: string) {
    this.entries.delete(key);
  }
}

describe("session storage in the credential store", () => {
  let store: FakeCredentialStore;
  let storage: SecureSessionStorage;
  beforeEach(() => {
    localStorage.clear();
    store = new FakeCredentialStore();
    storage = new SecureSessionStorage(store, localStorage);
  });

  it("reads a keyring that won't give the session as none, says why, and forgets why once it gives it", async () => {
    await storage.setItem("kt.auth.session", "{}");
    store.readFailure = "secure storage locked";
    expect(await storage.getItem("kt.auth.session")).toBeNull();
    expect(storage.lastReadFailure).toBe("secure storage locked");
    store.readFailure = null;
    expect(await storage.getItem("kt.auth.session")).toBe("{}");
    expect(storage.lastReadFailure).toBeNull();
  });

  it("keeps a session longer than one entry allows, splitting no character", async () => {
    const session = JSON.stringify({ access_token: "x".repeat(1199) + "\u{1F600}" + "y".repeat(2500) });
    await storage.setItem("kt.auth.session", session);
    expect(await storage.getItem("kt.auth.session")).toBe(session);
    expect([...store.entries.values()].every((value) => value.length <= 1280)).toBe(true);
  });

  it("leaves no pieces behind when a value shrinks or is removed", async () => {
    await storage.setItem("k", "a".repeat(4000));
    await storage.setItem("k", "b".repeat(1300));
    expect([...store.entries.keys()].sort()).toEqual(["k", "k.1", "k.2"]);
    await storage.setItem("k", "short");
    expect([...store.entries.keys()]).toEqual(["k"]);
    await storage.removeItem("k");
    expect(store.entries.size).toBe(0);
    expect(await storage.getItem("k")).toBeNull();
  });

  it("moves a session found in local storage into the credential store once", async () => {
    localStorage.setItem("kt.auth.session", '{"old":true}');
    expect(await storage.getItem("kt.auth.session")).toBe('{"old":true}');
    expect(localStorage.getItem("kt.auth.session")).toBeNull();
    expect(store.entries.get("kt.auth.session")).toBe('{"old":true}');
  });

  it("reads nothing when a piece is missing", async () => {
    await storage.setItem("k", "c".repeat(3000));
    store.entries.delete("k.2");
    expect(await storage.getItem("k")).toBeNull();
  });
});
