import { beforeEach, describe, expect, it } from "vitest";
import { openView, setCurrentAccount, takeTicket } from "../../src/shell/work_ticket";

describe("work tickets", () => {
  beforeEach(() => setCurrentAccount("user-a"));

  it.each([
    ["nothing changed", () => undefined, true],
    ["the account signed out", () => setCurrentAccount(null), false],
    ["another account signed in", () => setCurrentAccount("user-b"), false],
    ["the same account signed in again", () => setCurrentAccount("user-a"), true],
    ["the view was opened again", () => openView("redline"), false],
    ["another view was opened", () => openView("changes"), true],
  ])("a ticket for a view after %s", (_name, event, stillCurrent) => {
    openView("redline");
    const ticket = takeTicket("redline");
    event();
    expect(ticket.isCurrent()).toBe(stillCurrent);
  });

  it("the end of an account's time stops its work and leaves tickets without a view stale", () => {
    const ticket = takeTicket();
    setCurrentAccount(null);
    expect(ticket.signal.aborted).toBe(true);
    expect(ticket.isCurrent()).toBe(false);
    expect(takeTicket().isCurrent()).toBe(true);
  });
});
