// Word packages entry by entry, as they are stored: each entry's compressed
// bytes, method, time and attributes, so a journey can tell an entry copied
// untouched from one written anew. Enough ZIP for .docx files (no ZIP64, no
// encryption, no spanning).
import { crc32, deflateRawSync, inflateRawSync } from "node:zlib";

const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const END = 0x06054b50;

export function readZip(bytes) {
  const buffer = Buffer.from(bytes);
  let end = buffer.length - 22;
  while (end >= 0 && buffer.readUInt32LE(end) !== END) end -= 1;
  if (end < 0) throw new Error("not a ZIP archive");
  const count = buffer.readUInt16LE(end + 10);
  let at = buffer.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    if (buffer.readUInt32LE(at) !== CENTRAL) throw new Error(`bad central directory entry ${i}`);
    const nameLength = buffer.readUInt16LE(at + 28);
    const extraLength = buffer.readUInt16LE(at + 30);
    const commentLength = buffer.readUInt16LE(at + 32);
    const local = buffer.readUInt32LE(at + 42);
    const entry = {
      name: buffer.toString("utf8", at + 46, at + 46 + nameLength),
      flags: buffer.readUInt16LE(at + 8),
      method: buffer.readUInt16LE(at + 10),
      time: buffer.readUInt16LE(at + 12),
      date: buffer.readUInt16LE(at + 14),
      crc: buffer.readUInt32LE(at + 16),
      compressedSize: buffer.readUInt32LE(at + 20),
      size: buffer.readUInt32LE(at + 24),
      internalAttributes: buffer.readUInt16LE(at + 36),
      externalAttributes: buffer.readUInt32LE(at + 38),
    };
    if (buffer.readUInt32LE(local) !== LOCAL) throw new Error(`bad local header for ${entry.name}`);
    const dataStart = local + 30 + buffer.readUInt16LE(local + 26) + buffer.readUInt16LE(local + 28);
    entry.raw = buffer.subarray(dataStart, dataStart + entry.compressedSize);
    entries.push(entry);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

export function entryData(entry) {
  if (entry.method === 0) return Buffer.from(entry.raw);
  if (entry.method === 8) return inflateRawSync(entry.raw);
  throw new Error(`${entry.name}: compression method ${entry.method}`);
}

export function entryText(entries, name) {
  const entry = entries.find((e) => e.name === name);
  return entry ? entryData(entry).toString("utf8") : null;
}

// A new archive of the same entries in the same order, with the parts named
// in `replaced` (name → text) written anew, deflated; every other entry is
// copied as stored.
export function rewriteZip(entries, replaced) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const original of entries) {
    let entry = original;
    if (Object.hasOwn(replaced, original.name)) {
      const data = Buffer.from(replaced[original.name], "utf8");
      entry = { ...original, flags: 0, method: 8, crc: crc32(data), size: data.length, raw: deflateRawSync(data) };
      entry.compressedSize = entry.raw.length;
    }
    const name = Buffer.from(entry.name, "utf8");
    const local = Buffer.alloc(30);
    local.writeUInt32LE(LOCAL, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(entry.flags & ~0x08, 6);
    local.writeUInt16LE(entry.method, 8);
    local.writeUInt16LE(entry.time, 10);
    local.writeUInt16LE(entry.date, 12);
    local.writeUInt32LE(entry.crc, 14);
    local.writeUInt32LE(entry.raw.length, 18);
    local.writeUInt32LE(entry.size, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(CENTRAL, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(entry.flags & ~0x08, 8);
    central.writeUInt16LE(entry.method, 10);
    central.writeUInt16LE(entry.time, 12);
    central.writeUInt16LE(entry.date, 14);
    central.writeUInt32LE(entry.crc, 16);
    central.writeUInt32LE(entry.raw.length, 20);
    central.writeUInt32LE(entry.size, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(entry.internalAttributes, 36);
    central.writeUInt32LE(entry.externalAttributes, 38);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, entry.raw);
    centrals.push(central, name);
    offset += local.length + name.length + entry.raw.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(END, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}
