// Every command the native host answers, with the arguments it decodes and
// the value it replies with, in one table. `call` is the page's only way to
// run one: a name the host does not know, a missing or misspelt argument or
// one of the wrong type fails the type check instead of failing at run time
// with the host's "missing argument" message. A test holds this table to
// the host's own (native/src/app/command_table.cpp).
import { invoke, type Channel } from "./bridge";

// The providers the user's own key can be for.
export type OwnKeyProvider = "digitalocean" | "vercel";

// A file handed to the app from outside (opened with it, or shared to it),
// or one read from the connected project folder.
export interface FileBytes {
  name: string;
  bytes_b64: string;
}

export interface ProjectFile {
  rel_path: string;
  name: string;
  ext: "pdf" | "docx";
  size_bytes: number;
  modified_ms: number;
  content_hash: string;
  status: "readable";
}

export interface ProjectScan {
  root: string;
  folder_name: string;
  files: ProjectFile[];
  unsupported_count: number;
  too_large_count: number;
}

// The user's own model server is the third way to pay for the work, named
// by its address rather than by a key.
export type OwnKeyRoute = OwnKeyProvider | "own_server";

export interface OwnKeyStatus {
  provider: OwnKeyRoute | null;
  has_key: boolean;
  // For the own server only: where it is, the model it serves every request
  // with, whether it runs on this computer, and the context it reported.
  address?: string;
  model?: string;
  on_this_computer?: boolean;
  context?: number | null;
}

// The models a server lists, ids exactly as it sent them (at most a few
// hundred); `message` says why when `ok` is false, or that there were more.
export interface ServerModels {
  ok: boolean;
  message: string;
  models: string[];
  more: boolean;
}

// A connection check's outcome; `message` is shown to the user either way.
export interface CheckResult {
  ok: boolean;
  message: string;
}

// What the own-key relay sends on its channel: the provider's status first,
// then the answer's text in pieces, then the end.
export type OwnKeyMessage = { t: "status"; status: number; body: string } | { t: "data"; d: string } | { t: "end" };

export interface RelayedResponse {
  status: number;
  body: string;
  // CourtListener's Retry-After header, when it sent one.
  retry_after?: string;
}

// A paragraph as the Word reader names it ("pN"); `style` is the paragraph
// style's id, null when the paragraph names none; `number` its list label as
// Word shows it ("2.3", "(a)"), null when it has none.
export interface DocxParagraph {
  id: string;
  text: string;
  style: string | null;
  number: string | null;
}

// A paragraph the other side changed, as the Word reader lists it: its text
// with their tracked changes rejected and accepted.
export interface ChangedParagraph {
  id: string;
  before: string;
  after: string;
}

// A comment in the Word file; `paragraph` is null when it is anchored
// outside any paragraph.
export interface DocumentComment {
  paragraph: string | null;
  author: string;
  text: string;
}

export interface ParsedDocx {
  paragraphs: DocxParagraph[];
  paragraph_count: number;
  changed: ChangedParagraph[];
  comments: DocumentComment[];
  authors: string[];
}

// One paragraph's new text written into the user's own Word file, with the
// reason as a comment on it.
export interface InPlaceEdit {
  id: string;
  text: string;
  comment?: string | null;
}

type NoArgs = Record<never, never>;

// Object types, not interfaces, so each argument record is a plain
// Record<string, unknown> for the bridge.
export type Commands = {
  secure_get: { args: { key: string }; result: string | null };
  secure_set: { args: { key: string; value: string }; result: null };
  secure_delete: { args: { key: string }; result: null };
  matters_load: { args: NoArgs; result: string | null };
  matters_save: { args: { data: string }; result: null };
  matters_clear: { args: NoArgs; result: null };
  // The saved file's URL; fails with "cancelled" when the user closes the dialog.
  write_export: { args: { name: string; bytesB64: string }; result: string };
  open_export: { args: { url: string }; result: null };
  reveal_export: { args: { url: string }; result: null };
  "plugin:opener|open_url": { args: { url: string }; result: null };
  // The name of what the window works on ("" for nothing); the host adds the program's name.
  set_window_title: { args: { title: string }; result: null };
  take_shared_file: { args: NoArgs; result: FileBytes | null };
  // The recognised lines of each page image; fails with "stopped" once
  // recognize_cancel names its requestId.
  recognize_text: { args: { imagesB64: string[]; requestId: string }; result: string[][] };
  recognize_cancel: { args: { requestId: string }; result: null };
  pick_project_folder: { args: { persist: boolean }; result: ProjectScan };
  // null when no folder is connected.
  scan_project_folder: { args: NoArgs; result: ProjectScan | null };
  read_project_file: { args: { relPath: string }; result: FileBytes };
  disconnect_project_folder: { args: NoArgs; result: null };
  set_own_key: { args: { provider: OwnKeyProvider; key: string }; result: null };
  clear_own_key: { args: NoArgs; result: null };
  get_own_key_status: { args: NoArgs; result: OwnKeyStatus };
  check_own_key: { args: NoArgs; result: CheckResult };
  own_key_complete: {
    args: { requestId: string; body: string; onEvent: Channel<OwnKeyMessage> };
    result: null;
  };
  own_key_cancel: { args: { requestId: string }; result: null };
  set_own_server: { args: { address: string; key: string }; result: { address: string; on_this_computer: boolean } };
  list_own_server_models: { args: NoArgs; result: ServerModels };
  set_own_server_model: { args: { model: string }; result: null };
  set_courtlistener_token: { args: { token: string }; result: null };
  clear_courtlistener_token: { args: NoArgs; result: null };
  get_courtlistener_status: { args: NoArgs; result: { has_token: boolean } };
  validate_courtlistener_token: { args: NoArgs; result: CheckResult };
  // The CourtListener origin the relay admits, so the page builds its addresses there.
  get_courtlistener_origin: { args: NoArgs; result: string };
  courtlistener_get: { args: { url: string }; result: RelayedResponse };
  courtlistener_post: { args: { url: string; body: string }; result: RelayedResponse };
  // bytesB64: the Word package; the two builders answer with one.
  parse_docx: { args: { bytesB64: string }; result: ParsedDocx };
  build_redline: {
    args: { original: string[]; revised: string[]; comments: (string | null)[]; date: string };
    result: string;
  };
  // Fails with "in_place_unsupported" when the edits cannot be written into this file safely.
  build_redline_in_place: { args: { originalB64: string; edits: InPlaceEdit[]; date: string }; result: string };
};

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandResult<C extends CommandName> = Commands[C]["result"];

// The commands that take no arguments.
export type BareCommand = {
  [C in CommandName]: keyof CommandArgs<C> extends never ? C : never;
}[CommandName];

// A command without arguments is called by its name alone.
type ArgsParameter<C extends CommandName> = keyof CommandArgs<C> extends never ? [] : [args: CommandArgs<C>];

// Runs a native command. Resolves with its result; rejects with the host's
// one message (or NOT_IN_SHELL outside the desktop app), as `invoke` does.
export function call<C extends CommandName>(command: C, ...args: ArgsParameter<C>): Promise<CommandResult<C>> {
  return invoke<CommandResult<C>>(command, (args[0] ?? {}) as Record<string, unknown>);
}
