// The state whose law the user keeps naming while no practice state is set.
import { PRACTICE_STATES } from "../../context/practice_state";
import { stored } from "../../shell/stored_data";
import { historyBound, isPlainObject, storedJson } from "../../shell/history_bound";

export interface StateHabit {
  counts: Record<string, number>;
  dismissed: Record<string, true>;
}

const OFFER_AT = 2;

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Longest name first, so "West Virginia" is found before "Virginia" can be.
// Built once: each is a fixed alternation without nested repeats, safe on
// any text.
const STATE_PATTERNS: readonly { state: string; pattern: RegExp }[] = [...PRACTICE_STATES]
  .sort((a, b) => b.length - a.length)
  .map((state) => {
    const name = state.split(" ").map(escaped).join("\\s+");
    return {
      state,
      pattern: new RegExp(
        `\\b(?:under|in|pursuant\\s+to)\\s+${name}(?:\\s+law)?\\b|\\b${name}\\s+(?:law|statutes?|bar|courts?)\\b`,
        "i",
      ),
    };
  });

export function stateInText(text: string): string | null {
  return STATE_PATTERNS.find((entry) => entry.pattern.test(text))?.state ?? null;
}

export function parseStateHabit(value: unknown): StateHabit {
  const habit: StateHabit = { counts: {}, dismissed: {} };
  if (!isPlainObject(value)) return habit;
  if (isPlainObject(value.counts))
    for (const [state, count] of Object.entries(value.counts))
      if (PRACTICE_STATES.includes(state) && typeof count === "number" && Number.isFinite(count) && count > 0)
        habit.counts[state] = count;
  if (isPlainObject(value.dismissed))
    for (const [state, dismissed] of Object.entries(value.dismissed))
      if (PRACTICE_STATES.includes(state) && dismissed === true) habit.dismissed[state] = true;
  return habit;
}

export const stateHabits = historyBound(
  stored.stateHabit.name,
  (text) => parseStateHabit(storedJson(text)),
  (text) => localStorage.setItem(stored.stateHabit.name, text),
);

// Answers the state to offer as the default, or null.
export function countStateHabit(text: string, practiceState: string | null, kept: boolean): string | null {
  if (practiceState) return null;
  const state = stateInText(text);
  if (!state) return null;
  const habit = stateHabits.read(kept);
  if (habit.dismissed[state]) return null;
  habit.counts[state] = (habit.counts[state] ?? 0) + 1;
  stateHabits.write(habit, kept);
  return habit.counts[state] >= OFFER_AT ? state : null;
}

export function dismissStateHabit(state: string, kept: boolean): void {
  const habit = stateHabits.read(kept);
  habit.dismissed[state] = true;
  stateHabits.write(habit, kept);
}
