// Paths are remembered by hash only, so no folder or file name is stored on
// this computer. The same path written with backslashes, other letter case
// or stray spaces hashes alike.

// 64-bit FNV-1a as 16 hex digits, in two 32-bit halves: a whole Word file is
// hashed too, and 64-bit integers would be far slower per byte.
function fnv1a(length: number, byteAt: (index: number) => number): string {
  let high = 0xcbf29ce4;
  let low = 0x84222325;
  for (let i = 0; i < length; i++) {
    low = (low ^ byteAt(i)) >>> 0;
    // Times the prime 0x100000001b3: every product stays below 2^53.
    const lowProduct = low * 0x1b3;
    high = (high * 0x1b3 + low * 0x100 + Math.floor(lowProduct / 0x100000000)) >>> 0;
    low = lowProduct >>> 0;
  }
  return high.toString(16).padStart(8, "0") + low.toString(16).padStart(8, "0");
}

// Over the low 8 bits of each UTF-16 unit.
export function pathHash(path: string): string {
  const text = path.trim().replace(/\\/g, "/").toLowerCase();
  return fnv1a(text.length, (i) => text.charCodeAt(i) & 0xff);
}

// A file's content hash as the host's folder scan writes it.
export function contentHash(bytes: Uint8Array): string {
  return fnv1a(bytes.length, (i) => bytes[i] ?? 0);
}
