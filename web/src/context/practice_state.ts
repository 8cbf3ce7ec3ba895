// The state whose law the user practises under, kept on this machine.
import { stored } from "../shell/stored_data";

export const PRACTICE_STATES: readonly string[] = [
  "Alabama",
  "Alaska",
  "Arizona",
  "Arkansas",
  "California",
  "Colorado",
  "Connecticut",
  "Delaware",
  "District of Columbia",
  "Florida",
  "Georgia",
  "Hawaii",
  "Idaho",
  "Illinois",
  "Indiana",
  "Iowa",
  "Kansas",
  "Kentucky",
  "Louisiana",
  "Maine",
  "Maryland",
  "Massachusetts",
  "Michigan",
  "Minnesota",
  "Mississippi",
  "Missouri",
  "Montana",
  "Nebraska",
  "Nevada",
  "New Hampshire",
  "New Jersey",
  "New Mexico",
  "New York",
  "North Carolina",
  "North Dakota",
  "Ohio",
  "Oklahoma",
  "Oregon",
  "Pennsylvania",
  "Rhode Island",
  "South Carolina",
  "South Dakota",
  "Tennessee",
  "Texas",
  "Utah",
  "Vermont",
  "Virginia",
  "Washington",
  "West Virginia",
  "Wisconsin",
  "Wyoming",
];

// A value this list does not know (an older build's, or one edited by hand)
// counts as no state rather than reaching a prompt.
export function practiceState(): string | null {
  try {
    const state = localStorage.getItem(stored.practiceState.name);
    return state && PRACTICE_STATES.includes(state) ? state : null;
  } catch {
    return null;
  }
}

// Nothing, or a name not in the list, clears it. Storage failures are
// ignored: the state is a convenience, never worth an error.
export function setPracticeState(state: string | null): void {
  try {
    if (state && PRACTICE_STATES.includes(state)) localStorage.setItem(stored.practiceState.name, state);
    else localStorage.removeItem(stored.practiceState.name);
  } catch {
    // No storage: no state.
  }
}
