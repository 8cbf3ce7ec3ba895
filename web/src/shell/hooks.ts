// Where later parts of the client plug into the shell's boot and desktop
// mode. Until a part arrives its stand-in keeps the shell working.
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
  // The home display (greeting, attachment, offers); shows sign-in when
  // nobody is signed in.
  showHome(): Promise<void>;
}

export const hooks: ShellHooks = {
  openAttachment: async () => {
    throw new Error("Opening documents is not available in this build yet.");
  },
  requestRunning: () => false,
  signedInFlow: async () => showScreen("home"),
  accountCleanup: async () => {},
  loadHistory: async () => {},
  showHome: async () => showScreen("home"),
};
