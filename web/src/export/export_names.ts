// Names for exported files.
import { firstCodePoints } from "../shell/code_points";

const FALLBACK = "Kestrium answer";

export function cleanName(name: string): string {
  const cleaned = name
    .replace(/\.[\p{L}\p{N}]+$/u, "")
    .replace(/[^\p{L}\p{N} ._()-]+/gu, " ")
    .trim();
  return firstCodePoints(cleaned || FALLBACK, 60);
}

export function exportTitle(threadTitle: string | null): string {
  if (threadTitle === null) return FALLBACK;
  return `${cleanName(threadTitle.replace(/…$/, ""))} — Kestrium`;
}
