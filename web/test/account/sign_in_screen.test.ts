// @vitest-environment jsdom
// The sign-in screens with the service's own client library, against an HTTP
// server on 127.0.0.1 answering as the account service's auth API does
// (GoTrue: a session object from /token and /verify, `msg` and `error_code` on
// a refusal), or against an address where nothing listens. The session is
// kept through a store that fails as the host's credential store does.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { accountFetch } from "../../src/account/account_fetch";
import { keyringFailureOf } from "../../src/shell/keyring";

let serviceUrl = "";
let client: SupabaseClient | null = null;
// What the host's credential store answers a write with: nothing (kept) or
// its failure message.
let keyringFailure: string | null = null;
// What it failed a read of the session with (the store then reads as empty
// to the library, as the app's does).
let keyringReadFailure: string | null = null;
// The service takes a recovery code (and turns two-step sign-in off).
let recoveryCodeTaken = false;
const kept = new Map<string, string>();

vi.mock("../../src/shell/build_info", async (original) => ({
  ...(await original<typeof import("../../src/shell/build_info")>()),
  accountServiceUrl: () => serviceUrl,
}));

// How long the test's client waits for an answer's headers.
let answerLimitMs = 60_000;

vi.mock("../../src/account/service", () => ({
  SERVICE_UNAVAILABLE: "The service is unavailable. Please try again.",
  // As the real one fails when the service gives no answer, or as the
  // service answers a recovery code it took.
  callFunction: async () => {
    if (recoveryCodeTaken) return { redeemed: true };
    throw new Error("The service is unavailable. Please try again.");
  },
  sessionKeyringFailure: () => (keyringReadFailure ? keyringFailureOf(keyringReadFailure) : null),
  accountService: () => {
    client ??= createClient(serviceUrl, "kt_publishable_test", {
      global: { fetch: accountFetch(answerLimitMs) },
      auth: {
        storageKey: "kt.session",
        persistSession: true,
        autoRefreshToken: false,
        detectSessionInUrl: false,
        flowType: "implicit",
        storage: {
          getItem: async (key: string) => (keyringReadFailure ? null : (kept.get(key) ?? null)),
          setItem: async (key: string, value: string) => {
            if (keyringFailure) throw keyringFailure;
            kept.set(key, value);
          },
          removeItem: async (key: string) => void kept.delete(key),
        },
      },
    });
    return client;
  },
}));

const { wireSignInScreens, openCodeScreen, showSignInAtStart } = await import("../../src/account/sign_in");
const { showTwoStepCodeScreen, wireTwoStepCodeScreen } = await import("../../src/account/two_step_code");
const { loadPage } = await import("../page");

const USER = {
  id: "5a1c0b1e-0000-4000-8000-000000000001",
  aud: "authenticated",
  role: "authenticated",
  email: "ann@example.com",
  identities: [{ id: "1", provider: "email" }],
  app_metadata: {},
  user_metadata: {},
  created_at: "2027-01-03T09:00:00Z",
};

function session(): object {
  return {
    access_token: "header.payload.signature",
    token_type: "bearer",
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    refresh_token: "refresh-1",
    user: USER,
  };
}

const seen: string[] = [];
let server: Server;
let listening = "";
let closedAddress = "";
// An address that answers, but not as the account service: a web server's
// own error page (or the service's own error), per status.
let notTheService: Server;
let notTheServiceAddress = "";
let notTheServiceAnswer: [number, string, string] = [404, "text/html", "<html><body>Not Found</body></html>"];

let refusePassword = false;
// The service's lock-out after too many wrong passwords or codes.
let tooManyTries = false;
// The service's own failure while it changes a password (after the code).
let passwordChangeFails = false;
// A service that signs new accounts straight in answers sign-up with a session.
let signUpSignsIn = false;
// A resend the service has not answered yet.
let resendHeld: Promise<void> = Promise.resolve();
// What GET /auth/v1/settings says of the service's mail.
let mailDelivery: unknown = "smtp";

function answer(path: string): [number, object] {
  if (tooManyTries && path.startsWith("/auth/v1/token")) {
    return [
      429,
      { code: 429, error_code: "over_request_rate_limit", msg: "Too many sign-in attempts. Try again in 15 minutes." },
    ];
  }
  if (tooManyTries && path.startsWith("/auth/v1/verify")) {
    return [
      429,
      {
        code: 429,
        error_code: "over_request_rate_limit",
        msg: "Too many attempts with this code. Try again in 15 minutes.",
      },
    ];
  }
  if (path.startsWith("/auth/v1/token") && refusePassword) {
    return [400, { code: 400, error_code: "invalid_credentials", msg: "Invalid login credentials" }];
  }
  if (path.startsWith("/auth/v1/token")) return [200, session()];
  if (path.startsWith("/auth/v1/user") && passwordChangeFails) {
    return [500, { code: 500, error_code: "unexpected_failure", msg: "Database error updating user" }];
  }
  if (path.startsWith("/auth/v1/settings")) return [200, { external: { email: true }, mail_delivery: mailDelivery }];
  if (path.startsWith("/auth/v1/verify")) return [200, session()];
  if (path.startsWith("/auth/v1/signup") && signUpSignsIn) return [200, session()];
  if (path.startsWith("/auth/v1/signup")) return [200, { ...USER, confirmation_sent_at: "2027-01-03T09:00:00Z" }];
  if (path.startsWith("/auth/v1/resend") || path.startsWith("/auth/v1/recover")) return [200, {}];
  if (path.startsWith("/auth/v1/user")) return [200, USER];
  return [404, { code: 404, error_code: "not_found", msg: "Not found" }];
}

beforeAll(async () => {
  const closed = createServer();
  await new Promise<void>((done) => closed.listen(0, "127.0.0.1", done));
  closedAddress = `http://127.0.0.1:${(closed.address() as AddressInfo).port}`;
  await new Promise<void>((done) => closed.close(() => done()));
  server = createServer((request, response) => {
    seen.push(`${request.method} ${request.url?.split("?")[0]}`);
    request.resume();
    request.on("end", async () => {
      if (request.url?.startsWith("/auth/v1/resend")) await resendHeld;
      const [status, body] = answer(request.url ?? "");
      response.writeHead(status, { "content-type": "application/json" });
      response.end(JSON.stringify(body));
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  listening = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

beforeAll(async () => {
  notTheService = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      const [status, type, body] = notTheServiceAnswer;
      response.writeHead(status, { "content-type": type });
      response.end(body);
    });
  });
  await new Promise<void>((done) => notTheService.listen(0, "127.0.0.1", done));
  notTheServiceAddress = `http://127.0.0.1:${(notTheService.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((done) => server.close(() => done())));
afterAll(() => new Promise<void>((done) => notTheService.close(() => done())));

// An address that takes the request and never answers it (a stuck proxy, a
// service hung on its database).
let silent: Server;
let silentAddress = "";
beforeAll(async () => {
  silent = createServer((request) => request.resume());
  await new Promise<void>((done) => silent.listen(0, "127.0.0.1", done));
  silentAddress = `http://127.0.0.1:${(silent.address() as AddressInfo).port}`;
});
afterAll(() => {
  silent.closeAllConnections();
  return new Promise<void>((done) => silent.close(() => done()));
});

function type(id: string, value: string): void {
  (document.getElementById(id) as HTMLInputElement).value = value;
}

function text(id: string): string {
  return document.getElementById(id)?.textContent ?? "";
}

function shown(): string {
  return [...document.querySelectorAll<HTMLElement>("section.screen")].find((screen) => !screen.hidden)?.id ?? "";
}

function click(id: string): void {
  document.getElementById(id)?.click();
}

let signedIn: ReturnType<typeof vi.fn<() => Promise<void>>>;

function useService(url: string): void {
  serviceUrl = url;
  client = null;
  kept.clear();
  seen.length = 0;
}

beforeEach(() => {
  loadPage();
  keyringFailure = null;
  keyringReadFailure = null;
  recoveryCodeTaken = false;
  refusePassword = false;
  tooManyTries = false;
  passwordChangeFails = false;
  signUpSignsIn = false;
  useService(listening);
  signedIn = vi.fn<() => Promise<void>>(async () => {});
  wireSignInScreens(signedIn);
  document.getElementById("signin")?.removeAttribute("hidden");
});

const unreachable = (): string =>
  `Kestrium couldn't reach the account service at ${closedAddress}. Check your connection and try again.`;

// Each screen's step, and where its message appears.
const steps: ReadonlyArray<readonly [string, () => void, string]> = [
  [
    "sign in",
    () => {
      type("signin-email", "ann@example.com");
      type("signin-password", "correct horse battery");
      click("signin-btn");
    },
    "signin-error",
  ],
  [
    "create an account",
    () => {
      type("signup-name", "Ann Lee");
      type("signup-email", "ann@example.com");
      type("signup-password", "correct horse battery");
      click("signup-btn");
    },
    "signup-error",
  ],
  [
    "forgot password",
    () => {
      type("signin-email", "ann@example.com");
      click("forgot-btn");
    },
    "signin-error",
  ],
  [
    "send a new code",
    () => {
      openCodeScreen("signup", "ann@example.com");
      click("verify-resend");
    },
    "verify-sub",
  ],
  [
    "the emailed code",
    () => {
      openCodeScreen("signup", "ann@example.com");
      type("verify-code", "123456");
      click("verify-btn");
    },
    "verify-error",
  ],
  [
    "the reset code",
    () => {
      openCodeScreen("reset", "ann@example.com");
      type("verify-code", "123456");
      type("verify-password", "a new long password");
      click("verify-btn");
    },
    "verify-error",
  ],
];

describe("with nothing listening at the service's address", () => {
  it.each(steps)("%s says the service couldn't be reached, at which address", async (_, step, where) => {
    useService(closedAddress);
    step();
    await vi.waitFor(() => expect(text(where)).toBe(unreachable()));
    expect(signedIn).not.toHaveBeenCalled();
  });

  it("the authenticator code says the service couldn't be reached, and a recovery code isn't called wrong", async () => {
    useService(closedAddress);
    // Signed in with the password, the second step still to come.
    kept.set("kt.session", JSON.stringify(session()));
    const continued = vi.fn(async () => {});
    wireTwoStepCodeScreen(async () => {});
    showTwoStepCodeScreen(continued);
    type("mfa-code", "123456");
    click("mfa-btn");
    await vi.waitFor(() => expect(text("mfa-error")).toBe(unreachable()));
    click("mfa-toggle");
    type("mfa-code", "ABCDE-FGHIJ");
    click("mfa-btn");
    await vi.waitFor(() => expect(text("mfa-error")).toBe("The service is unavailable. Please try again."));
    expect(continued).not.toHaveBeenCalled();
  });

  it("a refused password still reads as a refused password", async () => {
    type("signin-email", "ann@example.com");
    type("signin-password", "wrong");
    refusePassword = true;
    click("signin-btn");
    await vi.waitFor(() =>
      expect(text("signin-error")).toBe("That email and password didn't work. Check them and try again."),
    );
  });
});

describe("with an answer that isn't the account service's", () => {
  const failed = (): string =>
    `The account service at ${notTheServiceAddress} answered with an error. Try again in a few minutes, or ask your administrator to check it.`;
  const answers: ReadonlyArray<readonly [string, [number, string, string]]> = [
    ["a web page's not-found page", [404, "text/html", "<html><body>Not Found</body></html>"]],
    ["a web server's error page", [500, "text/html", "<html><body>Internal Server Error</body></html>"]],
    ["the service's own error", [500, "application/json", '{"code":500,"msg":"Database error querying schema"}']],
    ["a service too busy to answer", [503, "application/json", '{"code":503,"msg":"Service Unavailable"}']],
  ];
  const cases = answers.flatMap(([what, reply]) => steps.map((step) => [what, ...step, reply] as const));

  it.each(cases)("%s: %s says the service failed, not the password or code", async (_, __, step, where, reply) => {
    notTheServiceAnswer = reply;
    useService(notTheServiceAddress);
    step();
    await vi.waitFor(() => expect(text(where)).toBe(failed()));
    expect(signedIn).not.toHaveBeenCalled();
  });
});

describe("a reset code the service took, then failed to change the password", () => {
  it("says the service failed, not that the password was refused", async () => {
    passwordChangeFails = true;
    openCodeScreen("reset", "ann@example.com");
    type("verify-code", "123456");
    type("verify-password", "a new long password");
    click("verify-btn");
    await vi.waitFor(() =>
      expect(text("verify-error")).toBe(
        `Your code worked, but the account service at ${listening} answered with an error when changing your password. Try again in a few minutes, then tap Send a new code.`,
      ),
    );
    expect(seen).toContain("PUT /auth/v1/user");
    expect(signedIn).not.toHaveBeenCalled();
  });
});

describe("with a service that takes the request and never answers", () => {
  it.each(steps)("%s gives up and says the service couldn't be reached", async (_, step, where) => {
    answerLimitMs = 200;
    useService(silentAddress);
    step();
    try {
      await vi.waitFor(
        () =>
          expect(text(where)).toBe(
            `Kestrium couldn't reach the account service at ${silentAddress}. Check your connection and try again.`,
          ),
        { timeout: 10_000 },
      );
    } finally {
      answerLimitMs = 60_000;
    }
    expect(signedIn).not.toHaveBeenCalled();
  });
});

describe("after too many wrong passwords or codes", () => {
  it.each(steps.filter(([name]) => ["sign in", "the emailed code", "the reset code"].includes(name)))(
    "%s says to wait, not that the password or code is wrong",
    async (_, step, where) => {
      tooManyTries = true;
      step();
      await vi.waitFor(() => expect(text(where)).toBe("Too many tries. Wait 15 minutes and try again."));
      expect(signedIn).not.toHaveBeenCalled();
    },
  );
});

describe("the sign-in screen's details", () => {
  it("name the account service in use", () => {
    expect(text("signin-service")).toBe(`Account service: ${listening}`);
  });
});

describe("when the keyring won't keep the sign-in the service gave", () => {
  const LOCKED = "Kestrium keeps your sign-in in the system keyring, and the keyring is locked.";

  it.each([
    ["secure storage locked", "the keyring is locked. Unlock it and try again."],
    ["secure storage not set up", "this computer has no keyring yet. Create one when your desktop asks"],
    ["secure storage unavailable", "no keyring is running on this computer."],
  ])("sign-in says so (%s), stays usable, and works once the keyring opens", async (failure, words) => {
    keyringFailure = failure;
    type("signin-email", "ann@example.com");
    type("signin-password", "correct horse battery");
    click("signin-btn");
    await vi.waitFor(() => expect(text("signin-error")).toContain(words));
    expect(signedIn).not.toHaveBeenCalled();
    expect((document.getElementById("signin-btn") as HTMLButtonElement).disabled).toBe(false);
    keyringFailure = null;
    click("signin-btn");
    await vi.waitFor(() => expect(signedIn).toHaveBeenCalled());
    expect(text("signin-error")).toBe("");
  });

  it("an accepted sign-up code is never called wrong: the address is confirmed, sign in next", async () => {
    keyringFailure = "secure storage locked";
    openCodeScreen("signup", "ann@example.com");
    type("verify-code", "123456");
    click("verify-btn");
    await vi.waitFor(() => expect(shown()).toBe("signin"));
    expect(seen).toContain("POST /auth/v1/verify");
    expect(text("signin-error")).toBe(`Your email address is confirmed. ${LOCKED} Unlock it, then sign in.`);
    expect((document.getElementById("signin-email") as HTMLInputElement).value).toBe("ann@example.com");
    expect(signedIn).not.toHaveBeenCalled();
  });

  it("a sign-up the service signed straight in says the account is made, and sign-in comes next", async () => {
    keyringFailure = "secure storage locked";
    signUpSignsIn = true;
    click("to-signup");
    type("signup-name", "Ann Lee");
    type("signup-email", "ann@example.com");
    type("signup-password", "correct horse battery");
    click("signup-btn");
    await vi.waitFor(() => expect(shown()).toBe("signin"));
    expect(text("signin-error")).toBe(`Your account is created. ${LOCKED} Unlock it, then sign in.`);
    expect(text("signup-error")).toBe("");
    expect(signedIn).not.toHaveBeenCalled();
  });

  it("an accepted reset code says the password is not changed yet, and no password is sent", async () => {
    keyringFailure = "secure storage not set up";
    openCodeScreen("reset", "ann@example.com");
    type("verify-code", "123456");
    type("verify-password", "a new long password");
    click("verify-btn");
    await vi.waitFor(() =>
      expect(text("verify-error")).toContain("Your code worked, but your password isn't changed yet."),
    );
    expect(text("verify-error")).toMatch(/then (tap|click) Send a new code\.$/);
    expect(seen).not.toContain("PUT /auth/v1/user");
  });
});

describe("a recovery code the service took, and a keyring that won't keep the new sign-in", () => {
  it("says the code worked and two-step sign-in is off, and goes no further", async () => {
    kept.set("kt.session", JSON.stringify(session()));
    keyringFailure = "secure storage locked";
    recoveryCodeTaken = true;
    const continued = vi.fn(async () => {});
    wireTwoStepCodeScreen(async () => {});
    showTwoStepCodeScreen(continued);
    click("mfa-toggle");
    type("mfa-code", "ABCDE-FGHIJ");
    click("mfa-btn");
    await vi.waitFor(() =>
      expect(text("mfa-error")).toBe(
        "Your recovery code worked, and two-step sign-in is now off. Kestrium keeps your sign-in in the system keyring, and the keyring is locked. Unlock it, then sign in.",
      ),
    );
    expect(continued).not.toHaveBeenCalled();
    expect((document.getElementById("mfa-btn") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("at start, with no session the keyring would give", () => {
  it.each([
    ["secure storage locked", "the keyring is locked. Unlock it, then sign in."],
    ["secure storage not set up", "this computer has no keyring yet."],
    ["secure storage unavailable", "no keyring is running on this computer."],
  ])("the sign-in screen says why (%s)", async (failure, words) => {
    keyringReadFailure = failure;
    await showSignInAtStart();
    expect(shown()).toBe("signin");
    expect(text("signin-error")).toContain("Kestrium keeps your sign-in in the system keyring");
    expect(text("signin-error")).toContain(words);
  });

  it("says nothing when there is simply no session", async () => {
    await showSignInAtStart();
    expect(shown()).toBe("signin");
    expect(text("signin-error")).toBe("");
  });
});

describe("a late answer", () => {
  it("to a resend for one address changes nothing on the code screen of another", async () => {
    let answer = () => {};
    resendHeld = new Promise<void>((done) => (answer = done));
    openCodeScreen("signup", "ann@example.com");
    click("verify-resend");
    await vi.waitFor(() => expect(seen).toContain("POST /auth/v1/resend"));
    openCodeScreen("signup", "bob@example.com");
    const bobs = text("verify-sub");
    answer();
    resendHeld = Promise.resolve();
    await vi.waitFor(() =>
      expect((document.getElementById("verify-resend") as HTMLButtonElement).disabled).toBe(false),
    );
    expect(text("verify-sub")).toBe(bobs);
  });
});

describe("where the codes go", () => {
  function signUp(): void {
    click("to-signup");
    type("signup-name", "Ann Lee");
    type("signup-email", "ann@example.com");
    type("signup-password", "correct horse battery");
    click("signup-btn");
  }

  it("a service that mails them: the screen says a code was sent", async () => {
    mailDelivery = "smtp";
    signUp();
    await vi.waitFor(() => expect(shown()).toBe("verify"));
    expect(text("verify-title")).toBe("Check your email");
    expect(text("verify-sub")).toBe("We sent a 6-digit code to ann@example.com.");
  });

  // The same server under another address, whose settings are not yet known.
  it("a service without a mail server: the administrator gives the code, and a new one", async () => {
    mailDelivery = "outbox";
    useService(listening.replace("127.0.0.1", "localhost"));
    signUp();
    await vi.waitFor(() => expect(shown()).toBe("verify"));
    expect(seen).toContain("GET /auth/v1/settings");
    expect(text("verify-title")).toBe("Enter your code");
    expect(text("verify-sub")).toBe(
      "This account service doesn't send email: your administrator will give you the 6-digit code for ann@example.com.",
    );
    click("verify-resend");
    await vi.waitFor(() =>
      expect(text("verify-sub")).toBe("Your administrator will have a new 6-digit code for ann@example.com."),
    );
  });
});
