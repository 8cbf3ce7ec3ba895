// The real page bridge (the script the native host injects) over a host side
// that answers commands from a table, as the native host would.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export interface PostedCommand {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export type HostAnswer = [boolean, unknown];

export interface FakeHost {
  posted: PostedCommand[];
  // What each command answers: [ok, value], or a promise of it for an answer
  // that waits for the test. A command not named succeeds with null.
  answers: Record<string, HostAnswer | Promise<HostAnswer>>;
  // Commands left unanswered until the test answers them with `reply`, as a
  // slow host or network would.
  held: Set<string>;
  reply(call: PostedCommand, ok: boolean, value: unknown): void;
  // A message on the channel the page passed as the call's argument `arg`.
  send(call: PostedCommand, arg: string, message: unknown): void;
  // A host with state of its own answers instead: a thrown value is the
  // command's failure message.
  respond?: (cmd: string, args: Record<string, unknown>) => unknown;
}

interface HostSide {
  __reply(id: number, ok: boolean, value: unknown): void;
  __message(id: number, value: unknown): void;
}

export function installFakeHost(): FakeHost {
  const side = () => window.__KESTRIUM__ as unknown as HostSide;
  const reply = (id: number, ok: boolean, value: unknown) => side().__reply(id, ok, value);
  const host: FakeHost = {
    posted: [],
    answers: {},
    held: new Set(),
    reply: (call, ok, value) => reply(call.id, ok, value),
    send: (call, arg, message) => side().__message((call.args[arg] as { __channel__: number }).__channel__, message),
  };
  const transport = {
    postMessage(text: string) {
      const call = JSON.parse(text) as PostedCommand;
      host.posted.push(call);
      if (host.held.has(call.cmd)) return;
      const respond = host.respond;
      if (respond) {
        void Promise.resolve()
          .then(() => respond(call.cmd, call.args))
          .then(
            (value) => reply(call.id, true, value ?? null),
            (message: unknown) => reply(call.id, false, message),
          );
        return;
      }
      const answer: HostAnswer | Promise<HostAnswer> = host.answers[call.cmd] ?? [true, null];
      void Promise.resolve(answer).then(([ok, value]) => reply(call.id, ok, value));
    },
  };
  Object.assign(window, { webkit: { messageHandlers: { kestrium: transport } } });
  new Function(readFileSync(resolve(import.meta.dirname, "../../native/src/app/bridge.js"), "utf8"))();
  return host;
}
