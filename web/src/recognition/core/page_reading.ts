// Scanned and photographed pages read on this computer, one page per native
// call so that a long scan crosses the bridge in small messages, shows its
// progress, and can be stopped between pages.
import { call } from "../../platform/commands";
import { StoppedByUser } from "../../shell/errors";

export interface PageReadingOptions {
  // Pages in flight at once; the host reads at most one per core anyway.
  atOnce: number;
  signal: AbortSignal;
  // Called as each page starts, 1-based.
  onPage?: ((page: number, pages: number) => void) | undefined;
}

// Pages read side by side: enough to keep this computer's cores busy.
export function pagesAtOnce(): number {
  const cores = typeof navigator === "undefined" ? 1 : navigator.hardwareConcurrency || 1;
  return Math.max(1, Math.min(cores, 8));
}

// Each page's reading on the host has its own id, so a stop can reach it;
// unique across page loads too, since the host may still be reading a page
// the last load sent.
const pageLoad = typeof crypto !== "undefined" && crypto.randomUUID ? crypto.randomUUID() : String(Date.now());
let readingsSent = 0;

// The recognised lines of each page, in page order. imageOf(page) gives the
// page's JPEG or PNG picture in Base64. Rejects with StoppedByUser once the
// signal aborts; pages already sent are stopped on the host too, so a page
// the user gave up on frees its core and its memory rather than finish.
export async function readPages(
  pages: number,
  imageOf: (page: number) => Promise<string>,
  options: PageReadingOptions,
): Promise<string[][]> {
  const lines: string[][] = Array.from({ length: pages }, () => []);
  let next = 1;
  const sent = new Set<string>();
  const stopSent = () => {
    // A stop that finds the page already read is harmless.
    for (const requestId of sent) void call("recognize_cancel", { requestId }).catch(() => undefined);
  };
  options.signal.addEventListener("abort", stopSent);
  const stopIfAsked = () => {
    if (options.signal.aborted) throw new StoppedByUser();
  };
  let failure: unknown = null;
  const reader = async () => {
    try {
      while (next <= pages) {
        const page = next++;
        stopIfAsked();
        options.onPage?.(page, pages);
        const image = await imageOf(page);
        stopIfAsked();
        const requestId = `${pageLoad}-${++readingsSent}`;
        sent.add(requestId);
        try {
          const [read] = await call("recognize_text", { imagesB64: [image], requestId });
          lines[page - 1] = read ?? [];
        } finally {
          sent.delete(requestId);
        }
      }
    } catch (error) {
      // One page failed: the others start no further pages.
      next = pages + 1;
      failure ??= options.signal.aborted ? new StoppedByUser() : error;
    }
  };
  try {
    // Every reader has ended before the reading does, so whoever holds the
    // pages' source (a PDF) lets it go only once no page of it is in use.
    await Promise.all(Array.from({ length: Math.min(options.atOnce, pages) }, reader));
  } finally {
    options.signal.removeEventListener("abort", stopSent);
  }
  if (failure !== null) throw failure;
  stopIfAsked();
  return lines;
}

// A page's lines as the PDF paragraph builder takes them: every line ends a
// line, an empty one separates paragraphs, and a word the printer broke at a
// line's end with a hyphen is put back together.
export function lineItems(lines: readonly string[]): { str: string; hasEOL: boolean }[] {
  const items: { str: string; hasEOL: boolean }[] = [];
  for (const line of lines) {
    const last = items[items.length - 1];
    if (last && /\p{Ll}-$/u.test(last.str) && /^\p{Ll}/u.test(line)) {
      last.str = last.str.slice(0, -1) + line;
      continue;
    }
    items.push({ str: line, hasEOL: true });
  }
  return items;
}

// Scans being read now, so the user can stop them.
const readings = new Set<AbortController>();
const listeners = new Set<(reading: boolean) => void>();

function announce(): void {
  for (const listener of listeners) listener(readings.size > 0);
}

// Starts a reading that stops when `stop` does or stopReading() is called;
// call the returned `done` when it ends, however it ends.
export function beginReading(stop?: AbortSignal): { signal: AbortSignal; done: () => void } {
  const controller = new AbortController();
  const onStop = () => controller.abort();
  stop?.addEventListener("abort", onStop);
  if (stop?.aborted) controller.abort();
  readings.add(controller);
  announce();
  return {
    signal: controller.signal,
    done: () => {
      stop?.removeEventListener("abort", onStop);
      if (readings.delete(controller)) announce();
    },
  };
}

export function stopReading(): void {
  for (const controller of readings) controller.abort();
}

// Told whenever reading starts or all reading has ended.
export function onReadingChange(listener: (reading: boolean) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
