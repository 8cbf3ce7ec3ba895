// Where the client library keeps the sign-in session: the credential store
// inside the shell (local storage only outside it). A value found in local
// storage is moved into the credential store once and removed there.
//
// The credential store takes at most 1,280 UTF-16 units per entry and a
// session is larger, so a long value is kept as numbered pieces under
// "<key>.1", "<key>.2", ... with "<key>" holding how many there are.
import { call } from "../platform/commands";
import { sessionEntry } from "../shell/stored_data";

export interface SecureCommands {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

// Only the session and its pieces are written through here.
export const shellSecureCommands: SecureCommands = {
  get: (key) => call("secure_get", { key }),
  set: async (key, value) => void (await call("secure_set", { key: sessionEntry(key), value })),
  remove: (key) => call("secure_delete", { key }).then(() => {}),
};

const PIECE = 1200;
const PIECES_MARK = "kt-pieces:";

// Pieces never split a surrogate pair.
function pieces(value: string): string[] {
  const result: string[] = [];
  let start = 0;
  while (start < value.length) {
    let end = Math.min(value.length, start + PIECE);
    const last = value.charCodeAt(end - 1);
    if (end < value.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    result.push(value.slice(start, end));
    start = end;
  }
  return result;
}

function pieceCount(stored: string | null): number {
  if (!stored?.startsWith(PIECES_MARK)) return 0;
  const count = Number(stored.slice(PIECES_MARK.length));
  return Number.isInteger(count) && count > 0 && count < 100 ? count : 0;
}

export class SecureSessionStorage {
  constructor(
    private readonly secure: SecureCommands,
    private readonly local: Storage,
  ) {}

  // The store's failure on the last read of the session, as its message. The
  // client library is told there is none (a throw would only reach it as an
  // unhandled rejection), and the sign-in screen says why.
  lastReadFailure: string | null = null;

  async getItem(key: string): Promise<string | null> {
    try {
      const value = await this.read(key);
      this.lastReadFailure = null;
      return value;
    } catch (failure) {
      this.lastReadFailure = failure instanceof Error ? failure.message : String(failure);
      return null;
    }
  }

  private async read(key: string): Promise<string | null> {
    const stored = await this.secure.get(key);
    if (stored === null) return this.moveFromLocalStorage(key);
    const count = pieceCount(stored);
    if (count === 0) return stored;
    let value = "";
    for (let i = 1; i <= count; i++) {
      const piece = await this.secure.get(`${key}.${i}`);
      if (piece === null) return null;
      value += piece;
    }
    return value;
  }

  async setItem(key: string, value: string): Promise<void> {
    const previous = pieceCount(await this.secure.get(key).catch(() => null));
    const parts = value.length > PIECE ? pieces(value) : [];
    for (let i = 0; i < parts.length; i++) await this.secure.set(`${key}.${i + 1}`, parts[i] as string);
    await this.secure.set(key, parts.length ? `${PIECES_MARK}${parts.length}` : value);
    for (let i = parts.length + 1; i <= previous; i++) await this.secure.remove(`${key}.${i}`);
  }

  async removeItem(key: string): Promise<void> {
    const count = pieceCount(await this.secure.get(key).catch(() => null));
    await this.secure.remove(key);
    for (let i = 1; i <= count; i++) await this.secure.remove(`${key}.${i}`);
  }

  private async moveFromLocalStorage(key: string): Promise<string | null> {
    const value = this.local.getItem(key);
    if (value === null) return null;
    await this.setItem(key, value);
    this.local.removeItem(key);
    return value;
  }
}
