// Google Scholar's case-law search: where the words go without a
// CourtListener connection. Only a link; Scholar is opened in the browser.
export const SCHOLAR_ORIGIN = "https://scholar.google.com";

// No link for empty words. `asSdt` picks Scholar's courts; "4" is all
// U.S. courts' case law.
export function scholarLink(words: string, asSdt = ""): string | null {
  const q = words.trim();
  if (!q) return null;
  const params = new URLSearchParams({ q, hl: "en", as_sdt: asSdt.trim() ? asSdt : "4" });
  return `${SCHOLAR_ORIGIN}/scholar?${params.toString()}`;
}
