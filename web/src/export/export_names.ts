// Names for exported files.
const FALLBACK = "Kestrium answer";

export function cleanName(name: string): string {
  const cleaned = name
    .replace(/\.[\p{L}\p{N}]+$/u, "")
    .replace(/[^\p{L}\p{N} ._()-]+/gu, " ")
    .trim();
  return (cleaned || FALLBACK).slice(0, 60);
}

export function exportTitle(threadTitle: string | null): string {
  if (threadTitle === null) return FALLBACK;
  return `${cleanName(threadTitle.replace(/…$/, ""))} — Kestrium`;
}
