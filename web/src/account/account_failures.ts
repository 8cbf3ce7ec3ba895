// Why an account step failed, as the user needs to tell the causes apart: the
// account service never answered, it answered with an error of its own (or
// something else answers at its address), it wants no more tries for now, the system keyring would not keep
// the sign-in the service gave, or the service said no. Each screen keeps its own
// words for a refusal; the other causes read the same everywhere.
import {
  type AfterKeyring,
  type KeyringFailure,
  keyringFailureOf,
  keyringText as keyringWords,
} from "../shell/keyring";
import { wordedText } from "../shell/markup";
import { word } from "../shell/wording";

export type AccountFailure = "unreachable" | "failed" | "throttled" | KeyringFailure | "refused";

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return "";
}

// The client library reports a request that got no answer (no network,
// nothing listening, a gateway without its service behind it) as a
// retryable fetch error with no status or a gateway's; a fetch made directly
// fails with a TypeError. The same error with another 5xx status is the
// service's own failure, and an answer that isn't JSON (a web server's page
// at the address) is an unknown error: neither is a refusal of what the user
// typed.
function failureOfAnswer(error: unknown): AccountFailure {
  if (!error || typeof error !== "object") return "refused";
  const { name, status } = error as { name?: unknown; status?: unknown };
  if (name === "AuthRetryableFetchError")
    return status === 0 || status === 502 || status === 504 ? "unreachable" : "failed";
  if (name === "AuthUnknownError") return "failed";
  if (name === "AuthApiError" && typeof status === "number" && status >= 500) return "failed";
  // The service's lock-out after too many wrong passwords or codes: the next
  // try, right or wrong, is refused the same way, and must not read as wrong.
  // (A code asked for again too soon has its own code, and each screen words
  // it.)
  if ((error as { code?: unknown }).code === "over_request_rate_limit") return "throttled";
  return error instanceof TypeError || name === "FunctionsFetchError" ? "unreachable" : "refused";
}

export function accountFailure(error: unknown): AccountFailure {
  return keyringFailureOf(messageOf(error)) ?? failureOfAnswer(error);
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

export function failedText(address: string): string {
  return wordedText`The account service at ${address} answered with an error. Try again in a few minutes, or ask your administrator to check it.`;
}

// The text for a failure that is not the service's refusal, worded for the
// desktop (shown verbatim); null for a refusal, which the screen words itself.
export function failureText(failure: AccountFailure, address: string): string | null {
  if (failure === "unreachable") return unreachableText(address);
  if (failure === "failed") return failedText(address);
  if (failure === "throttled") return word("Too many tries. Wait 15 minutes and try again.");
  if (isKeyringFailure(failure)) return word(keyringText(failure));
  return null;
}
