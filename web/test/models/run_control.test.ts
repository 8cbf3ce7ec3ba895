import { beforeEach, describe, expect, it } from "vitest";
import { beginRun, stopRun, stopSignal } from "../../src/models/run_control";
import { setCurrentAccount } from "../../src/shell/work_ticket";

describe("what stops a call", () => {
  beforeEach(() => {
    setCurrentAccount("user-a");
    beginRun("run-1");
  });

  it.each([
    ["the user's Stop", "run-1", stopRun, true],
    ["the user's Stop", "a rewording", stopRun, false],
    ["a new run", "run-1", () => beginRun("run-2"), true],
    ["a new run", "a rewording", () => beginRun("run-2"), false],
    ["the account's time ending", "run-1", () => setCurrentAccount(null), true],
    ["the account's time ending", "a rewording", () => setCurrentAccount(null), true],
  ])("%s stops a call of %s: %s", (_event, caller, event, stopped) => {
    const signal = stopSignal(caller);
    event();
    expect(signal.aborted).toBe(stopped);
  });
});
