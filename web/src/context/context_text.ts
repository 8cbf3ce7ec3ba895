// The user's standing context, the side they act for and the state they
// practise in, as the counsel is told it and as the composer shows it.
import type { Party } from "../document/party";
import type { GoverningLaw } from "./governing_law";

// Appended to prompts; empty when neither is known.
export function contextText(client: Party | null, state: string | null): string {
  const lines: string[] = [];
  if (client) {
    const role = client.role ? ` (the "${client.role}")` : "";
    // A name that ends in an abbreviation ("First Bank, N.A.") already ends the sentence.
    const stop = role || !client.name.endsWith(".") ? "." : "";
    lines.push(
      `I represent ${client.name}${role}${stop} Protect ${client.name}'s interests, and judge every term from its side.`,
    );
  }
  if (state) {
    lines.push(
      `I practice in ${state}. Where ${state} law changes the answer (enforceability, required wording, deadlines), say so; if the agreement chooses another state's law, note that too.`,
    );
  }
  return lines.length ? `\n\n${lines.join("\n")}` : "";
}

// The short plain line: "For Acme · Delaware law", "Side not chosen · Delaware law", or empty.
export function contextLine(client: Party | null, state: string | null): string {
  if (!client && !state) return "";
  const side = client ? `For ${client.name}` : "Side not chosen";
  return state ? `${side} · ${state} law` : side;
}

// Told to the counsel when a document is read with no side chosen.
export const NEUTRAL_READING =
  "I have not said which party I act for: read the document neutrally, and where a term favours one side, say which.";

// The law the document itself chooses, as the counsel is told it: the
// practice state may be another.
export function documentLawText(law: GoverningLaw): string {
  return `The document chooses ${law.place} law in its governing-law clause [${law.paragraphId}]: read its terms under ${law.place} law.`;
}

// What the counsel is told of the document before the side and state: the
// law it chooses.
export function documentContextText(law: GoverningLaw | null, sideAndState: string): string {
  if (!law) return sideAndState;
  return `\n\n${[documentLawText(law), ...(sideAndState ? [sideAndState.replace(/^\n\n/, "")] : [])].join("\n")}`;
}
