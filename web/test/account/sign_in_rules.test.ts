import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import {
  ACKNOWLEDGMENTS_VERSION,
  consentNeeded,
  consentText,
  contentHash,
  type LocalConsent,
} from "../../src/account/consent";
import {
  groupedSecret,
  isAuthenticatorCode,
  isEmailedCode,
  normalisedQrSource,
  withoutWhiteSpace,
} from "../../src/account/sign_in_rules";
import { offerEligible } from "../../src/account/two_step_offer";

describe("codes", () => {
  it.each([
    // typed, emailed-code screen accepts, two-step screen accepts (trimmed only)
    ["123 456", true, false],
    [" 123456 ", true, true],
    ["12345", false, false],
    ["1234567", true, false],
    ["12345678", true, false],
    ["123456789", false, false],
    ["12345a", false, false],
  ])("%j", (typed, emailed, authenticator) => {
    expect(isEmailedCode(withoutWhiteSpace(typed))).toBe(emailed);
    expect(isAuthenticatorCode(typed.trim())).toBe(authenticator);
  });
});

it("groups a setup key in fours", () => {
  expect(groupedSecret("JBSWY3DPEHPK3PXPAB")).toBe("JBSW Y3DP EHPK 3PXP AB");
  expect(groupedSecret("")).toBe("");
});

describe("QR source", () => {
  const svg = '<svg xmlns="http://www.w3.org/2000/svg"><path d="M1 1h1"/></svg>';
  const encoded = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
  it.each([
    ["data:image/svg+xml;utf-8," + svg, encoded],
    ["data:image/svg+xml;utf-8,data:image/svg+xml;utf-8," + svg, encoded],
    ["data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg), encoded],
    ["data:image/svg+xml;utf-8,%E0%A4%A", "data:image/svg+xml;utf-8,%E0%A4%A"],
    ["data:image/png;base64,iVBORw0KGgo=", "data:image/png;base64,iVBORw0KGgo="],
  ])("%s", (source, expected) => {
    expect(normalisedQrSource(source)).toBe(expected);
  });
});

describe("consent", () => {
  const signed: LocalConsent = {
    version: ACKNOWLEDGMENTS_VERSION,
    email: "ann@example.com",
    acceptedAt: "2026-12-01T10:00:00.000Z",
    fullName: "Ann Lee",
    clauseKeys: ["K1"],
  };
  it.each([
    [null, "ann@example.com", true],
    [signed, "ann@example.com", false],
    [signed, "bob@example.com", true],
    [{ ...signed, version: "v1.0-2026-07-15" }, "ann@example.com", true],
    [{ ...signed, email: "" }, "", false],
  ])("record %#", (record, email, needed) => {
    expect(consentNeeded(record, email)).toBe(needed);
  });

  it("hashes the consent text with SHA-256", async () => {
    const text = consentText("https://example.com/terms", "https://example.com/privacy");
    expect(text.split("\n")).toHaveLength(11);
    expect(text.startsWith("v2.0-2026-10-18\nK1: I understand AI output")).toBe(true);
    expect(await contentHash(text)).toBe(createHash("sha256").update(text, "utf8").digest("hex"));
  });
});

it.each([
  [3, null, false, true],
  [2, null, false, false],
  [5, "dismissed", false, false],
  [5, null, true, false],
])("offers two-step sign-in after %i runs (flag %j, factor %j): %j", (runs, flag, factor, offered) => {
  expect(offerEligible(runs, flag, factor)).toBe(offered);
});
