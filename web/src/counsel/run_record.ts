// What a finished run leaves behind: the data receipt's wording, the details
// text, the run-history entry and the run report.
import { findModel } from "./catalogue";
import type { Receipt } from "./costs";
import type { ModelChoice } from "./model_choice";
import type { RunStats } from "./run_control";
import type { DataReceipt } from "./threads";

export interface Mark {
  at: number;
  text: string;
}

export const RUN_HISTORY_KEY = "kt.testRuns.v1";

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

const WHERE: Record<DataReceipt["via"], string> = {
  service: "the AI service",
  vercel: "your own Vercel account",
  digitalocean: "your own DigitalOcean account",
};

function clock(at: number): string {
  return new Date(at).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });
}

function whatWasSent(receipt: DataReceipt): string {
  if (!receipt.docs.length) return "your request";
  if (receipt.docs.length > 1) return plural(receipt.docs.length, "document");
  const doc = receipt.docs[0] as DataReceipt["docs"][number];
  return doc.pages ? plural(doc.pages, "page") : plural(doc.paragraphs, "paragraph");
}

// The line under an answer, in phone wording (the page's wording applies).
export function receiptLine(receipt: DataReceipt): string {
  if (receipt.local) return `Checked on this iPhone · nothing sent · ${clock(receipt.at)}`;
  return `Sent ${whatWasSent(receipt)} to ${WHERE[receipt.via]} · zero data retention, nothing kept there · ${clock(receipt.at)}`;
}

export function receiptRows(receipt: DataReceipt, historyKept: boolean): [string, string][] {
  const when = new Date(receipt.at).toLocaleString("en-US", { dateStyle: "medium", timeStyle: "short" });
  const onDevice = historyKept
    ? "This conversation is kept, encrypted, under Recent matters until it's deleted automatically."
    : "Nothing is kept after you close Kestrium.";
  if (receipt.local) {
    return [["When", when], ["What was sent", "Nothing. This check ran on this iPhone."], ["On this iPhone", onDevice]];
  }
  const sent = receipt.docs.length
    ? `${receipt.docs
        .map((doc) => `\u201c${doc.name}\u201d (${doc.pages ? `${doc.pages} pages, ` : ""}${doc.paragraphs} paragraphs)`)
        .join(", ")}, with your request.`
    : "Your request and this conversation's earlier messages.";
  const where =
    receipt.via === "service"
      ? "Kestrium's AI service, which runs every request with zero data retention."
      : `Straight from this iPhone to ${WHERE[receipt.via]}, with zero data retention required on every request.`;
  return [
    ["When", when],
    ["What was sent", sent],
    ["Where it went", where],
    [
      "What was kept there",
      "The AI service stores no requests and no answers. Kestrium's own servers record only that a request ran and how much it used, never what it said.",
    ],
    ["On this iPhone", onDevice],
  ];
}

export function duration(ms: number): string {
  const seconds = Math.round(ms / 1000);
  return seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min ${seconds % 60} s`;
}

export interface RunSummary {
  finished: boolean;
  marks: Mark[];
  kind: string;
  playbookName: string | null;
  clientSet: boolean;
  document: { kind: string; pages: number | null; paragraphs: number; chars: number } | null;
  choice: ModelChoice | null;
  stats: RunStats;
  totalMs: number;
  receipt: Receipt | null;
  error: string | null;
}

export function verdict(summary: RunSummary): string {
  if (!summary.finished) return "Did not finish.";
  if (summary.marks.some((mark) => mark.text === "Left Kestrium")) {
    return summary.stats.chunksWhileAway > 0
      ? "Finished, and it kept working while you were in another app."
      : "Finished, but it paused while you were away and resumed when you came back.";
  }
  return "Finished. You stayed in the app (this run doesn't test switching apps).";
}

function modelName(id: string): string {
  return findModel(id)?.name ?? id;
}

export function detailsText(summary: RunSummary): string {
  const lines: string[] = [verdict(summary), ""];
  for (const mark of summary.marks) lines.push(`${duration(mark.at).padStart(9)}  ${mark.text}`);
  lines.push("");
  let kind = `Kind: ${summary.kind}`;
  if (summary.playbookName) kind += ` with playbook "${summary.playbookName}"`;
  if (summary.clientSet) kind += " · side chosen";
  lines.push(kind);
  const doc = summary.document;
  if (doc) {
    const size = doc.chars < 1000 ? `${doc.chars} characters` : `about ${Math.round(doc.chars / 1000)}k characters`;
    lines.push(`Document: ${doc.kind.toUpperCase()}, ${doc.pages ? `${doc.pages} pages, ` : ""}${doc.paragraphs} paragraphs, ${size}`);
  }
  if (summary.choice) {
    const chosen = modelName(summary.choice.model);
    lines.push(`Model: ${chosen} — ${summary.choice.reason}`);
    const answered = [...summary.stats.models].map(modelName).join(", ");
    if (answered && answered !== chosen) lines.push(`Answered by: ${answered}`);
  }
  lines.push(`Total time: ${duration(summary.totalMs)}`);
  lines.push(`Calls: ${summary.stats.calls} · text chunks: ${summary.stats.chunks} (${summary.stats.chunksWhileAway} while away)`);
  const cost = summary.receipt?.total;
  lines.push(
    cost === null || cost === undefined ? "AI cost: not available" : `AI cost: $${cost.toFixed(4)} (${summary.receipt?.estimated ? "estimated" : "measured"})`,
  );
  if (summary.receipt) {
    const number = (n: number) => n.toLocaleString();
    lines.push(`Units: ${number(summary.receipt.inputUnits)} in / ${number(summary.receipt.outputUnits)} out`);
  }
  if (summary.error) lines.push(`Error: ${summary.error}`);
  const kept: string[] = [];
  for (const line of lines) if (line !== "" || (kept.length && kept.at(-1) !== "")) kept.push(line);
  return kept.join("\n").trim();
}

export interface HistoryEntry {
  when: string;
  kind: string;
  pages: number | null;
  paragraphs: number;
  chars: number;
  outcome: string;
  seconds: number;
  leftApp: boolean;
  workedWhileAway: boolean;
  modelCost: number | null;
  model: string;
  inputUnits: number;
  outputUnits: number;
}

export function recordRunHistory(entry: HistoryEntry): void {
  try {
    const previous: unknown = JSON.parse(localStorage.getItem(RUN_HISTORY_KEY) ?? "[]");
    const list = Array.isArray(previous) ? previous : [];
    localStorage.setItem(RUN_HISTORY_KEY, JSON.stringify([entry, ...list].slice(0, 50)));
  } catch {
    // the history is a convenience; storage trouble is ignored
  }
}
