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
}

export function installFakeHost(): FakeHost {
  const host: FakeHost = { posted: [], answers: {} };
  const reply = (id: number, ok: boolean, value: unknown) =>
    (window.__KESTRIUM__ as unknown as { __reply(id: number, ok: boolean, value: unknown): void }).__reply(id, ok, value);
  const transport = {
    postMessage(text: string) {
      const call = JSON.parse(text) as PostedCommand;
      host.posted.push(call);
      const answer: HostAnswer | Promise<HostAnswer> = host.answers[call.cmd] ?? [true, null];
      void Promise.resolve(answer).then(([ok, value]) => reply(call.id, ok, value));
    },
  };
  Object.assign(window, { webkit: { messageHandlers: { kestrium: transport } } });
  new Function(readFileSync(resolve(import.meta.dirname, "../../native/src/app/bridge.js"), "utf8"))();
  return host;
}
