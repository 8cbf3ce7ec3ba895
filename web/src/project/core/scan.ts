// A folder scan as the host sends it, read field by field: the card is built
// only from entries it can trust, each path once, with counts that are whole
// numbers a folder can hold.
import type { ProjectFile, ProjectScan } from "../../platform/commands";

function count(value: unknown): number {
  return Number.isSafeInteger(value) && (value as number) > 0 ? (value as number) : 0;
}

function isFile(value: unknown): value is ProjectFile {
  if (typeof value !== "object" || value === null) return false;
  const { rel_path, name, content_hash, status } = value as Record<string, unknown>;
  return [rel_path, name, content_hash, status].every((field) => typeof field === "string");
}

// Null when the value is no scan at all.
export function parseScan(value: unknown): ProjectScan | null {
  if (typeof value !== "object" || value === null) return null;
  const scan = value as Record<string, unknown>;
  if (typeof scan.root !== "string" || !Array.isArray(scan.files)) return null;
  const seen = new Set<string>();
  const files = scan.files.filter((file): file is ProjectFile => {
    if (!isFile(file) || seen.has(file.rel_path)) return false;
    seen.add(file.rel_path);
    return true;
  });
  return {
    root: scan.root,
    folder_name: typeof scan.folder_name === "string" ? scan.folder_name : scan.root,
    files,
    unsupported_count: count(scan.unsupported_count),
    too_large_count: count(scan.too_large_count),
  };
}
