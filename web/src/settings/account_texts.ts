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

export interface OwnKeyShown {
  provider: string | null;
  has_key: boolean;
  address?: string | undefined;
  model?: string | undefined;
  on_this_computer?: boolean | undefined;
}

export function ownKeyText(status: OwnKeyShown | null): string {
  if (status?.has_key && status.provider === "own_server" && status.address && status.model) {
    return status.on_this_computer
      ? `${status.model} on this computer · connected`
      : `${status.model} at ${status.address} · connected`;
  }
  const name = providerName(status?.provider);
  return status?.has_key && name ? `${name} · connected` : "Not connected yet";
}

// The connected sheet for the user's own model server: where the work goes,
// and who pays for it.
export function serverOnText(status: OwnKeyShown): { title: string; text: string } {
  const model = status.model ?? "";
  const address = status.address ?? "";
  if (status.on_this_computer) {
    return {
      title: "Your own model server is connected",
      text: `Your work stays on this computer: ${model}, at ${address}, answers every request. Nothing is sent anywhere else, and there is no charge.`,
    };
  }
  return {
    title: "Your own model server is connected",
    text: `Your work goes from this computer to ${model} on your model server at ${address}, and is billed by your server's operator.`,
  };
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
