// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const recorded: unknown[] = [];
let serviceAnswer: () => Promise<unknown> = async () => ({ record_id: "rec-1" });
// The name the account service holds for whoever is signed in.
let accountName = "Ann Lee";

vi.mock("../../src/account/service", () => ({
  callFunction: async (name: string, body: unknown) => {
    recorded.push({ name, body });
    return serviceAnswer();
  },
  currentSession: async () => ({ user: { email: "ann@example.com" } }),
  accountService: () => ({
    auth: {
      getUser: async () => ({ data: { user: { user_metadata: { full_name: accountName } } } }),
      // A sign-up that waits for its emailed code.
      signUp: async () => ({ data: { user: { identities: [{}] }, session: null }, error: null }),
    },
  }),
}));

const { showConsentScreen, wireConsentScreen } = await import("../../src/account/consent_screen");
const { wireSignInScreens } = await import("../../src/account/sign_in");
const { loadPage } = await import("../page");

function sign(name: string, ticked = true): void {
  (document.getElementById("consent-check") as HTMLInputElement).checked = ticked;
  (document.getElementById("consent-name") as HTMLInputElement).value = name;
  document.getElementById("consent-btn")?.click();
}

describe("the consent screen", () => {
  let signedIn: ReturnType<typeof vi.fn<() => Promise<void>>>;
  beforeEach(() => {
    loadPage();
    window.scrollTo = vi.fn();
    localStorage.clear();
    recorded.length = 0;
    serviceAnswer = async () => ({ record_id: "rec-1" });
    wireConsentScreen();
    signedIn = vi.fn<() => Promise<void>>(async () => {});
    showConsentScreen(signedIn, "ann@example.com");
  });

  it("lists the eight points and asks for the tick, then a name of three letters", async () => {
    expect(document.querySelectorAll("#consent-list li")).toHaveLength(8);
    sign("Ann Lee", false);
    expect(document.getElementById("consent-error")?.textContent).toBe("Please tick the box to confirm you agree.");
    sign("Al");
    expect(document.getElementById("consent-error")?.textContent).toBe("Type your full name to sign.");
    sign("Ann");
    await vi.waitFor(() => expect(signedIn).toHaveBeenCalled());
    const record = JSON.parse(localStorage.getItem("kt.consent.v1") ?? "null");
    expect(record).toMatchObject({
      version: "v2.0-2026-10-18",
      email: "ann@example.com",
      fullName: "Ann",
      serverRecordId: "rec-1",
    });
    expect(record.clauseKeys).toEqual(["K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"]);
    expect(recorded).toEqual([
      {
        name: "record-consent",
        body: expect.objectContaining({
          doc_key: "terms",
          version: "v2.0-2026-10-18",
          full_name: "Ann",
          content_hash: expect.stringMatching(/^[0-9a-f]{64}$/),
        }),
      },
    ]);
  });

  it("keeps the local record and goes on when the service fails", async () => {
    serviceAnswer = async () => {
      throw new Error("The service is unavailable. Please try again.");
    };
    sign("Ann Lee");
    await vi.waitFor(() => expect(signedIn).toHaveBeenCalled());
    const record = JSON.parse(localStorage.getItem("kt.consent.v1") ?? "null");
    expect(record.fullName).toBe("Ann Lee");
    expect(record.serverRecordId).toBeUndefined();
  });

  it("prefills the account's name when nothing was typed at sign-up", async () => {
    await vi.waitFor(() => expect((document.getElementById("consent-name") as HTMLInputElement).value).toBe("Ann Lee"));
  });
});

// One computer, two people: what the first typed to create an account or to
// sign never becomes the second one's signature or sign-up.
describe("the signature is the signing account's own", () => {
  const value = (id: string) => (document.getElementById(id) as HTMLInputElement).value;
  const type = (id: string, text: string) => ((document.getElementById(id) as HTMLInputElement).value = text);
  async function signUpAsAnn(): Promise<void> {
    type("signup-name", "Ann Typed");
    type("signup-firm", "Lee & Partners");
    type("signup-email", "ann@example.com");
    type("signup-password", "a long enough password");
    document.getElementById("signup-btn")?.click();
    await vi.waitFor(() => expect(document.getElementById("verify")?.hidden).toBe(false));
  }

  const cases: Record<string, { before: () => Promise<void>; email: string; name: string; signed: string }> = {
    "the account that signed up here": {
      before: signUpAsAnn,
      email: "ann@example.com",
      name: "Ann Lee",
      signed: "Ann Typed",
    },
    "another account signing in after a sign-up": {
      before: signUpAsAnn,
      email: "bo@example.com",
      name: "Bo Chen",
      signed: "Bo Chen",
    },
    "another account after the screen was left with a name in it": {
      before: async () => {
        showConsentScreen(async () => {}, "ann@example.com");
        type("consent-name", "Ann Lee");
      },
      email: "bo@example.com",
      name: "Bo Chen",
      signed: "Bo Chen",
    },
  };

  beforeEach(() => {
    loadPage();
    window.scrollTo = vi.fn();
    wireConsentScreen();
    wireSignInScreens(async () => {});
  });

  it.each(Object.keys(cases))("for %s", async (name) => {
    const row = cases[name]!;
    accountName = "Ann Lee";
    await row.before();
    accountName = row.name;
    showConsentScreen(async () => {}, row.email);
    await vi.waitFor(() => expect(value("consent-name")).toBe(row.signed));
    // Whoever creates an account next starts on a blank form.
    expect(["signup-name", "signup-firm", "signup-email", "signup-password"].map(value)).toEqual(["", "", "", ""]);
  });
});
