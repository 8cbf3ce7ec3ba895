// Whose side the lawyer acts for, as home offers it once a document is
// attached ("I act for: Granite Bay (Discloser) · Halcyon (Recipient) ·
// Decide later"), and as the answer says which side it read for.
import { partyLabel, type Party } from "../document/party";
import type { GoverningLaw } from "./governing_law";

export const DECIDE_LATER = "Decide later";
export const SOMEONE_ELSE = "Someone else";
export const NAME_MY_CLIENT = "Name my client";

export type SideOption =
  { kind: "party"; index: number; label: string } | { kind: "other"; label: string } | { kind: "later"; label: string };

// Every detected party is one click; with fewer than two found, a name the
// document did not yield can be given; deciding later is always offered.
export function sideOptions(parties: readonly Party[]): SideOption[] {
  const found = parties.map((party, index): SideOption => ({ kind: "party", index, label: partyLabel(party) }));
  const other: SideOption[] =
    parties.length === 0
      ? [{ kind: "other", label: NAME_MY_CLIENT }]
      : parties.length === 1
        ? [{ kind: "other", label: SOMEONE_ELSE }]
        : [];
  return [...found, ...other, { kind: "later", label: DECIDE_LATER }];
}

// The line under the document once the side is settled for it.
export function sideSettledText(client: Party | null): string {
  return client ? `For ${partyLabel(client)}` : "No side chosen: Kestrium reads the document neutrally";
}

// "Governing law: Texas (¶60) · You practice in Delaware": the document's law
// and the lawyer's state, each named as what it is. `label` names the
// paragraph as the answers do.
export function lawLine(
  law: GoverningLaw | null,
  practiceState: string | null,
  label: (paragraphId: string) => string,
): string {
  const also = law?.also?.length ? `; the clause also names ${law.also.join(" and ")}` : "";
  const chosen = law ? `Governing law: ${law.place}${also} (${label(law.paragraphId)})` : "Governing law: none found";
  return practiceState ? `${chosen} · You practice in ${practiceState}` : chosen;
}
