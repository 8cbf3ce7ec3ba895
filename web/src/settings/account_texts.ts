// The second lines of the account screen's rows, and the rule for the
// deletion's confirmation.

export type Provider = "vercel" | "digitalocean";

export const PROVIDER_NAMES: Record<Provider, string> = { vercel: "Vercel", digitalocean: "DigitalOcean" };

export function providerName(provider: string | null | undefined): string | null {
  return provider === "vercel" || provider === "digitalocean" ? PROVIDER_NAMES[provider] : null;
}

// null: the service could not be asked, so neither on nor off is known.
export function twoStepText(on: boolean | null): string {
  if (on === null) return "Couldn't check right now — open it again later";
  return on
    ? "On — your authenticator app is needed to sign in"
    : "Off — add an authenticator app for extra protection";
}

export function playbooksText(count: number): string {
  if (count === 0) return "No playbooks";
  return count === 1 ? "1 playbook" : `${count} playbooks`;
}

export function ownKeyText(status: { provider: string | null; has_key: boolean } | null): string {
  const name = providerName(status?.provider);
  return status?.has_key && name ? `${name} · connected` : "Not connected yet";
}

export function practiceStateText(state: string | null): string {
  return state ?? "Not set — Kestrium notes where state law changes the answer once you set it";
}

export function mattersText(days: number): string {
  return days === 0
    ? "Off — nothing is kept after you close Kestrium"
    : `On — encrypted, deleted ${days} days after you last open each one`;
}

export function courtListenerText(connected: boolean): string {
  return connected ? "Connected with your account" : "Not set up yet. It's free and takes about two minutes.";
}

export const DELETE_WORD = "DELETE";

// Forgiving about case and stray spaces: the word is the intent.
export function deletionConfirmed(typed: string): boolean {
  return typed.trim().toUpperCase() === DELETE_WORD;
}

export function deletionError(code: string): string {
  return code === "legal_hold" ? "This account is under a legal hold and can't be deleted now. Contact support." : code;
}
