// Why an account step failed, as the user needs to tell the causes apart: the
// account service never answered, the system keyring would not keep the
// sign-in the service gave, or the service said no. Each screen keeps its own
// words for a refusal; the other causes read the same everywhere.
import { wordedText } from "../shell/markup";
import { word } from "../shell/wording";

export type KeyringFailure = "keyring-locked" | "keyring-not-set-up" | "keyring-unavailable";
export type AccountFailure = "unreachable" | KeyringFailure | "refused";

// The host's messages for a credential store that would not keep a value.
const KEYRING_MESSAGES: ReadonlyArray<readonly [string, KeyringFailure]> = [
  ["secure storage locked", "keyring-locked"],
  ["secure storage not set up", "keyring-not-set-up"],
  ["secure storage unavailable", "keyring-unavailable"],
];

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return "";
}

// The client library reports a request that got no answer (no network,
// nothing listening, a gateway without its service behind it) as a
// retryable fetch error; a fetch made directly fails with a TypeError.
function isUnreachable(error: unknown): boolean {
  if (!error || typeof error !== "object") return false;
  const { name, status } = error as { name?: unknown; status?: unknown };
  if (name === "AuthRetryableFetchError") return status === 0 || status === 502 || status === 503 || status === 504;
  return error instanceof TypeError || name === "FunctionsFetchError";
}

export function accountFailure(error: unknown): AccountFailure {
  const message = messageOf(error);
  for (const [text, failure] of KEYRING_MESSAGES) if (message === text) return failure;
  return isUnreachable(error) ? "unreachable" : "refused";
}

export function isKeyringFailure(failure: AccountFailure): failure is KeyringFailure {
  return failure.startsWith("keyring-");
}

const KEYRING_WORDS: Record<KeyringFailure, { reason: string; fix: string }> = {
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

export function keyringText(failure: KeyringFailure, then: AfterKeyring = "try again"): string {
  const { reason, fix } = KEYRING_WORDS[failure];
  const joined = then === "try again" ? ` and ${then}` : `, then ${then}`;
  return `Kestrium keeps your sign-in in the system keyring, and ${reason}. ${fix}${joined}.`;
}

// Worded for the desktop already, the address exactly as configured.
export function unreachableText(address: string): string {
  return wordedText`Kestrium couldn't reach the account service at ${address}. Check your connection and try again.`;
}

// The text for a failure that is not the service's refusal, worded for the
// desktop (shown verbatim); null for a refusal, which the screen words itself.
export function failureText(failure: AccountFailure, address: string): string | null {
  if (failure === "unreachable") return unreachableText(address);
  if (isKeyringFailure(failure)) return word(keyringText(failure));
  return null;
}
