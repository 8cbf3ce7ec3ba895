// What the page makes of a dropped picture before decoding it.
import { describe, expect, it } from "vitest";
import {
  MAX_DECODED_PIXELS,
  PAGE_IMAGE_MAX_SIDE,
  fittedSize,
  pictureHeader,
  planPicture,
} from "../../src/recognition/core/page_picture";
import { pngOf } from "./pictures";

const png = pngOf;

// SOI, an APP0 segment, then a frame header of the given kind and size.
function jpeg(width: number, height: number, frame = 0xc0): Uint8Array {
  const app0 = [0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0];
  const sof = [0xff, frame, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3, 1, 0x22, 0, 2, 0x11, 1];
  return new Uint8Array([0xff, 0xd8, ...app0, ...sof, 3, 0x11, 1, 0xff, 0xd9]);
}

const text = (value: string) => new TextEncoder().encode(value);

describe("a picture's header", () => {
  it.each<[string, Uint8Array, ReturnType<typeof pictureHeader>]>([
    ["a PNG", png(1700, 2200), { format: "png", width: 1700, height: 2200 }],
    ["a baseline JPEG after its APP0", jpeg(4000, 3000), { format: "jpeg", width: 4000, height: 3000 }],
    ["a progressive JPEG", jpeg(640, 480, 0xc2), { format: "jpeg", width: 640, height: 480 }],
    ["a lossless JPEG", jpeg(640, 480, 0xc3), null],
    ["a JPEG of height 0", jpeg(640, 0), null],
    ["a JPEG cut before its frame", jpeg(640, 480).subarray(0, 12), null],
    ["a PNG of width 0", png(0, 10), null],
    ["a GIF", text("GIF89a\x10\0\x10\0"), null],
    ["a TIFF", new Uint8Array([0x49, 0x49, 0x2a, 0, 8, 0, 0, 0]), null],
    ["a WebP", text("RIFF\x1a\0\0\0WEBPVP8 "), null],
    ["a BMP", text("BM6\0\0\0\0\0\0\0"), null],
    ["nothing", new Uint8Array(), null],
  ])("%s", (_name, bytes, header) => {
    expect(pictureHeader(bytes)).toEqual(header);
  });
});

describe("how a picture is sent", () => {
  it.each<[string, Uint8Array, ReturnType<typeof planPicture>]>([
    ["a page-sized PNG as it is", png(1700, 2200), { send: "as_is" }],
    ["exactly the longest side as it is", jpeg(PAGE_IMAGE_MAX_SIDE, 1000), { send: "as_is" }],
    ["a 12-megapixel photo drawn smaller", jpeg(4000, 3000), { send: "scaled", width: 2200, height: 1650 }],
    ["a tall scan drawn smaller", png(2550, 3300), { send: "scaled", width: 1700, height: 2200 }],
    ["a 48-megapixel photo drawn smaller", jpeg(8000, 6000), { send: "scaled", width: 2200, height: 1650 }],
    ["a picture too large to decode", jpeg(10000, 5001), { send: "refused", message: "That page image is too large." }],
    ["the 60000 x 60000 PNG", png(60000, 60000), { send: "refused", message: "That page image is too large." }],
    ["a GIF named .jpg", text("GIF89a\x10\0\x10\0"), { send: "refused", message: "Could not read that image." }],
  ])("%s", (_name, bytes, plan) => {
    expect(planPicture(bytes)).toEqual(plan);
  });

  it("never enlarges and never draws a side of zero", () => {
    expect(fittedSize(300, 200)).toEqual({ width: 300, height: 200 });
    expect(fittedSize(30000, 2)).toEqual({ width: 2200, height: 1 });
    expect(10000 * 5000).toBe(MAX_DECODED_PIXELS);
  });
});
