import { describe, expect, it } from "vitest";
import { accountFailure, failureText, keyringText } from "../../src/account/account_failures";

class RetryableFetchError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = "AuthRetryableFetchError";
  }
}

class UnknownError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "AuthUnknownError";
  }
}

class RefusedError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code?: string,
  ) {
    super(message);
    this.name = "AuthApiError";
  }
}

describe("why an account step failed", () => {
  it.each([
    ["the host's locked keyring", "secure storage locked", "keyring-locked"],
    ["the host's keyring not set up", "secure storage not set up", "keyring-not-set-up"],
    ["no keyring service", "secure storage unavailable", "keyring-unavailable"],
    ["nothing listening (WebKit)", new RetryableFetchError("Load failed", 0), "unreachable"],
    ["nothing listening (Chromium)", new RetryableFetchError("Failed to fetch", 0), "unreachable"],
    ["a gateway without its service", new RetryableFetchError("Bad Gateway", 502), "unreachable"],
    ["a gateway time-out", new RetryableFetchError("Gateway Timeout", 504), "unreachable"],
    ["a direct fetch that failed", new TypeError("Load failed"), "unreachable"],
    ["the service's own error (500)", new RetryableFetchError("Database error querying schema", 500), "failed"],
    ["a service too busy to answer (503)", new RetryableFetchError("Service Unavailable", 503), "failed"],
    ["a web page, not the service (HTML 404)", new UnknownError("Unexpected token '<'"), "failed"],
    ["a wrong password", new RefusedError("Invalid login credentials", 400), "refused"],
    ["a throttled request", new RefusedError("Request rate limit reached", 429), "refused"],
    [
      "too many sign-in or code attempts",
      new RefusedError("Too many sign-in attempts. Try again in 15 minutes.", 429, "over_request_rate_limit"),
      "throttled",
    ],
    [
      "a code asked for too soon (the screen words it)",
      new RefusedError(
        "For security purposes, you can only request this after 60 seconds.",
        429,
        "over_email_send_rate_limit",
      ),
      "refused",
    ],
    ["a keyring word inside another message", "secure storage locked and more", "refused"],
    ["nothing at all", undefined, "refused"],
  ])("%s", (_, error, expected) => {
    expect(accountFailure(error)).toBe(expected);
  });

  it("names the address in use and words the keyring for the step to retry", () => {
    expect(failureText("unreachable", "https://accounts.example.com")).toBe(
      "Kestrium couldn't reach the account service at https://accounts.example.com. Check your connection and try again.",
    );
    expect(failureText("keyring-locked", "x")).toBe(
      "Kestrium keeps your sign-in in the system keyring, and the keyring is locked. Unlock it and try again.",
    );
    expect(keyringText("keyring-not-set-up", "sign in")).toBe(
      "Kestrium keeps your sign-in in the system keyring, and this computer has no keyring yet. Create one when your desktop asks (or in Passwords and Keys), then sign in.",
    );
    expect(failureText("failed", "https://accounts.example.com")).toBe(
      "The account service at https://accounts.example.com answered with an error. Try again in a few minutes, or ask your administrator to check it.",
    );
    expect(failureText("throttled", "x")).toBe("Too many tries. Wait 15 minutes and try again.");
    expect(failureText("refused", "x")).toBeNull();
  });

  it("shows an address as configured even where its words look like the phone's", () => {
    expect(failureText("unreachable", "https://tap.iphone.example")).toContain("https://tap.iphone.example.");
  });
});
