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
import { checkCitations, type CheckProgress, type CitationCheck } from "../core/citation_checks";
import { findCitations } from "../core/citations";
import { isConnected, KeyRefused, NeedsConnection } from "../core/courtlistener";
import { openConnectSheet } from "./connect_sheet";

export const CHECK_KEY_REFUSED =
  "CourtListener didn't accept your access key, so the cited cases weren't checked. Use “Check the cited cases” to connect again.";

// Turns whose citations are being checked now, with how far the check is.
const running = new WeakMap<Turn, CheckProgress | null>();
// Answers the check after an answer has run for: it runs once per answer.
const checkedByItself = new WeakSet<Turn>();

function citesCases(turn: Turn): boolean {
  return Boolean(turn.answer) && findCitations(turn.answer).length > 0;
}

// A citation of the answer without a verdict (never asked, or refused for
// the rate limit) leaves the check to be done.
function hasUnchecked(turn: Turn): boolean {
  const verdicts = new Set((turn.checks ?? []).filter((c) => c.verdict !== "throttled").map((c) => c.citation));
  return findCitations(turn.answer).some((citation) => !verdicts.has(citation));
}

// The verdicts the thread's answers already have, by citation: asking
// CourtListener again would spend the user's allowance for nothing.
function threadVerdicts(thread: Thread): Map<string, CitationCheck> {
  const known = new Map<string, CitationCheck>();
  for (const turn of thread.turns) {
    for (const check of turn.checks ?? []) {
      if (check.verdict !== "throttled" && !known.has(check.citation)) known.set(check.citation, check);
    }
  }
  return known;
}

function buttonText(progress: CheckProgress | null | undefined): string {
  if (!progress || progress.done === 0 || progress.done >= progress.total) return "Checking citations…";
  return `Checking citations… ${progress.done} of ${progress.total}`;
}

// The button and the table for the last turn, on every render of the thread.
export function renderCitationArea(turn: Turn | null): void {
  const checking = turn !== null && running.has(turn);
  const unchecked = turn !== null && citesCases(turn) && hasUnchecked(turn);
  setShown("cite-btn", checking || unchecked);
  const button = byId<HTMLButtonElement>("cite-btn");
  if (button) button.disabled = checking;
  setText("cite-btn", checking ? buttonText(turn ? running.get(turn) : null) : "Check the cited cases");
  const section = byId("authorities");
  const checks = turn?.checks ?? [];
  const progress = turn ? running.get(turn) : null;
  if (section) section.innerHTML = authoritiesMarkup(checks, progress?.total ?? checks.length).html;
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
  if (automatic) {
    if (checkedByItself.has(turn)) return;
    checkedByItself.add(turn);
  }
  const matters = takeTicket("matters");
  const onAnswerScreen = takeTicket("answer-screen");
  if (automatic && !(await isConnected())) return;
  // The button may have been pressed while the connection was asked.
  if (!matters.isCurrent() || running.has(turn)) return;
  const shownHere = () =>
    onAnswerScreen.isCurrent() && currentScreen() === "answer-screen" && threads.current === thread;
  running.set(turn, null);
  if (!automatic) setText("answer-error", "");
  if (threads.current === thread) rerender();
  try {
    // Each finished batch is kept on the turn (and saved) at once: a long
    // check that ends early loses nothing it had.
    const outcome = await checkCitations(turn.answer, {
      known: threadVerdicts(thread),
      stillWanted: () => matters.isCurrent(),
      onProgress: (progress) => {
        if (!matters.isCurrent()) return;
        running.set(turn, progress);
        turn.checks = progress.checks;
        void saveMattersHistory();
        if (threads.current === thread) rerender();
      },
    });
    if (!matters.isCurrent()) return;
    turn.checks = outcome.checks;
    void saveMattersHistory();
    if (outcome.stoppedBy && shownHere()) setText("answer-error", outcome.stoppedBy);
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
