// The real page bridge (the script the native host injects) over a host side
// that answers commands from a table, as the native host would.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export interface PostedCommand {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHost {
  posted: PostedCommand[];
  // What each command answers: [ok, value]. A command not named succeeds
  // with null.
  answers: Record<string, [boolean, unknown]>;
  // A host with state of its own answers instead: a thrown value is the
  // command's failure message.
  respond?: (cmd: string, args: Record<string, unknown>) => unknown;
}

export function installFakeHost(): FakeHost {
  const host: FakeHost = { posted: [], answers: {} };
  const reply = (id: number, ok: boolean, value: unknown) =>
    (window.__KESTRIUM__ as unknown as { __reply(id: number, ok: boolean, value: unknown): void }).__reply(id, ok, value);
  const transport = {
    postMessage(text: string) {
      const call = JSON.parse(text) as PostedCommand;
      host.posted.push(call);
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
      const [ok, value] = host.answers[call.cmd] ?? [true, null];
      queueMicrotask(() => reply(call.id, ok, value));
    },
  };
  Object.assign(window, { webkit: { messageHandlers: { kestrium: transport } } });
  new Function(readFileSync(resolve(import.meta.dirname, "../../native/src/app/bridge.js"), "utf8"))();
  return host;
}
