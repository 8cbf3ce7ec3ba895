// The states a user can practise in, and the one they chose.
export const PRACTICE_STATES: readonly string[] = [
  "Alabama", "Alaska", "Arizona", "Arkansas", "California", "Colorado", "Connecticut", "Delaware",
  "District of Columbia", "Florida", "Georgia", "Hawaii", "Idaho", "Illinois", "Indiana", "Iowa", "Kansas",
  "Kentucky", "Louisiana", "Maine", "Maryland", "Massachusetts", "Michigan", "Minnesota", "Mississippi",
  "Missouri", "Montana", "Nebraska", "Nevada", "New Hampshire", "New Jersey", "New Mexico", "New York",
  "North Carolina", "North Dakota", "Ohio", "Oklahoma", "Oregon", "Pennsylvania", "Rhode Island",
  "South Carolina", "South Dakota", "Tennessee", "Texas", "Utah", "Vermont", "Virginia", "Washington",
  "West Virginia", "Wisconsin", "Wyoming",
];

export const PRACTICE_STATE_KEY = "kt.practiceState";

export function practiceState(): string | null {
  try {
    const stored = localStorage.getItem(PRACTICE_STATE_KEY);
    return stored && PRACTICE_STATES.includes(stored) ? stored : null;
  } catch {
    return null;
  }
}

export function savePracticeState(state: string | null): void {
  if (state && PRACTICE_STATES.includes(state)) localStorage.setItem(PRACTICE_STATE_KEY, state);
  else localStorage.removeItem(PRACTICE_STATE_KEY);
}
