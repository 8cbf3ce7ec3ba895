// A party to a document: who the user can act for. The role is the name the
// contract defines for it ("Company"), when it gives one.
export interface Party {
  name: string;
  role: string | null;
}

// "Granite Bay (Discloser)", or the bare name when the contract defines none.
export function partyLabel(party: Party): string {
  return party.role ? `${party.name} (${party.role})` : party.name;
}

// What a review's or redline's answer says of the side it read for.
export function answerSideText(side: Party | null): string {
  return side ? `Read for ${partyLabel(side)}.` : "Read neutrally: no side was chosen.";
}
