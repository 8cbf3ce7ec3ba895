// Why an account step failed, as the user needs to tell the causes apart: the
// account service never answered, the system keyring would not keep the
// sign-in the service gave, or the service said no. Each screen keeps its own
// words for a refusal; the other causes read the same everywhere.
import {
  type AfterKeyring,
  type KeyringFailure,
  keyringFailureOf,
  keyringText as keyringWords,
} from "../shell/keyring";
import { wordedText } from "../shell/markup";
import { word } from "../shell/wording";

export type AccountFailure = "unreachable" | KeyringFailure | "refused";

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
  const keyring = keyringFailureOf(messageOf(error));
  if (keyring) return keyring;
  return isUnreachable(error) ? "unreachable" : "refused";
}

export function isKeyringFailure(failure: AccountFailure): failure is KeyringFailure {
  return failure.startsWith("keyring-");
}

// The session is what the sign-in screens keep there.
export function keyringText(failure: KeyringFailure, then: AfterKeyring = "try again"): string {
  return keyringWords(failure, "your sign-in", then);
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
