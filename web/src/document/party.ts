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

// The side a review or redline recorded, as a saved matter brings it back:
// a party, null for read neutrally, or undefined when none was recorded (a
// matter saved before sides were) or it is damaged.
export function recordedSide(turn: { side?: unknown }): Party | null | undefined {
  if (!("side" in turn)) return undefined;
  const side = turn.side;
  if (side === null) return null;
  if (!side || typeof side !== "object") return undefined;
  const { name, role } = side as { name?: unknown; role?: unknown };
  return typeof name === "string" ? { name, role: typeof role === "string" ? role : null } : undefined;
}

// Whom a turn's work was read for: its recorded side, or the matter's side
// where the turn recorded none.
export function turnSide(turn: { side?: unknown }, matterSide: Party | null): Party | null {
  const side = recordedSide(turn);
  return side === undefined ? matterSide : side;
}

// Contracts name one side in more than one word: an NDA's "Recipient" is
// another's "Receiving Party", a lease's "Landlord" another's "Lessor". Each
// group is one side; a role in none is only itself.
const SAME_SIDE: readonly (readonly string[])[] = [
  ["recipient", "receiving party", "receiver"],
  ["discloser", "disclosing party"],
  ["landlord", "lessor"],
  ["tenant", "lessee"],
  ["buyer", "purchaser"],
  ["seller", "vendor"],
];

// The key one side is known by, whichever of its words a contract uses; null
// for no role.
export function roleKey(role: string | null | undefined): string | null {
  const words = role
    ?.trim()
    .toLowerCase()
    .replace(/^the\s+/, "")
    .replace(/\s+/g, " ");
  if (!words) return null;
  return SAME_SIDE.find((group) => group.includes(words))?.[0] ?? words;
}

export function sameRole(first: string | null | undefined, second: string | null | undefined): boolean {
  const key = roleKey(first);
  return key !== null && key === roleKey(second);
}
