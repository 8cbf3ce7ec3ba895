// The host's credential store would not keep or give a secret: its three
// messages, and how each is told to the user. The screens that keep a
// secret (sign-in, the own key, the CourtListener token) all word it so.

export type KeyringFailure = "keyring-locked" | "keyring-not-set-up" | "keyring-unavailable";

const HOST_MESSAGES: ReadonlyArray<readonly [string, KeyringFailure]> = [
  ["secure storage locked", "keyring-locked"],
  ["secure storage not set up", "keyring-not-set-up"],
  ["secure storage unavailable", "keyring-unavailable"],
];

export function keyringFailureOf(message: string): KeyringFailure | null {
  for (const [text, failure] of HOST_MESSAGES) if (message === text) return failure;
  return null;
}

const WORDS: Record<KeyringFailure, { reason: string; fix: string }> = {
  "keyring-locked": { reason: "the keyring is locked", fix: "Unlock it" },
  "keyring-not-set-up": {
    reason: "this computer has no keyring yet",
    fix: "Create one when your desktop asks (or in Passwords and Keys)",
  },
  "keyring-unavailable": {
    reason: "no keyring is running on this computer",
    fix: "Start your desktop's keyring (GNOME Keyring or KWallet)",
  },
};

// What to do once the keyring is open: the step the user retries.
export type AfterKeyring = "try again" | "sign in" | "tap Send a new code";

// kept: what Kestrium keeps there, as the screen's user knows it.
export function keyringText(failure: KeyringFailure, kept: string, then: AfterKeyring = "try again"): string {
  const { reason, fix } = WORDS[failure];
  const joined = then === "try again" ? ` and ${then}` : `, then ${then}`;
  return `Kestrium keeps ${kept} in the system keyring, and ${reason}. ${fix}${joined}.`;
}
