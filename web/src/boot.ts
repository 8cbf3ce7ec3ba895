// Decides the first screen: wires the shell, applies the desktop wording and
// mode, takes a file handed over at start, and signs the user in or asks to.
import { wireConsentScreen } from "./account/consent_screen";
import { hasSession } from "./account/service";
import { wireSignInScreens } from "./account/sign_in";
import { wireTwoStepCodeScreen } from "./account/two_step_code";
import { wireTwoStepOffer } from "./account/two_step_offer";
import { wireTwoStepSetup } from "./account/two_step_setup";
import { wireAnswerScreen } from "./ask/answer_screen";
import { applyDesktopMode } from "./desktop_mode";
import { wireChangesScreen } from "./redline/changes_screen";
import { wireRedlineScreen } from "./redline/redline_screen";
import { wireStopReading } from "./recognition/screen/stop_reading";
import { openFileAsAttachment, showHome } from "./home/home";
import { wireHome } from "./home/home_composer";
import { signedInFlow, wireSessionEnd } from "./home/signed_in_flow";
import { threads } from "./matters/threads";
import { invoke, listen } from "./platform/bridge";
import { wireAccountScreen } from "./settings/account_screen";
import { signOut } from "./settings/sign_out";
import { base64ToBytes } from "./shell/base64";
import { buildInfo } from "./shell/build_info";
import { setText } from "./shell/dom";
import { errorText } from "./shell/errors";
import { fillIconTiles } from "./shell/icons";
import { wireExternalLinks } from "./shell/links";
import { platform } from "./shell/platform";
import { currentScreen, showScreen } from "./shell/screens";
import { wireSheet } from "./shell/sheet";
import { applyWordingToTree } from "./shell/wording";

interface SharedFile {
  name: string;
  bytes_b64: string;
}

async function openSharedFile(file: SharedFile): Promise<void> {
  try {
    await openFileAsAttachment(file.name, base64ToBytes(file.bytes_b64));
  } catch (error) {
    setText("home-error", errorText(error));
  }
}

export async function boot(): Promise<void> {
  wireSheet();
  wireExternalLinks();
  wireSignInScreens(signedInFlow);
  wireConsentScreen();
  wireTwoStepCodeScreen(signOut);
  wireTwoStepSetup();
  wireTwoStepOffer(showHome);
  wireHome();
  wireStopReading();
  wireAnswerScreen();
  wireRedlineScreen();
  wireChangesScreen();
  wireAccountScreen();
  wireSessionEnd();

  applyWordingToTree(document.body);
  fillIconTiles(document.body);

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
    if (!threads.busy && currentScreen() !== "lock") await showHome();
  }

  if (signedIn) {
    await signedInFlow();
  } else {
    showScreen("signin");
  }
}
