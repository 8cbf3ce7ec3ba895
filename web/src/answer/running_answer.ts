// The answer a run is still writing: the run paints it as it streams, and a
// render of its thread meanwhile (the user walking back to it) draws what the
// run has so far instead of an empty sheet.
import type { Turn } from "../matters/threads";
import { holdsAccountData } from "../shell/held_data";
import type { Markup } from "../shell/markup";

let running: { turn: Turn; body: () => Markup } | null = null;

holdsAccountData({
  name: "the answer still being written",
  owner: "answer/running_answer.ts",
  heldFor: "matters",
  forget: () => {
    running = null;
  },
});

// Until the returned release is called, `body` draws the turn's answer.
export function drawRunningAnswer(turn: Turn, body: () => Markup): () => void {
  const entry = { turn, body };
  running = entry;
  return () => {
    if (running === entry) running = null;
  };
}

export function runningAnswerBody(turn: Turn): Markup | null {
  return running?.turn === turn ? running.body() : null;
}
