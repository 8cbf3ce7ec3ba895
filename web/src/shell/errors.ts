import { keyringFailureOf, keyringText } from "./keyring";

// Work the user stopped: it ends without a message.
export class StoppedByUser extends Error {
  constructor() {
    super("stopped");
    this.name = "StoppedByUser";
  }
}

// Any thrown value as the text the user sees. Native commands reject with
// plain texts, which pass through word for word, except the credential
// store's, which say in plain words what to do about the keyring.
export function errorText(value: unknown): string {
  if (value instanceof StoppedByUser) return "";
  const text = value instanceof Error ? value.message : String(value);
  if (text === "mfa_required") return "Please confirm it's you with your authenticator app.";
  const keyring = keyringFailureOf(text);
  if (keyring) return keyringText(keyring, "your keys and sign-in");
  return text;
}

// Whether an error only says the user dismissed a native dialog.
export function isCancellation(text: string): boolean {
  return /cancel/i.test(text);
}
