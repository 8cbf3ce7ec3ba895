// The citation check under an answer: the button that starts it, the check
// that runs by itself after an answer when CourtListener is connected, and
// the table of authorities it leaves on the turn.
import { saveMattersHistory } from "../../matters/history";
import { threads, type Thread, type Turn } from "../../matters/threads";
import { byId, setShown, setText } from "../../shell/dom";
import { errorText } from "../../shell/errors";
import { currentScreen } from "../../shell/screens";
import { openSheet } from "../../shell/sheet";
import { takeTicket } from "../../shell/work_ticket";
import { authoritiesMarkup, scholarSheetMarkup } from "../core/authorities";
import { checkCitations } from "../core/citation_checks";
import { findCitations } from "../core/citations";
import { isConnected, KeyRefused, NeedsConnection } from "../core/courtlistener";
import { openConnectSheet } from "./connect_sheet";

export const CHECK_KEY_REFUSED =
  "CourtListener didn't accept your access key, so the cited cases weren't checked. Use “Check the cited cases” to connect again.";

// Turns whose citations are being checked now.
const running = new WeakSet<Turn>();

function citesCases(turn: Turn): boolean {
  return Boolean(turn.answer) && findCitations(turn.answer).length > 0;
}

// The button and the table for the last turn, on every render of the thread.
export function renderCitationArea(turn: Turn | null): void {
  const checking = turn !== null && running.has(turn);
  const unchecked = turn !== null && !turn.checks && citesCases(turn);
  setShown("cite-btn", checking || unchecked);
  const button = byId<HTMLButtonElement>("cite-btn");
  if (button) button.disabled = checking;
  setText("cite-btn", checking ? "Checking citations…" : "Check the cited cases");
  const section = byId("authorities");
  const checks = turn?.checks ?? [];
  if (section) section.innerHTML = authoritiesMarkup(checks).html;
  setShown("authorities", checks.length > 0);
}

// Checks the turn's citations and keeps the result on that turn, which
// belongs to its own thread whatever is open when the answer comes: the
// result is dropped only when the account's matters are gone. `rerender`
// shows the open thread again.
export async function checkAnswerCitations(
  thread: Thread,
  turn: Turn,
  { automatic, rerender }: { automatic: boolean; rerender: () => void },
): Promise<void> {
  if (running.has(turn) || !citesCases(turn)) return;
  const matters = takeTicket("matters");
  const onAnswerScreen = takeTicket("answer-screen");
  if (automatic && !(await isConnected())) return;
  // The button may have been pressed while the connection was asked.
  if (!matters.isCurrent() || running.has(turn)) return;
  const shownHere = () =>
    onAnswerScreen.isCurrent() && currentScreen() === "answer-screen" && threads.current === thread;
  running.add(turn);
  if (!automatic) setText("answer-error", "");
  if (threads.current === thread) rerender();
  try {
    const checks = await checkCitations(turn.answer);
    if (!matters.isCurrent()) return;
    turn.checks = checks;
    void saveMattersHistory();
  } catch (error) {
    if (!matters.isCurrent() || !shownHere()) return;
    if (error instanceof KeyRefused) {
      // Asked for: the connect sheet, then the check again. By itself: the
      // reason, and the button that leads there.
      if (automatic) setText("answer-error", CHECK_KEY_REFUSED);
      else
        openConnectSheet(false, {
          error: error.message,
          followUp: () => void checkAnswerCitations(thread, turn, { automatic: false, rerender }),
        });
    } else if (error instanceof NeedsConnection) {
      if (!automatic) openSheet(scholarSheetMarkup(findCitations(turn.answer)));
    } else {
      setText("answer-error", errorText(error));
    }
  } finally {
    running.delete(turn);
    if (matters.isCurrent() && threads.current === thread) rerender();
  }
}
