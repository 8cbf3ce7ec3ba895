import { describe, expect, it } from "vitest";
import { accountFetch } from "../../src/account/account_fetch";

// A fetch that answers only when its signal gives up: what the bound does.
function neverAnswers(): { fetcher: typeof fetch; signals: (AbortSignal | undefined)[] } {
  const signals: (AbortSignal | undefined)[] = [];
  const fetcher = ((_: unknown, init?: RequestInit) => {
    signals.push(init?.signal ?? undefined);
    return new Promise<Response>((_, fail) =>
      init?.signal?.addEventListener("abort", () => fail(init.signal?.reason as Error)),
    );
  }) as typeof fetch;
  return { fetcher, signals };
}

describe("the account service's requests", () => {
  it.each([
    ["a sign-in", "http://127.0.0.1:1/auth/v1/token?grant_type=password", true],
    ["the settings", "http://127.0.0.1:1/auth/v1/settings", true],
    ["an address with a path before the API", "https://example.com/kestrium/auth/v1/verify", true],
    ["a server function", "http://127.0.0.1:1/functions/v1/delete-account", false],
    ["a table", "http://127.0.0.1:1/rest/v1/consent_records", false],
  ])("%s: bounded %s", async (_, url, bounded) => {
    const { fetcher, signals } = neverAnswers();
    const answer = accountFetch(20, fetcher)(url);
    if (bounded) await expect(answer).rejects.toThrow("no answer");
    else expect(signals[0]).toBeUndefined();
  });

  it("passes on the caller's own cancel", async () => {
    const { fetcher } = neverAnswers();
    const caller = new AbortController();
    const answer = accountFetch(60_000, fetcher)("http://127.0.0.1:1/auth/v1/user", { signal: caller.signal });
    caller.abort(new Error("left the screen"));
    await expect(answer).rejects.toThrow("left the screen");
  });
});
