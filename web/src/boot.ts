// Decides the first screen: wires the shell, applies the desktop wording and
// mode, takes a file handed over at start, and signs the user in or asks to.
import { wireConsentScreen } from "./account/consent_screen";
import { hasSession } from "./account/service";
import { showSignInAtStart, wireSignInScreens } from "./account/sign_in";
import { wireTwoStepCodeScreen } from "./account/two_step_code";
import { wireTwoStepOffer } from "./account/two_step_offer";
import { wireTwoStepSetup } from "./account/two_step_setup";
import { wireAnswerScreen } from "./ask/answer_screen";
import { applyDesktopMode } from "./desktop_mode";
import { wireKeyboard } from "./keyboard";
import { wireChangesScreen } from "./redline/screen/changes_screen";
import { wireRedlineScreen } from "./redline/screen/redline_screen";
import { wirePlaybookOffer } from "./playbooks/screen/playbook_offer";
import { wireSmartOffer } from "./style/screen/smart_offer";
import { wireStopReading } from "./recognition/screen/stop_reading";
import { openFileAsAttachment, renderActionArea, showHome } from "./home/home";
import { askAboutText, wireHome } from "./home/home_composer";
import { signedInFlow, wireSessionEnd } from "./home/signed_in_flow";
import { threads } from "./matters/threads";
import { listen } from "./platform/bridge";
import { call, type FileBytes } from "./platform/commands";
import { wireResearchScreen } from "./research/screen/research_screen";
import { showAccountScreen, wireAccountScreen } from "./settings/account_screen";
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
import { wireOverlays } from "./shell/overlays";
import { wirePaneDividers } from "./shell/pane_divider";
import { nameWindowBy } from "./shell/window_title";
import { home } from "./home/home_state";
import { applyWordingToTree } from "./shell/wording";

async function openSharedFile(file: FileBytes): Promise<void> {
  try {
    await openFileAsAttachment(file.name, base64ToBytes(file.bytes_b64));
  } catch (error) {
    setText("home-error", errorText(error));
  }
}

// The matter on the screens that work on one; on home, the document about
// to become one; elsewhere (signing in, settings, research) nothing.
function windowSubject(): string | null {
  const screen = currentScreen();
  if (screen === "answer-screen" || screen === "redline-screen" || screen === "changes-screen") {
    const thread = threads.current;
    return thread ? (thread.attachment?.name ?? thread.title) : null;
  }
  return screen === "home" ? (home.attachment?.name ?? null) : null;
}

export async function boot(): Promise<void> {
  nameWindowBy(windowSubject);
  wireSheet();
  wireOverlays();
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
  wirePlaybookOffer();
  wireSmartOffer(renderActionArea);
  wireAccountScreen();
  wireResearchScreen({
    back: (target) => {
      if (target === "account") void showAccountScreen();
      else if (target === "answer-screen") showScreen("answer-screen");
      else void showHome();
    },
    askAbout: (name, text) => void askAboutText(name, text),
  });
  wireSessionEnd();

  applyWordingToTree(document.body);
  fillIconTiles(document.body);

  const details = document.getElementById("details");
  if (details) details.hidden = true;
  for (const element of document.querySelectorAll<HTMLElement>(".test-only")) element.hidden = true;
  // The build's stamp is its name for support, the same on every computer,
  // so it stays in UTC as the build wrote it rather than in the user's locale.
  for (const element of document.querySelectorAll(".build")) element.textContent = `built ${buildInfo.buildStamp}`;

  if (platform.desktop) {
    applyDesktopMode();
    wireKeyboard();
    wirePaneDividers();
  }
  if (!platform.iphone) {
    const scan = document.getElementById("scan-tool");
    if (scan) scan.hidden = true;
  }

  let waiting: FileBytes | null = null;
  if (platform.shell) {
    await listen<FileBytes>("shared-file", async (event) => {
      await call("take_shared_file").catch(() => null);
      await openSharedFile(event.payload);
    });
    await listen<string>("shared-file-error", (event) => setText("home-error", String(event.payload)));
    waiting = await call("take_shared_file").catch(() => null);
  }

  const signedIn = await hasSession();

  if (waiting) {
    await openSharedFile(waiting);
    if (!threads.busy && currentScreen() !== "lock") await showHome();
  }

  if (signedIn) {
    await signedInFlow();
  } else {
    showSignInAtStart();
  }
}
