// Where later parts of the client plug into the shell's boot and desktop
// mode. Until a part arrives its stand-in keeps the shell working.
import type { Attachment } from "./attachment";
import type { AskOptions, Party } from "./home_state";
import { showScreen } from "./screens";

export interface ShellHooks {
  // Opens a file as the home attachment; rejects with the user's message.
  openAttachment(name: string, bytes: Uint8Array): Promise<void>;
  // Whether a request is running (a dropped file then does not switch screens).
  requestRunning(): boolean;
  // After a successful sign-in: two-step check, consent, history, home.
  signedInFlow(): Promise<void>;
  // After sign-out or deletion: forget the account's local data.
  accountCleanup(): Promise<void>;
  // Loads the matters history when it is on and no thread is in memory.
  loadHistory(): Promise<void>;
  // Saves the matters history after a thread changed.
  saveHistory(): Promise<void>;
  // The home display (greeting, attachment, offers); shows sign-in when
  // nobody is signed in.
  showHome(): Promise<void>;
  // Runs a request from home through the ask flow.
  ask(text: string, options: AskOptions): Promise<void>;
  // Goes through the other side's tracked changes of a Word file.
  openChanges(attachment: Attachment, client: Party | null): void;
  // The parties named in a document (none until they can be found).
  partiesOf(attachment: Attachment): Party[];
  // Home's other parts, refreshed by each home display.
  refreshRecent(): void;
  considerOffers(): Promise<void>;
  // A thread open on the answer screen takes a newly chosen client.
  clientChanged(client: Party | null): void;
  openResearch(): void;
  openPlaybooks(): void;
  openAccount(): void;
}

export const hooks: ShellHooks = {
  openAttachment: async () => {
    throw new Error("Opening documents is not available in this build yet.");
  },
  requestRunning: () => false,
  signedInFlow: async () => showScreen("home"),
  accountCleanup: async () => {},
  loadHistory: async () => {},
  saveHistory: async () => {},
  showHome: async () => showScreen("home"),
  ask: async () => {
    throw new Error("Asking is not available in this build yet.");
  },
  openChanges: () => {},
  partiesOf: () => [],
  refreshRecent: () => {},
  considerOffers: async () => {},
  clientChanged: () => {},
  openResearch: () => {},
  openPlaybooks: () => {},
  openAccount: () => {},
};
