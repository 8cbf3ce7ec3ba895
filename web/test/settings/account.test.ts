// The account screen's rules: row texts, the deletion's confirmation and the
// terms record with the snapshot that applied on the day.
import { describe, expect, it } from "vitest";
import {
  courtListenerText,
  deletionConfirmed,
  deletionError,
  mattersText,
  ownKeyText,
  playbooksText,
  practiceStateText,
  twoStepText,
} from "../../src/settings/account_texts";
import {
  acceptedLine,
  copyText,
  recordFromLocal,
  recordFromServer,
  snapshotFor,
  termsSummary,
  type AcceptedRecord,
} from "../../src/settings/terms_record";

const LEGAL = "https://kestrium.app/legal/";

function record(acceptedAt: string, serverId: string | null = "rec-1"): AcceptedRecord {
  return {
    serverId,
    acceptedAt,
    version: "v2.0-2026-10-18",
    fullName: "Dana Whitfield",
    points: ["First point.", "Second point."],
    contentHash: "ab".repeat(32),
    recordHash: "cd".repeat(32),
  };
}

describe("deleting the account", () => {
  it.each([
    ["DELETE", true],
    ["delete ", true],
    ["  Delete", true],
    ["DELET", false],
    ["DELETE IT", false],
    ["", false],
  ])("%j confirms: %s", (typed, confirmed) => {
    expect(deletionConfirmed(typed)).toBe(confirmed);
  });

  it("words a legal hold and passes other errors through", () => {
    expect(deletionError("legal_hold")).toBe(
      "This account is under a legal hold and can't be deleted now. Contact support.",
    );
    expect(deletionError("The service is unavailable. Please try again.")).toBe(
      "The service is unavailable. Please try again.",
    );
  });
});

describe("row texts", () => {
  it.each([
    [0, "No playbooks"],
    [1, "1 playbook"],
    [4, "4 playbooks"],
  ])("%i playbooks read %j", (count, text) => expect(playbooksText(count)).toBe(text));

  it.each([
    [{ provider: "vercel", has_key: true }, "Vercel · connected"],
    [{ provider: "digitalocean", has_key: true }, "DigitalOcean · connected"],
    [{ provider: null, has_key: false }, "Not connected yet"],
    [
      {
        provider: "own_server",
        has_key: true,
        address: "http://127.0.0.1:11434",
        model: "llama3.2",
        on_this_computer: true,
      },
      "llama3.2 on this computer · connected",
    ],
    [
      {
        provider: "own_server",
        has_key: true,
        address: "https://m.firm.example",
        model: "qwen",
        on_this_computer: false,
      },
      "qwen at https://m.firm.example · connected",
    ],
    [{ provider: "own_server", has_key: true }, "Not connected yet"],
    [null, "Not connected yet"],
  ])("own key %j reads %j", (status, text) => expect(ownKeyText(status)).toBe(text));

  it("reads the other rows", () => {
    expect(mattersText(0)).toBe("Off — nothing is kept after you close Kestrium");
    expect(mattersText(90)).toBe("On — encrypted, deleted 90 days after you last open each one");
    expect(twoStepText(true)).toBe("On — your authenticator app is needed to sign in");
    expect(twoStepText(false)).toBe("Off — add an authenticator app for extra protection");
    expect(practiceStateText(null)).toBe("Not set — Kestrium notes where state law changes the answer once you set it");
    expect(practiceStateText("Ohio")).toBe("Ohio");
    expect(courtListenerText(true)).toBe("Connected with your account");
  });
});

describe("terms accepted", () => {
  it.each([
    ["2026-07-01T10:00:00Z", null],
    ["2026-07-15T00:00:00Z", "2026-07-15"],
    ["2026-10-17T23:00:00Z", "2026-07-15"],
    ["2026-10-19T15:04:00Z", "2026-10-19"],
    ["2027-01-05T09:00:00Z", "2026-10-20"],
    ["not a date", "2026-10-20"],
  ])("an acceptance at %s falls under the snapshot of %s", (acceptedAt, from) => {
    expect(snapshotFor(acceptedAt)?.from ?? null).toBe(from);
  });

  it("an acceptance on 2026-10-19 shows Terms 2.0 dated 2026-10-19", () => {
    const accepted = record("2026-10-19T15:04:00Z");
    expect(termsSummary(accepted, "UTC")).toBe("Terms 2.0, accepted Oct 19, 2026");
    const copy = copyText(accepted, "dana@example.com", LEGAL, "Made by Kestrium.");
    expect(copy).toContain(`- Terms of Service, version 2.0: ${LEGAL}terms-v2.0-2026-10-19.html`);
    expect(copy).toContain(`- Privacy Policy, version 3.0: ${LEGAL}privacy-v3.0-2026-10-19.html`);
    expect(copy).toContain("**Accepted:** October 19, 2026 at 3:04 PM UTC");
  });

  it("an acceptance on 2026-07-01 shows no snapshot lines", () => {
    const accepted = record("2026-07-01T10:00:00Z");
    expect(termsSummary(accepted, "UTC")).toBe("Terms v2.0-2026-10-18, accepted Jul 1, 2026");
    const copy = copyText(accepted, "dana@example.com", LEGAL, "Made by Kestrium.");
    expect(copy).not.toContain("Terms of Service, version");
    expect(copy).not.toContain("Privacy Policy, version");
    expect(copy).toContain(`- Every version: ${LEGAL}`);
  });

  it("writes the whole copy for a server record", () => {
    expect(
      copyText(record("2026-10-19T15:04:00Z"), "dana@example.com", LEGAL, "Made by Kestrium.").split("\n"),
    ).toEqual([
      "# Terms you accepted",
      "",
      "**Accepted:** October 19, 2026 at 3:04 PM UTC",
      "",
      "**Signed as:** Dana Whitfield",
      "",
      "**Account:** dana@example.com",
      "",
      "**Acknowledgments version:** v2.0-2026-10-18",
      "",
      "## The points you ticked",
      "",
      "1. First point.",
      "2. Second point.",
      "",
      "## The documents in effect when you accepted",
      "",
      `- Terms of Service, version 2.0: ${LEGAL}terms-v2.0-2026-10-19.html`,
      `- Privacy Policy, version 3.0: ${LEGAL}privacy-v3.0-2026-10-19.html`,
      `- Every version: ${LEGAL}`,
      "",
      "These copies are kept unchanged.",
      "",
      "Record rec-1",
      "",
      `Acknowledgments hash (SHA-256): ${"ab".repeat(32)}`,
      "",
      `Ledger hash: ${"cd".repeat(32)}`,
      "",
      "Made by Kestrium.",
    ]);
  });

  it("says a local copy will get its server record later", () => {
    const local = record("", null);
    expect(copyText(local, "dana@example.com", LEGAL, "M")).toContain("**Accepted:** Date not recorded on this device");
    expect(copyText(local, "dana@example.com", LEGAL, "M")).toContain(
      "This copy comes from this device. Our server record will be added the next time you accept.",
    );
    expect(acceptedLine(local)).toBe(
      "Accepted on this device, signed as Dana Whitfield. Our server copy will be added the next time you accept.",
    );
    expect(acceptedLine(record("2026-10-19T15:04:00Z"), "UTC")).toBe(
      "Accepted Oct 19, 2026, 3:04 PM, signed as Dana Whitfield.",
    );
  });

  it("orders the service's points by clause in natural order", () => {
    const row = recordFromServer({
      id: "r",
      accepted_at: "2026-10-19T15:04:00Z",
      version: "v2.0-2026-10-18",
      full_name: "Dana",
      content_hash: "",
      record_hash: "",
      consent_clause_acks: [
        { clause_key: "K10", label: "ten" },
        { clause_key: "K2", label: "two" },
        { clause_key: "K1", label: "one" },
      ],
    });
    expect(row.points).toEqual(["one", "two", "ten"]);
  });

  it("takes the local record's points by key, all eight when it names none, and nothing without a version", () => {
    const base = {
      version: "v2.0-2026-10-18",
      email: "d@example.com",
      acceptedAt: "2026-10-19T15:04:00Z",
      fullName: "Dana",
    };
    expect(recordFromLocal({ ...base, clauseKeys: [] })?.points).toHaveLength(8);
    expect(recordFromLocal({ ...base, clauseKeys: ["K1", "K3"] })?.points).toHaveLength(2);
    expect(recordFromLocal({ ...base, version: "", clauseKeys: [] })).toBeNull();
    expect(recordFromLocal(null)).toBeNull();
    expect(termsSummary(null)).toBe("Not found on this device");
  });
});
