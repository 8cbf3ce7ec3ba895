// Paths are remembered by hash only, so no folder or file name is stored on
// this computer. The same path written with backslashes, other letter case
// or stray spaces hashes alike.
const OFFSET_BASIS = 0xcbf29ce484222325n;
const PRIME = 0x100000001b3n;
const MASK = (1n << 64n) - 1n;

// 64-bit FNV-1a over the low 8 bits of each UTF-16 unit, as 16 hex digits.
export function pathHash(path: string): string {
  const text = path.trim().replace(/\\/g, "/").toLowerCase();
  let hash = OFFSET_BASIS;
  for (let i = 0; i < text.length; i++) {
    hash ^= BigInt(text.charCodeAt(i) & 0xff);
    hash = (hash * PRIME) & MASK;
  }
  return hash.toString(16).padStart(16, "0");
}
