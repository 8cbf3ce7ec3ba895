// @vitest-environment jsdom
// The page side of the bridge: the script the host injects at document start
// together with the module the page uses, against a recording transport.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { Channel, NOT_IN_SHELL, inShell, invoke, listen } from "../../src/platform/bridge";
import { accountServiceUrl, buildInfo } from "../../src/shell/build_info";

interface Posted {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

const posted: Posted[] = [];

interface HostSide {
  __reply(id: number, ok: boolean, value: unknown): void;
  __message(id: number, value: unknown): void;
  __event(event: string, payload: unknown): void;
}

function hostSide(): HostSide {
  return window.__KESTRIUM__ as unknown as HostSide;
}

function lastCall(): Posted {
  const call = posted.at(-1);
  if (!call) throw new Error("nothing was posted");
  return call;
}

describe("outside the desktop shell", () => {
  it("rejects commands with a clear message", async () => {
    expect(inShell()).toBe(false);
    await expect(invoke("take_shared_file")).rejects.toBe(NOT_IN_SHELL);
  });

  it("finds the account service where the build put it", () => {
    expect(accountServiceUrl()).toBe(buildInfo.accountServiceUrl);
  });
});

describe("inside the desktop shell", () => {
  beforeAll(() => {
    const transport = { postMessage: (text: string) => posted.push(JSON.parse(text) as Posted) };
    Object.assign(window, { webkit: { messageHandlers: { kestrium: transport } } });
    const script = readFileSync(resolve(import.meta.dirname, "../../../native/src/app/bridge.js"), "utf8");
    // As the host does: the installation's settings take their place in the script.
    new Function(
      script.replace("/* host settings */ {}", JSON.stringify({ accountServiceUrl: "https://accounts.example.com" })),
    )();
  });

  it("cannot be replaced by page code", () => {
    const original = window.__KESTRIUM__;
    expect(() => {
      (window as unknown as Record<string, unknown>).__KESTRIUM__ = {};
    }).toThrow();
    expect(window.__KESTRIUM__).toBe(original);
    expect(Object.isFrozen(original)).toBe(true);
  });

  it("finds the account service where the installation put it, in settings page code cannot change", () => {
    expect(accountServiceUrl()).toBe("https://accounts.example.com");
    const settings = (window.__KESTRIUM__ as unknown as { settings: Record<string, string> }).settings;
    expect(() => {
      settings.accountServiceUrl = "https://evil.example";
    }).toThrow();
    expect(accountServiceUrl()).toBe("https://accounts.example.com");
  });

  it("settles each call by its id, whatever the reply order", async () => {
    const first = invoke<string>("secure_get", { key: "kt.a" });
    const firstId = lastCall().id;
    const second = invoke<string>("secure_get", { key: "kt.b" });
    const secondId = lastCall().id;
    expect(lastCall()).toEqual({ id: secondId, cmd: "secure_get", args: { key: "kt.b" } });

    hostSide().__reply(secondId, false, "secure storage unavailable");
    hostSide().__reply(firstId, true, "value a");
    hostSide().__reply(firstId, true, "a second reply is ignored");
    await expect(first).resolves.toBe("value a");
    await expect(second).rejects.toBe("secure storage unavailable");
  });

  it("sends commands without arguments an empty object", () => {
    void invoke("take_shared_file");
    expect(lastCall().args).toEqual({});
  });

  it("passes a channel as an id and delivers its messages in order until closed", () => {
    const channel = new Channel<{ t: string }>();
    const received: string[] = [];
    channel.onmessage = (message) => received.push(message.t);
    void invoke("own_key_complete", { requestId: "r1", body: "{}", onEvent: channel });

    const sent = lastCall().args.onEvent as { __channel__: number };
    expect(Object.keys(sent)).toEqual(["__channel__"]);
    for (const t of ["status", "data", "end"]) hostSide().__message(sent.__channel__, { t });
    channel.close();
    hostSide().__message(sent.__channel__, { t: "after close" });
    expect(received).toEqual(["status", "data", "end"]);
  });

  it("delivers host events to listeners until they unsubscribe", async () => {
    const seen: unknown[] = [];
    const stop = await listen<string>("shared-file", (event) => seen.push(event.payload));
    hostSide().__event("shared-file", "one");
    hostSide().__event("other-event", "ignored");
    stop();
    hostSide().__event("shared-file", "two");
    expect(seen).toEqual(["one"]);
  });
});
