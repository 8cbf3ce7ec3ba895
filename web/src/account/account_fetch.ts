// The account service's requests, given up when no answer comes. A service
// that takes a request and never answers (a stuck proxy, a service hung on
// its database) would otherwise leave a screen's button busy for good, the
// window looking hung; given up, the request fails as one with no answer, and
// the screen says the service couldn't be reached.
//
// Only the auth API's requests are bounded (they answer at once when the
// service is well); a server function, which may work for a while before it
// answers (deleting an account), is left to finish. And only the wait for the
// answer's headers: a body on its way is not cut off.
export const NO_ANSWER_MS = 30_000;

function isAuthRequest(input: Parameters<typeof fetch>[0]): boolean {
  const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
  try {
    return new URL(url).pathname.includes("/auth/v1/");
  } catch {
    return false;
  }
}

// The page's fetch is looked up at each request, as the client library does.
export function accountFetch(
  limitMs: number = NO_ANSWER_MS,
  fetcher: typeof fetch = (input, init) => globalThis.fetch(input, init),
): typeof fetch {
  return async (input, init) => {
    if (!isAuthRequest(input)) return fetcher(input, init);
    const controller = new AbortController();
    const outer = init?.signal;
    const passOn = (): void => controller.abort(outer?.reason);
    if (outer?.aborted) passOn();
    else outer?.addEventListener("abort", passOn, { once: true });
    const timer = setTimeout(() => controller.abort(new DOMException("no answer", "TimeoutError")), limitMs);
    try {
      return await fetcher(input, { ...init, signal: controller.signal });
    } finally {
      clearTimeout(timer);
      outer?.removeEventListener("abort", passOn);
    }
  };
}
