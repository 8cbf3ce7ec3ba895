// The project card's content, built from a scan of the connected folder, the
// snapshot of the last visit, the threads and the saved playbooks: what needs
// attention, what has not been worked on, what is done, what to take next,
// and whether the folder could teach a playbook.
import { docTypeById, docTypeFromName } from "../../context/doc_types";
import type { Attachment } from "../../document/attachment";
import type { Thread } from "../../matters/threads";
import type { ProjectScan } from "../../platform/commands";
import { RECORDED_TYPES } from "../../playbooks/core/observations";
import { playbookType, type Playbook } from "../../playbooks/core/playbook_store";
import { counted } from "../../shell/counted";
import { pathHash } from "./path_hash";
import { strongerAction, type ProjectAction, type ProjectSnapshot, type SnapshotEntry } from "./snapshot";

export type Badge = "modified" | "ready_redline" | "new" | "untouched" | "done";

export interface FileItem {
  relPath: string;
  name: string;
  docTypeId: string | null;
  docTypeLabel: string;
  isSupportingDoc: boolean;
  reason: string;
  badge: Badge;
  threadId: number | null;
}

export interface PlaybookTip {
  docTypeId: string;
  label: string;
  count: number;
  relPaths: string[];
}

export interface ProjectBrief {
  folderName: string;
  root: string;
  attention: FileItem[];
  untouched: FileItem[];
  workedOn: FileItem[];
  suggestedNext: FileItem | null;
  proactivePlaybookTip: PlaybookTip | null;
  access: { readableCount: number; tooLargeCount: number; unsupportedCount: number; scopeText: string };
}

export interface ClassifiedName {
  docTypeId: string | null;
  label: string;
  isSupportingDoc: boolean;
}

const SUPPORTING = /\b(exhibit|schedule|annex|appendix|attachment|addendum|invoice|receipt)\b/i;
const LETTER = /\b(letter|notice|demand|memo)\b/i;
const FILING = /\b(motion|brief|complaint|petition|order|pleading)\b/i;

export function classifyName(name: string): ClassifiedName {
  const words = name.replace(/[_.-]+/g, " ");
  const isSupportingDoc = SUPPORTING.test(words);
  const type = docTypeFromName(name);
  if (type) return { docTypeId: type.id, label: type.label, isSupportingDoc };
  const label = isSupportingDoc
    ? "Exhibit / schedule"
    : LETTER.test(words)
      ? "Letter / notice"
      : FILING.test(words)
        ? "Filing / pleading"
        : "Document";
  return { docTypeId: null, label, isSupportingDoc };
}

// The thread that worked on a file: one whose attachment came from this
// folder and path, or one with the same content and name.
function threadFor(
  list: readonly Thread[],
  rootHash: string,
  relPath: string,
  name: string,
  contentHash: string,
): Thread | null {
  const sameName = (attachment: Attachment) => attachment.name.trim().toLowerCase() === name.trim().toLowerCase();
  return (
    list.find((thread) => {
      const attachment = thread.attachment;
      if (!attachment) return false;
      const fromHere =
        attachment.projectRoot !== undefined &&
        pathHash(attachment.projectRoot) === rootHash &&
        attachment.projectRelPath === relPath;
      return fromHere || (attachment.projectHash === contentHash && sameName(attachment));
    }) ?? null
  );
}

interface ThreadWork {
  action: ProjectAction | null;
  ticked: number;
}

function threadWork(thread: Thread | null): ThreadWork {
  const turns = thread?.turns ?? [];
  if (turns.some((turn) => turn.kind === "redline")) return { action: "redline", ticked: 0 };
  const reviews = turns.filter((turn) => turn.kind === "review");
  if (reviews.length) {
    const last = reviews.at(-1)?.review;
    return { action: "review", ticked: last?.issues.filter((issue) => issue.checked).length ?? 0 };
  }
  return { action: turns.length ? "ask" : null, ticked: 0 };
}

const ACTION_WORDS: Record<ProjectAction, string> = {
  redline: "Redlined",
  review: "Reviewed",
  summary: "Summarized",
  ask: "Worked on",
};

export function scopeText(folder: string, readable: number, unsupported: number, tooLarge: number): string {
  const parts = [
    ...(unsupported > 0 ? [`${counted(unsupported, "non-Word/PDF file")} ignored`] : []),
    ...(tooLarge > 0 ? [`${tooLarge} over 25 MB skipped`] : []),
  ];
  const extra = parts.length ? ` (${parts.join(", ")})` : "";
  return `Access limited to "${folder}" (top folder and direct subfolders) — ${counted(readable, "readable Word/PDF file")}${extra}. Scanned locally on this computer; nothing is sent until you open a file and start a task.`;
}

export interface BriefInput {
  scan: ProjectScan;
  snapshot: ProjectSnapshot | null;
  threads: readonly Thread[];
  playbooks: readonly Playbook[];
  now: number;
}

export interface BriefResult {
  brief: ProjectBrief;
  snapshot: ProjectSnapshot;
}

const PLAYBOOK_TYPES: readonly string[] = RECORDED_TYPES;

export function buildBrief({ scan, snapshot, threads, playbooks, now }: BriefInput): BriefResult {
  const rootHash = pathHash(scan.root);
  const previousFiles = snapshot?.rootHash === rootHash ? snapshot.files : {};
  const firstVisit = Object.keys(previousFiles).length === 0;
  const attention: FileItem[] = [];
  const untouched: FileItem[] = [];
  const workedOn: FileItem[] = [];
  const groups = new Map<string, string[]>();
  const files: Record<string, SnapshotEntry> = {};
  let readable = 0;
  let tooLarge = 0;
  let unsupported = 0;
  for (const file of scan.files) {
    const status: string = file.status;
    if (status === "too_large") tooLarge += 1;
    if (status !== "readable") {
      if (status !== "too_large") unsupported += 1;
      continue;
    }
    readable += 1;
    const key = pathHash(file.rel_path);
    const previous = previousFiles[key];
    const classified = classifyName(file.name);
    const thread = threadFor(threads, rootHash, file.rel_path, file.name, file.content_hash);
    const docTypeId = thread?.docTypeId ?? previous?.docTypeId ?? classified.docTypeId;
    const docTypeLabel = docTypeById(docTypeId)?.label ?? classified.label;
    if (docTypeId && PLAYBOOK_TYPES.includes(docTypeId)) {
      groups.set(docTypeId, [...(groups.get(docTypeId) ?? []), file.rel_path]);
    }
    const work = threadWork(thread);
    const workedHash = previous?.workedHash || (work.action ? file.content_hash : "");
    const changedSinceWork =
      previous !== undefined && previous.workedHash !== "" && previous.workedHash !== file.content_hash;
    const entry: SnapshotEntry = {
      pathHash: key,
      lastSeenHash: file.content_hash,
      workedHash,
      lastAction: changedSinceWork ? previous.lastAction : strongerAction(previous?.lastAction, work.action),
      lastWorkedAt: previous?.lastWorkedAt ?? (thread && work.action ? thread.lastOpened : null),
      docTypeId: docTypeId ?? null,
    };
    files[key] = entry;
    const word = entry.lastAction ? ACTION_WORDS[entry.lastAction] : null;
    const item = (badge: Badge, reason: string, withThread: boolean): FileItem => ({
      relPath: file.rel_path,
      name: file.name,
      docTypeId: docTypeId ?? null,
      docTypeLabel,
      isSupportingDoc: classified.isSupportingDoc,
      reason,
      badge,
      threadId: withThread ? (thread?.id ?? null) : null,
    });
    if (workedHash && workedHash !== file.content_hash) {
      const done = word ? word.toLowerCase() : "opened";
      attention.push(item("modified", `Updated on disk since it was ${done} — check new edits`, true));
    } else if (work.ticked > 0 && entry.lastAction === "review") {
      attention.push(
        item("ready_redline", `Reviewed — ${counted(work.ticked, "checked issue")} ready to redline`, true),
      );
    } else if (word) {
      workedOn.push(item("done", `${word} · up to date`, true));
    } else if (!firstVisit && !previous) {
      attention.push(item("new", `${docTypeLabel} · added since your last visit`, false));
    } else {
      untouched.push(item("untouched", `${docTypeLabel} · not reviewed yet`, false));
    }
  }
  untouched.sort((a, b) => Number(a.isSupportingDoc) - Number(b.isSupportingDoc) || a.name.localeCompare(b.name));
  const tooLargeCount = scan.too_large_count + tooLarge;
  const unsupportedCount = scan.unsupported_count + unsupported;
  return {
    brief: {
      folderName: scan.folder_name,
      root: scan.root,
      attention,
      untouched,
      workedOn,
      suggestedNext: attention[0] ?? untouched[0] ?? null,
      proactivePlaybookTip: playbookTip(groups, playbooks),
      access: {
        readableCount: readable,
        tooLargeCount,
        unsupportedCount,
        scopeText: scopeText(scan.folder_name, readable, unsupportedCount, tooLargeCount),
      },
    },
    snapshot: { rootHash, files, updatedAt: now },
  };
}

// Two or more agreements of a kind no playbook covers yet, largest group first.
function playbookTip(groups: Map<string, string[]>, playbooks: readonly Playbook[]): PlaybookTip | null {
  const covered = new Set(playbooks.map(playbookType).filter((type): type is string => type !== null));
  const ranked = [...groups.entries()].sort((a, b) => b[1].length - a[1].length);
  for (const [docTypeId, relPaths] of ranked) {
    const type = docTypeById(docTypeId);
    if (relPaths.length < 2 || covered.has(docTypeId) || !type) continue;
    return { docTypeId, label: type.label, count: relPaths.length, relPaths: relPaths.slice(0, 3) };
  }
  return null;
}
