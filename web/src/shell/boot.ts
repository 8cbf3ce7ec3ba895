// Decides the first screen: wires the shell, applies the desktop wording and
// mode, takes a file handed over at start, and signs the user in or asks to.
import { wireAccountScreens } from "../account/account_screens";
import { wireAnswerScreen } from "../counsel/answer_controls";
import { hasSession } from "../account/service";
import { invoke, listen } from "../platform/bridge";
import { base64ToBytes } from "./base64";
import { buildInfo } from "./build_info";
import { setText } from "./dom";
import { errorText } from "./errors";
import { wireHome } from "./home_composer";
import { hooks } from "./hooks";
import { wireExternalLinks } from "./links";
import { applyDesktopMode } from "./desktop_mode";
import { platform } from "./platform";
import { currentScreen, showScreen } from "./screens";
import { wireSheet } from "./sheet";
import { applyWordingToTree } from "./wording";

interface SharedFile {
  name: string;
  bytes_b64: string;
}

async function openSharedFile(file: SharedFile): Promise<void> {
  try {
    await hooks.openAttachment(file.name, base64ToBytes(file.bytes_b64));
  } catch (error) {
    setText("home-error", errorText(error));
  }
}

export async function boot(): Promise<void> {
  wireSheet();
  wireExternalLinks();
  wireAccountScreens();
  wireHome();
  wireAnswerScreen();

  applyWordingToTree(document.body);

  const details = document.getElementById("details");
  if (details) details.hidden = true;
  for (const element of document.querySelectorAll<HTMLElement>(".test-only")) element.hidden = true;
  for (const element of document.querySelectorAll(".build")) element.textContent = `built ${buildInfo.buildStamp}`;

  if (platform.desktop) applyDesktopMode();
  if (!platform.iphone) {
    const scan = document.getElementById("scan-tool");
    if (scan) scan.hidden = true;
  }

  let waiting: SharedFile | null = null;
  if (platform.shell) {
    await listen<SharedFile>("shared-file", async (event) => {
      await invoke("take_shared_file").catch(() => null);
      await openSharedFile(event.payload);
    });
    await listen<string>("shared-file-error", (event) => setText("home-error", String(event.payload)));
    waiting = await invoke<SharedFile | null>("take_shared_file").catch(() => null);
  }

  const signedIn = await hasSession();

  if (waiting) {
    await openSharedFile(waiting);
    if (!hooks.requestRunning() && currentScreen() !== "lock") await hooks.showHome();
  }

  if (signedIn) {
    await hooks.signedInFlow();
  } else {
    showScreen("signin");
  }
}
