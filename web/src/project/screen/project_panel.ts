// The project folder panel on home: the bar that offers to connect (or
// reconnect) a folder, and the card with the connected folder's brief.
// Scans and file reads finish in the background; each lands only while the
// same account is on the same opening of home and no other scan, pick or
// disconnect began since.
import { docTypeById } from "../../context/doc_types";
import { NO_READABLE_TEXT, type Attachment } from "../../document/attachment";
import { readFile } from "../../document/read_file";
import { historyKept } from "../../matters/retention";
import { threads, type Thread } from "../../matters/threads";
import { call, type ProjectScan } from "../../platform/commands";
import { playbooks } from "../../playbooks/core/playbook_store";
import type { LearningDocument } from "../../playbooks/core/learning";
import { readLearningFile } from "../../playbooks/screen/learning_files";
import { openPlaybooks } from "../../playbooks/screen/playbooks_screen";
import { base64ToBytes, bytesToBase64 } from "../../shell/base64";
import { byId, setShown, setText, setVerbatimText } from "../../shell/dom";
import { errorText, isCancellation } from "../../shell/errors";
import { platform } from "../../shell/platform";
import { screenTicket } from "../../shell/screens";
import { openView, takeTicket, type WorkTicket } from "../../shell/work_ticket";
import { buildBrief, type FileItem, type ProjectBrief } from "../core/brief";
import { contentHash } from "../core/path_hash";
import { parseScan } from "../core/scan";
import { forgetSnapshot, readSnapshot, writeSnapshot } from "../core/snapshot";
import { holdsAccountData } from "../../shell/held_data";
import { briefFiles, countsMarkup, filesMarkup, tipText } from "./project_card";

const PANEL = "project-panel";
// A row or "Learn my positions" pressed: the press made last is the one that lands.
const PRESS = "project-press";
// A folder that cannot be read as a scan is no folder the card can show.
const UNREADABLE_FOLDER = "Could not open that folder.";
// The host lost access for this run, or the folder it scanned is gone (moved
// or deleted since it was picked): either way only picking it again helps,
// and the card must not go on showing files that are no longer there.
const RECONNECT = ["reconnect_needed", UNREADABLE_FOLDER];

export interface ProjectPanelHooks {
  // Whether home holds an attachment, which hides the panel.
  hasAttachment: () => boolean;
  setAttachment: (attachment: Attachment) => void;
  openThread: (thread: Thread) => void;
}

interface PanelState {
  account: WorkTicket;
  scan: ProjectScan | null;
  brief: ProjectBrief | null;
  reconnect: boolean;
}

let state: PanelState | null = null;
let hooks: ProjectPanelHooks = { hasAttachment: () => false, setAttachment: () => {}, openThread: () => {} };

// The panel of the current account; another account's (or none) starts empty.
function current(): PanelState {
  if (!state?.account.isCurrent()) state = { account: takeTicket(), scan: null, brief: null, reconnect: false };
  return state;
}

// Work that may land only on this opening of home, for this panel state.
function landingTicket(): () => boolean {
  const shown = screenTicket();
  const panel = takeTicket(PANEL);
  return () => shown.isCurrent() && panel.isCurrent();
}

// A press lands only if it is the last one and nothing else was attached on
// home meanwhile (the panel hides while an attachment is there).
function pressTicket(): () => boolean {
  openView(PRESS);
  const lands = landingTicket();
  const press = takeTicket(PRESS);
  return () => lands() && press.isCurrent() && !hooks.hasAttachment();
}

// A scan, pick or disconnect supersedes whatever the panel was waiting for.
function beginPanelWork(): () => boolean {
  openView(PANEL);
  return landingTicket();
}

function usable(): boolean {
  return platform.shell && platform.desktop;
}

function applyScan(scan: ProjectScan): void {
  const panel = current();
  const kept = historyKept();
  const built = buildBrief({
    scan,
    snapshot: readSnapshot(kept),
    threads: threads.list,
    playbooks: playbooks(),
    now: Date.now(),
  });
  writeSnapshot(built.snapshot, kept);
  panel.scan = scan;
  panel.brief = built.brief;
  panel.reconnect = false;
  renderProjectPanel();
}

function clearPanel(): void {
  const panel = current();
  panel.scan = null;
  panel.brief = null;
  panel.reconnect = false;
}

// Called by every home display and by Refresh.
export async function scanProjectFolder(): Promise<void> {
  if (!usable()) {
    renderProjectPanel();
    return;
  }
  const lands = beginPanelWork();
  try {
    const value = await call("scan_project_folder");
    if (!lands()) return;
    const scan = parseScan(value);
    if (scan) applyScan(scan);
    else if (value === null) {
      clearPanel();
      renderProjectPanel();
    }
  } catch (error) {
    const text = errorText(error);
    if (!lands() || !RECONNECT.some((code) => text.includes(code))) return;
    const panel = current();
    panel.reconnect = true;
    panel.brief = null;
    renderProjectPanel();
  }
}

// The folder choice still open on this opening of home, if any: a second
// press does not open another.
let picking: (() => boolean) | null = null;

async function connectFolder(): Promise<void> {
  if (!usable() || picking?.()) return;
  setText("home-error", "");
  const lands = beginPanelWork();
  picking = lands;
  try {
    // A remembered folder would outlive a history that is not kept.
    const scan = parseScan(await call("pick_project_folder", { persist: historyKept() }));
    if (!lands()) return;
    if (scan) applyScan(scan);
    else setText("home-error", UNREADABLE_FOLDER);
  } catch (error) {
    const text = errorText(error);
    if (lands() && !isCancellation(text)) setText("home-error", text);
  } finally {
    if (picking === lands) picking = null;
  }
}

async function disconnectFolder(): Promise<void> {
  beginPanelWork();
  clearPanel();
  forgetSnapshot();
  renderProjectPanel();
  if (!platform.shell) return;
  try {
    await call("disconnect_project_folder");
  } catch {
    // The host forgets the folder at the next clearing anyway.
  }
}

// The history was cleared or the account's data forgotten: the host forgot
// the folder with the matters, and the panel forgets it here.
export function forgetProjectPanel(): void {
  openView(PANEL);
  state = null;
  forgetSnapshot();
  renderProjectPanel();
}
holdsAccountData({
  name: "the connected folder's brief",
  owner: "project/screen/project_panel.ts",
  heldFor: "matters",
  forget: forgetProjectPanel,
});

export function renderProjectPanel(): void {
  const panel = current();
  const desktop = platform.desktop;
  const hidden = !desktop || hooks.hasAttachment();
  const brief = panel.brief;
  setShown("folder-connect-bar", !hidden && !brief);
  setShown("project-card", !hidden && brief !== null);
  if (hidden) return;
  if (!brief) {
    setText(
      "folder-connect-text",
      panel.reconnect
        ? "Reconnect your project folder for this session to see new and unreviewed files."
        : "Working across a case or deal folder? See what's reviewed and what hasn't been touched yet.",
    );
    setText("folder-connect", panel.reconnect ? "Reconnect folder" : "Connect folder");
    return;
  }
  setVerbatimText("project-name", brief.folderName);
  const counts = byId("project-counts");
  if (counts) counts.innerHTML = countsMarkup(brief).html;
  const tip = tipText(brief);
  setShown("project-tip", tip !== null);
  setText("project-tip-text", tip ?? "");
  const files = byId("project-files");
  if (files) files.innerHTML = filesMarkup(brief).html;
  // It names the folder, which is never reworded; its own words hold nothing
  // the platform's wording changes.
  setVerbatimText("project-scope", brief.access.scopeText);
}

async function readProjectFile(relPath: string): Promise<{ name: string; bytes: Uint8Array }> {
  const payload = await call("read_project_file", { relPath });
  return { name: payload.name, bytes: base64ToBytes(payload.bytes_b64) };
}

async function openRow(item: FileItem): Promise<void> {
  const panel = current();
  const scan = panel.scan;
  if (!scan) return;
  setText("home-error", "");
  const lands = pressTicket();
  const thread =
    item.threadId !== null && (item.badge === "ready_redline" || item.badge === "done")
      ? threads.list.find((entry) => entry.id === item.threadId)
      : undefined;
  const file = scan.files.find((entry) => entry.rel_path === item.relPath);
  if (thread) {
    const attachment = thread.attachment;
    // Saved matters keep a Word file without its bytes; the folder has them,
    // unless the file changed since: other bytes under the matter's
    // paragraphs would make its redline from a document it never read.
    if (attachment?.kind === "docx" && !attachment.bytesB64) {
      try {
        const { bytes } = await readProjectFile(item.relPath);
        if (!lands()) return;
        if (contentHash(bytes) === (attachment.projectHash ?? file?.content_hash))
          attachment.bytesB64 = bytesToBase64(bytes);
      } catch {
        if (!lands()) return;
      }
    }
    hooks.openThread(thread);
    return;
  }
  try {
    const { name, bytes } = await readProjectFile(item.relPath);
    if (!lands()) return;
    const attachment = await readFile(name, bytes);
    if (!lands()) return;
    hooks.setAttachment({
      ...attachment,
      projectRoot: scan.root,
      projectRelPath: item.relPath,
      projectHash: file?.content_hash ?? "",
    });
  } catch (error) {
    if (lands()) setText("home-error", errorText(error));
  }
}

async function learnPositions(): Promise<void> {
  const tip = current().brief?.proactivePlaybookTip;
  if (!tip) return;
  setText("home-error", "");
  const lands = pressTicket();
  const documents: LearningDocument[] = [];
  let failure = NO_READABLE_TEXT;
  for (const relPath of tip.relPaths.slice(0, 3)) {
    try {
      const { name, bytes } = await readProjectFile(relPath);
      const document = await readLearningFile(name, bytes);
      if (document.paragraphs.length) documents.push(document);
    } catch (error) {
      // An unreadable file is left out of the set.
      failure = errorText(error);
    }
    if (!lands()) return;
  }
  // Nothing to learn from: the playbooks screen would open on an empty set
  // without a word on why.
  if (!documents.length) {
    setText("home-error", failure);
    return;
  }
  const label = docTypeById(tip.docTypeId)?.label ?? tip.label;
  // Not learned at once: a deal folder holds the other side's drafts beside
  // signed copies, and the side the user acted for in each is theirs to say
  // before a paid run learns a playbook for it.
  openPlaybooks({ name: `My ${label} positions`, targetType: tip.docTypeId, documents });
}

export function wireProjectPanel(given: ProjectPanelHooks): void {
  hooks = given;
  byId("folder-connect")?.addEventListener("click", () => void connectFolder());
  byId("project-switch")?.addEventListener("click", () => void connectFolder());
  byId("project-refresh")?.addEventListener("click", () => void scanProjectFolder());
  byId("project-disconnect")?.addEventListener("click", () => void disconnectFolder());
  byId("project-learn")?.addEventListener("click", () => void learnPositions());
  byId("project-files")?.addEventListener("click", (event) => {
    const index = (event.target as Element).closest("[data-project-row]")?.getAttribute("data-project-row");
    const brief = current().brief;
    const item = index === null || index === undefined || !brief ? undefined : briefFiles(brief)[Number(index)];
    if (item) void openRow(item);
  });
}
