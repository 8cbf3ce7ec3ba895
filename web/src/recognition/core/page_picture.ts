// What a photographed page is before it is decoded: its format by content
// (JPEG or PNG, whatever the file's name says) and its declared size, and
// how the page sends it to the recogniser. The host checks the same header
// again; the page's part is never to decode a picture it cannot afford and
// to send no more pixels than reading needs.

// The longer side of every page image sent for reading, as for PDF pages
// (about 200 dpi for a Letter page).
export const PAGE_IMAGE_MAX_SIDE = 2200;
// Decoding takes four bytes a pixel in the page's own process: above this a
// picture is refused before it is decoded (a 48-megapixel phone photo fits).
export const MAX_DECODED_PIXELS = 50_000_000;

export const UNREADABLE_PICTURE = "Could not read that image.";
export const PICTURE_TOO_LARGE = "That page image is too large.";

export interface PictureHeader {
  format: "jpeg" | "png";
  width: number;
  height: number;
}

function bigEndian(bytes: Uint8Array, at: number, count: number): number {
  let value = 0;
  for (let i = 0; i < count; i++) value = value * 256 + bytes[at + i]!;
  return value;
}

function pngHeader(bytes: Uint8Array): PictureHeader | null {
  const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  if (bytes.length < 33 || signature.some((byte, i) => bytes[i] !== byte)) return null;
  const ihdr = String.fromCharCode(...bytes.subarray(12, 16));
  if (bigEndian(bytes, 8, 4) !== 13 || ihdr !== "IHDR") return null;
  const width = bigEndian(bytes, 16, 4);
  const height = bigEndian(bytes, 20, 4);
  return width > 0 && height > 0 ? { format: "png", width, height } : null;
}

function jpegHeader(bytes: Uint8Array): PictureHeader | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    while (at < bytes.length && bytes[at] === 0xff) at++;
    if (at + 3 > bytes.length) return null;
    const marker = bytes[at++]!;
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker === 0xd8 || marker === 0xd9 || marker === 0xda || marker === 0x00) return null;
    const length = bigEndian(bytes, at, 2);
    if (length < 2 || at + length > bytes.length) return null;
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) {
      if (marker > 0xc2 || length < 8) return null;
      const height = bigEndian(bytes, at + 3, 2);
      const width = bigEndian(bytes, at + 5, 2);
      return width > 0 && height > 0 ? { format: "jpeg", width, height } : null;
    }
    at += length;
  }
  return null;
}

// The picture's header, or null for anything but a JPEG or PNG.
export function pictureHeader(bytes: Uint8Array): PictureHeader | null {
  return pngHeader(bytes) ?? jpegHeader(bytes);
}

// The size a picture is drawn at so that its longer side is at most
// PAGE_IMAGE_MAX_SIDE; never enlarged.
export function fittedSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, PAGE_IMAGE_MAX_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

// What the page does with a dropped picture: send it as it is (a JPEG or PNG
// already small enough), draw it smaller first, or refuse it undecoded.
export type PicturePlan =
  { send: "as_is" } | { send: "scaled"; width: number; height: number } | { send: "refused"; message: string };

export function planPicture(bytes: Uint8Array): PicturePlan {
  const header = pictureHeader(bytes);
  if (!header) return { send: "refused", message: UNREADABLE_PICTURE };
  if (header.width * header.height > MAX_DECODED_PIXELS) return { send: "refused", message: PICTURE_TOO_LARGE };
  if (Math.max(header.width, header.height) <= PAGE_IMAGE_MAX_SIDE) return { send: "as_is" };
  return { send: "scaled", ...fittedSize(header.width, header.height) };
}
