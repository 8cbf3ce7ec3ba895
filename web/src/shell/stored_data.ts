// Everything the page or the native host keeps on this computer, listed once:
// where it lives, what writes it, and how long it lives. Sign-out, account
// deletion, turning the history off and the check that binds stored data to
// the account that made it all clear by lifetime from this list, so a new key
// is cleared with its account the day it is added. A test fails when code
// stores a key that is not listed here.

export type Place =
  // The web view's local storage.
  | "local storage"
  // The credential store, through secure_get, secure_set and secure_delete.
  | "credential store"
  // The credential store, kept by the host for itself: the page never reads
  // it and clears it only through the host's own command.
  | "host credential"
  // A file in the host's data folder.
  | "host file";

export type Lifetime =
  // The sign-in itself: removed when the account signs out or is deleted; the
  // account library removes it when the service ends the session.
  | "session"
  // The account's own data: cleared at sign-out and deletion, and before
  // another account's data loads on this computer.
  | "account"
  // The matters and what was learned from them: cleared with the account, and
  // also when the history is turned off or deleted.
  | "matters"
  // Stays after sign-out; removed when the account is deleted.
  | "until deletion"
  // The user's setting for this computer: stays whoever signs in.
  | "computer";

// How what the page cannot remove key by key is cleared.
export type Clearing =
  // matters_clear (the file and the connected folder) and the matters key.
  | "matters"
  // clear_own_key: the key, its provider, the own server's settings, the
  // server being tried, what it held back, and the legacy entry.
  | "own key"
  // clear_courtlistener_token.
  | "case law token"
  // The account library's sign-out, which removes the session and its pieces.
  | "session";

export interface StoredItem {
  readonly name: string;
  readonly place: Place;
  // The module (or, for the host, the source file) that writes it.
  readonly owner: string;
  readonly lifetime: Lifetime;
  // For everything not in local storage.
  readonly clearing?: Clearing;
}

export const stored = {
  session: {
    name: "kt.auth.session",
    place: "credential store",
    owner: "account/service.ts (the account library, through account/session_storage.ts)",
    lifetime: "session",
    clearing: "session",
  },
  owner: {
    name: "kt.owner.v1",
    place: "local storage",
    owner: "home/account_data.ts",
    lifetime: "account",
  },
  practiceState: {
    name: "kt.practiceState",
    place: "local storage",
    owner: "context/practice_state.ts",
    lifetime: "account",
  },
  runHistory: {
    name: "kt.testRuns.v1",
    place: "local storage",
    owner: "ask/run_record.ts",
    lifetime: "account",
  },
  // What this computer's requests cost this month, with the account it
  // belongs to.
  costMonth: {
    name: "kt.costMonth.v1",
    place: "local storage",
    owner: "models/cost_month.ts",
    lifetime: "matters",
  },
  playbooks: {
    name: "kt.playbooks.v1",
    place: "local storage",
    owner: "playbooks/core/playbook_store.ts",
    lifetime: "account",
  },
  playbookOffer: {
    name: "kt.playbookOffer.v1",
    place: "local storage",
    owner: "playbooks/core/offer.ts",
    // Counts of the matters worked on: learned from them.
    lifetime: "matters",
  },
  routines: {
    name: "kt.routines.v1",
    place: "local storage",
    owner: "style/core/routines.ts",
    lifetime: "account",
  },
  writingStyle: {
    name: "kt.writingStyle.v1",
    place: "local storage",
    owner: "style/core/writing_style.ts",
    lifetime: "account",
  },
  observations: {
    name: "kt.observations.v1",
    place: "local storage",
    owner: "playbooks/core/observations.ts",
    lifetime: "matters",
  },
  workflowOffers: {
    name: "kt.workflowOffers.v1",
    place: "local storage",
    owner: "style/core/workflow.ts",
    lifetime: "matters",
  },
  stateHabit: {
    name: "kt.stateHabit.v1",
    place: "local storage",
    owner: "style/core/state_habit.ts",
    lifetime: "matters",
  },
  projectSnapshot: {
    name: "kt.projectSnapshot.v1",
    place: "local storage",
    owner: "project/core/snapshot.ts",
    lifetime: "matters",
  },
  mattersKey: {
    name: "kt.matters.key.v1",
    place: "credential store",
    owner: "matters/history.ts",
    lifetime: "matters",
    clearing: "matters",
  },
  mattersFile: {
    name: "matters.bin",
    place: "host file",
    owner: "native/src/stores/matters_store.cpp",
    lifetime: "matters",
    clearing: "matters",
  },
  projectFolderFile: {
    name: "project_folder.txt",
    place: "host file",
    owner: "native/src/project/project_folder.cpp",
    lifetime: "matters",
    clearing: "matters",
  },
  ownKey: {
    name: "kt.ownkey.secret",
    place: "host credential",
    owner: "native/src/ownkey/own_key.cpp",
    lifetime: "account",
    clearing: "own key",
  },
  ownKeyProvider: {
    name: "kt.ownkey.provider",
    place: "host credential",
    owner: "native/src/ownkey/own_key.cpp",
    lifetime: "account",
    clearing: "own key",
  },
  // The user's own model server: its address, the model picked and the
  // context it reported. Not secret, but kept by the host so the page cannot
  // point requests anywhere else.
  ownServer: {
    name: "kt.ownkey.server.v1",
    place: "host credential",
    owner: "native/src/ownkey/own_key.cpp",
    lifetime: "account",
    clearing: "own key",
  },
  // A server being tried on the own-key sheet (address and optional key),
  // held apart from what is connected until a model is picked.
  ownServerPending: {
    name: "kt.ownkey.pending.v1",
    place: "host credential",
    owner: "native/src/ownkey/own_key.cpp",
    lifetime: "account",
    clearing: "own key",
  },
  // What a picked server replaced, until a check confirms the server or the
  // user leaves the sheet (drop_own_server puts it back).
  ownKeyPrevious: {
    name: "kt.ownkey.previous.v1",
    place: "host credential",
    owner: "native/src/ownkey/own_key.cpp",
    lifetime: "account",
    clearing: "own key",
  },
  ownKeyLegacy: {
    name: "kt.ownkey.do",
    place: "host credential",
    owner: "an earlier version (read, moved and deleted by native/src/ownkey/own_key.cpp)",
    lifetime: "account",
    clearing: "own key",
  },
  caseLawToken: {
    name: "kt.courtlistener.token",
    place: "host credential",
    owner: "native/src/research/courtlistener.cpp",
    lifetime: "account",
    clearing: "case law token",
  },
  consent: {
    name: "kt.consent.v1",
    place: "local storage",
    owner: "account/consent_screen.ts",
    lifetime: "until deletion",
  },
  twoStepOffer: {
    name: "kt.mfa.offer",
    place: "local storage",
    owner: "account/two_step_offer.ts, account/two_step_setup.ts",
    lifetime: "computer",
  },
  retention: {
    name: "kt.matters.days",
    place: "local storage",
    owner: "settings/account_screen.ts",
    lifetime: "computer",
  },
  docPaneWidth: {
    name: "kt.docPaneWidth",
    place: "local storage",
    owner: "shell/pane_divider.ts",
    lifetime: "computer",
  },
  alwaysStrongest: {
    name: "kt.alwaysStrongest",
    place: "local storage",
    owner: "models/model_choice.ts",
    lifetime: "computer",
  },
} as const satisfies Record<string, StoredItem>;

export const STORED_ITEMS: readonly StoredItem[] = Object.values(stored);

export function itemsLiving(lifetimes: readonly Lifetime[]): StoredItem[] {
  return STORED_ITEMS.filter((item) => lifetimes.includes(item.lifetime));
}

// The session is longer than one credential holds, so it is kept as numbered
// pieces under "<name>.1", "<name>.2", ... beside "<name>". Every credential
// the session adapter writes goes through here.
export function sessionEntry(key: string): string {
  const base = stored.session.name;
  if (key === base || (key.startsWith(`${base}.`) && /^[1-9]\d?$/.test(key.slice(base.length + 1)))) return key;
  throw new Error(`not a session entry: ${key}`);
}
