// The desktop's differences from the phone layout: relabelled delivery
// buttons, Enter to send, and files dropped anywhere on the window.
import { byId, setText } from "./shell/dom";
import { errorText } from "./shell/errors";
import { openFileAsAttachment, showHome } from "./home/home";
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

export async function openDroppedFile(file: File): Promise<void> {
  if (currentScreen() === "lock") return;
  setText("home-error", "");
  try {
    await openFileAsAttachment(file.name, new Uint8Array(await file.arrayBuffer()));
    // A file dropped while an answer is being written waits on home.
    if (!threads.busy) await showHome();
  } catch (error) {
    setText("home-error", errorText(error));
  }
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
    const file = event.dataTransfer?.files?.[0];
    if (file) void openDroppedFile(file);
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
