import { expect, it } from "vitest";
import { base64ToBytes, bytesToBase64 } from "../../src/shell/base64";

it("encodes large files in chunks to the same Base64 as a one-shot encoder", () => {
  const bytes = new Uint8Array(3 * 1024 * 1024 + 7);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
  const text = bytesToBase64(bytes);
  expect(text).toBe(Buffer.from(bytes).toString("base64"));
  expect(Buffer.from(base64ToBytes(text)).equals(Buffer.from(bytes))).toBe(true);
});
