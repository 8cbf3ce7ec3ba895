// The desktop's differences from the phone layout: relabelled delivery
// buttons, Enter to send, and files dropped anywhere on the window.
import { byId, setText } from "./shell/dom";
import { errorText } from "./shell/errors";
import { openFileAsAttachment, showHome } from "./home/home";
import { addExtraFiles } from "./home/home_composer";
import { MAX_EXTRAS } from "./home/home_state";
import { threads } from "./matters/threads";
import { currentScreen } from "./shell/screens";

function sendOnEnter(boxId: string, buttonId: string): void {
  byId<HTMLTextAreaElement>(boxId)?.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || event.shiftKey || event.isComposing) return;
    event.preventDefault();
    const button = byId<HTMLButtonElement>(buttonId);
    if (button && !button.disabled) button.click();
  });
}

// What a matter cannot hold of a drop: a lawyer who drops a stack of files
// must not think the last ones were read.
export function leftOutOfDrop(dropped: number): string {
  const left = dropped - 1 - MAX_EXTRAS;
  if (left <= 0) return "";
  return `A matter holds one document and up to ${MAX_EXTRAS} more, so ${left === 1 ? "the last file wasn't" : `the last ${left} files weren't`} added.`;
}

// The first file becomes the document; the next ones become its extra
// documents, as "Add another document" would make them.
export async function openDroppedFiles(files: File[]): Promise<void> {
  const [first, ...rest] = files;
  if (!first || currentScreen() === "lock") return;
  setText("home-error", "");
  try {
    await openFileAsAttachment(first.name, new Uint8Array(await first.arrayBuffer()));
  } catch (error) {
    setText("home-error", errorText(error));
    return;
  }
  // Files dropped while an answer is being written wait on home.
  if (!threads.busy) await showHome();
  if (rest.length) await addExtraFiles(rest.slice(0, MAX_EXTRAS), leftOutOfDrop(files.length));
}

function wireDragAndDrop(): void {
  const dropCard = byId("drop-card");
  const entering = (event: DragEvent) => {
    event.preventDefault();
    dropCard?.classList.add("drag");
  };
  window.addEventListener("dragenter", entering);
  window.addEventListener("dragover", entering);
  window.addEventListener("dragleave", (event) => {
    if (!event.relatedTarget) dropCard?.classList.remove("drag");
  });
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    dropCard?.classList.remove("drag");
    const files = [...(event.dataTransfer?.files ?? [])];
    if (files.length) void openDroppedFiles(files);
  });
}

export function applyDesktopMode(): void {
  document.documentElement.classList.add("desktop");
  const dropCard = byId("drop-card");
  if (dropCard) {
    dropCard.hidden = false;
    dropCard.addEventListener("click", () => byId<HTMLInputElement>("file")?.click());
  }
  setText("home-share-note-text", "Tip: Drag and drop any Word (.docx) or PDF contract anywhere onto this window.");
  const share = byId("share-btn");
  if (share) share.hidden = true;
  for (const row of document.querySelectorAll(".deliver")) row.classList.add("three-way");
  const labels: ReadonlyArray<readonly [string, string]> = [
    ["copy-btn", "Copy text"],
    ["word-btn", "Save Word"],
    ["pdf-btn", "Save PDF"],
  ];
  for (const [id, label] of labels) {
    const inner = byId(id)?.querySelector("span");
    if (inner) inner.textContent = label;
  }
  sendOnEnter("ask", "go-btn");
  sendOnEnter("follow", "follow-btn");
  wireDragAndDrop();
}
