// What a finished run leaves behind: the details text and the run-history
// entry.
import { findModel } from "../models/catalogue";
import type { Receipt } from "../models/costs";
import type { ModelChoice } from "../models/model_choice";
import type { RunStats } from "../models/run_control";
import { stored } from "../shell/stored_data";

export interface Mark {
  at: number;
  text: string;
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
  // The user's own model server answered: no rate of ours applies.
  server?: { onThisComputer: boolean } | null;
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
    lines.push(
      `Document: ${doc.kind.toUpperCase()}, ${doc.pages ? `${doc.pages} pages, ` : ""}${doc.paragraphs} paragraphs, ${size}`,
    );
  }
  if (summary.choice) {
    const chosen = modelName(summary.choice.model);
    lines.push(`Model: ${chosen} — ${summary.choice.reason}`);
    const answered = [...summary.stats.models].map(modelName).join(", ");
    if (answered && answered !== chosen) lines.push(`Answered by: ${answered}`);
  }
  lines.push(`Total time: ${duration(summary.totalMs)}`);
  lines.push(
    `Calls: ${summary.stats.calls} · text chunks: ${summary.stats.chunks} (${summary.stats.chunksWhileAway} while away)`,
  );
  const cost = summary.receipt?.modelCost;
  lines.push(
    summary.server
      ? summary.server.onThisComputer
        ? "AI cost: none (your model server on this computer)"
        : "AI cost: billed by your server's operator"
      : cost === null || cost === undefined
        ? "AI cost: not available"
        : `AI cost: $${cost.toFixed(4)} (${summary.receipt?.estimated ? "estimated" : "measured"})`,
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
    const previous: unknown = JSON.parse(localStorage.getItem(stored.runHistory.name) ?? "[]");
    const list = Array.isArray(previous) ? previous : [];
    localStorage.setItem(stored.runHistory.name, JSON.stringify([entry, ...list].slice(0, 50)));
  } catch {
    // the history is a convenience; storage trouble is ignored
  }
}
