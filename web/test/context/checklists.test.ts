import { describe, expect, it } from "vitest";
import { STARTER_CHECKLISTS, checklistPrompt, starterChecklist } from "../../src/context/checklists";
import type { Party } from "../../src/document/party";

// One topic of a built-in checklist, by its heading: [usual, fallback, never].
function topic(docType: string, heading: string): [string, string, string] {
  const block = (starterChecklist(docType)?.positions ?? "").split("\n\n").find((t) => t.startsWith(`## ${heading}\n`));
  if (!block) throw new Error(`no topic ${heading} in ${docType}`);
  const [, usual = "", fallback = "", never = ""] = block
    .split("\n")
    .map((line) => line.replace(/^- \*\*[^*]+:\*\* /, ""));
  return [usual, fallback, never];
}

describe("the built-in checklists", () => {
  it.each([
    ["nda", "Standard NDA checklist", 5],
    ["msa", "Standard services agreement checklist", 5],
    ["contractor", "Standard contractor checklist", 3],
    ["employment", "Standard employment checklist", 3],
    ["lease", "Standard lease checklist", 3],
    ["license", "Standard SaaS & license checklist", 3],
    ["purchase", "Standard purchase agreement checklist", 3],
    ["settlement", "Standard settlement & release checklist", 3],
    ["loan", "Standard loan & guaranty checklist", 4],
    ["operating", "Standard LLC & company agreement checklist", 3],
    ["dpa", "Standard data processing checklist", 3],
  ] as const)("%s: %s has %i topics of a heading and three positions", (docType, name, count) => {
    const list = starterChecklist(docType);
    expect(list?.name).toBe(name);
    expect(list?.summary.trim()).not.toBe("");
    const topics = (list?.positions ?? "").split("\n\n");
    expect(topics).toHaveLength(count);
    for (const topic of topics) {
      const lines = topic.split("\n");
      expect(lines).toHaveLength(4);
      expect(lines[0]).toMatch(/^## \S.*\S$/);
      expect(lines[1]).toMatch(/^- \*\*Usual position:\*\* \S.*\S$/);
      expect(lines[2]).toMatch(/^- \*\*Acceptable fallback:\*\* \S.*\S$/);
      expect(lines[3]).toMatch(/^- \*\*Never accept:\*\* \S.*\S$/);
    }
  });

  it("has one checklist per type but engagement letters", () => {
    expect(STARTER_CHECKLISTS).toHaveLength(11);
    expect(new Set(STARTER_CHECKLISTS.map((list) => list.docType)).size).toBe(11);
    expect(starterChecklist("engagement")).toBeNull();
    expect(starterChecklist(null)).toBeNull();
  });

  it("keeps the NDA checklist word for word", () => {
    const positions = starterChecklist("nda")?.positions ?? "";
    expect(positions.split("\n\n").map((topic) => topic.split("\n")[0])).toEqual([
      "## Mutuality and side",
      "## Definition and exclusions",
      "## Term and survival",
      "## Compelled disclosure and return",
      "## Residuals, non-solicit, and remedies",
    ]);
    expect(positions).toContain(
      "## Definition and exclusions\n- **Usual position:** Confidential Information covers non-public business, technical, and financial information without requiring rigid legends on oral disclosures; standard four exclusions apply (public, prior possession, independent development, third-party right).\n- **Acceptable fallback:** Reasonable notice window (15–30 days) to confirm oral disclosures in writing.\n- **Never accept:** Missing independent-development or compelled-disclosure carve-outs.",
    );
    expect(
      positions.endsWith(
        "- **Never accept:** Broad residuals license, assignment of IP, or uncapped indemnity inside an NDA.",
      ),
    ).toBe(true);
  });

  // Each checklist takes one side; its summary says which.
  it.each([
    ["nda", "either side"],
    ["msa", "the customer"],
    ["contractor", "the hiring company"],
    ["employment", "the employee"],
    ["lease", "the tenant"],
    ["license", "the customer"],
    ["purchase", "the seller"],
    ["settlement", "the party being paid"],
    ["loan", "the borrower"],
    ["operating", "a minority member"],
    ["dpa", "the controller"],
  ])("%s is written for %s and says so", (docType, side) => {
    const list = starterChecklist(docType);
    expect(list?.summary.startsWith(`For ${side}: `)).toBe(true);
    expect(list?.side?.favours ?? "either side").toBe(side);
  });

  // Positions a careful lawyer would not take, each with what replaced it.
  it.each<[string, string, 0 | 1 | 2, RegExp | null, RegExp]>([
    // A signed work-made-for-hire clause makes a California hirer an employer; assign on creation instead.
    [
      "contractor",
      "Work product and background tools",
      0,
      /is work made for hire where the law allows|effective on payment/,
      /as it is created, by a present assignment.*no work-made-for-hire wording for an individual contractor in California.*§3351\.5\(c\).*§686/,
    ],
    [
      "contractor",
      "Work product and background tools",
      1,
      /effective only on payment/,
      /once it is paid for, with a license to use it until then/,
    ],
    ["contractor", "Payment, liability, and covenants", 0, null, /individual.*18 U\.S\.C\. §1833\(b\)/],
    [
      "employment",
      "Restrictive covenants and inventions",
      0,
      /customers the employee actually dealt with, for 12 months;/,
      /not in California.*§16600\b.*§16600\.5/,
    ],
    [
      "employment",
      "Restrictive covenants and inventions",
      0,
      null,
      /Rule 21F-17.*NLRA Section 7.*§12964\.5.*18 U\.S\.C\. §1833\(b\)/,
    ],
    [
      "employment",
      "Restrictive covenants and inventions",
      1,
      /FTC|Federal Trade Commission/,
      /only where state law permits one/,
    ],
    [
      "employment",
      "Termination, cause, and severance",
      0,
      null,
      /Section 409A, payment in the later year.*two calendar years.*Good Reason within the safe harbor/,
    ],
    ["employment", "Termination, cause, and severance", 2, null, /45 days to consider.*group program/],
    [
      "msa",
      "Liability cap and excluded damages",
      2,
      /confidentiality/,
      /fraud, gross negligence, willful misconduct or the indemnities for third-party claims/,
    ],
    [
      "msa",
      "Liability cap and excluded damages",
      1,
      null,
      /separate higher cap for data-security and confidentiality breaches/,
    ],
    [
      "loan",
      "Economic terms and prepayment",
      2,
      /without a savings clause/,
      /savings clause protects the lender, not the borrower.*New York/,
    ],
    ["loan", "Conversion (convertible notes)", 0, null, /qualified financing.*discount.*valuation cap.*maturity/],
    [
      "settlement",
      "Confidentiality, non-disparagement, and tax",
      1,
      null,
      /never where state law forbids them.*Gen\. Oblig\. Law §5-336/,
    ],
    ["settlement", "Scope of release and carve-outs", 0, null, /FLSA.*OWBPA/],
    [
      "dpa",
      "Cross-border transfers, deletion, and liability",
      0,
      /supported by a transfer impact assessment/,
      /Standard Contractual Clauses with a transfer impact assessment, adding the UK Addendum for UK data and the Swiss amendments for Swiss data/,
    ],
    [
      "lease",
      "Default, assignment, and personal guaranty",
      0,
      /the landlord must mitigate/,
      /duty to mitigate its damages written in \(New York, for one, imposes none for commercial leases\)/,
    ],
    [
      "purchase",
      "Representations, survival, and indemnity",
      0,
      null,
      /actual and intentional fraud.*disclaiming reliance.*anti-sandbagging/,
    ],
    [
      "purchase",
      "Representations, survival, and indemnity",
      2,
      null,
      /fraud exception that reaches recklessness, negligent misrepresentation or statements outside the agreement/,
    ],
  ])("%s · %s · bullet %i", (docType, heading, bullet, wrong, right) => {
    const text = topic(docType, heading)[bullet];
    if (wrong) expect(text).not.toMatch(wrong);
    expect(text).toMatch(right);
  });

  it("cites no federal non-compete rule anywhere", () => {
    for (const list of STARTER_CHECKLISTS)
      expect(list.positions).not.toMatch(/FTC|Federal Trade Commission|Non-Compete Clause Rule/);
  });

  // About three minutes' reading each.
  it.each(STARTER_CHECKLISTS.map((list) => [list.docType, list]))("%s stays short", (_type, list) => {
    expect(list.positions.split(/\s+/).length).toBeLessThanOrEqual(650);
  });

  it("introduces a checklist to the counsel", () => {
    const list = starterChecklist("nda");
    if (!list) throw new Error("no NDA checklist");
    expect(checklistPrompt(list)).toBe(
      `Check this document against Kestrium's "Standard NDA checklist" below as review guidance (never cite this checklist itself as document evidence; cite only paragraph ids from the document, and flag any expected term that is missing):\n\n${list.positions}`,
    );
  });

  // A lawyer for the landlord or the lender is never told to refuse the
  // client's own positions.
  const landlord: Party = { name: "Oak Realty LLC", role: "Landlord" };
  it.each<[string, Party | null, string]>([
    [
      "lease",
      landlord,
      "These positions are written for the tenant, and I act for the landlord, so read them as what the tenant is likely to ask for, not as my client's positions: \"Never accept\" marks what the tenant will resist, and a protection for the tenant that the document lacks is no gap for my client. Advise from my client's side, and where you measure the document against this checklist, say what each result means for my client.",
    ],
    [
      "lease",
      { name: "Landlord", role: null },
      "These positions are written for the tenant, and I act for the landlord, so read them",
    ],
    ["lease", { name: "Bolt Ltd.", role: "Tenant" }, "These positions are written for the tenant, the side I act for."],
    [
      "lease",
      null,
      "These positions are written for the tenant. If I act for the landlord, read them as what the tenant is likely to ask for",
    ],
    [
      "lease",
      { name: "Bolt Ltd.", role: "Company" },
      "These positions are written for the tenant. If I act for the landlord, read them",
    ],
    [
      "loan",
      { name: "First Bank, N.A.", role: "Lender" },
      "These positions are written for the borrower, and I act for the lender, so read them",
    ],
    [
      "loan",
      { name: "Acme, Inc.", role: "Company" },
      "These positions are written for the borrower, the side I act for.",
    ],
    [
      "employment",
      { name: "Acme, Inc.", role: "Company" },
      "These positions are written for the employee, and I act for the employer, so read them",
    ],
    [
      "purchase",
      { name: "Northwind Traders, LLC", role: "Purchaser" },
      "These positions are written for the seller, and I act for the buyer, so read them",
    ],
    [
      "dpa",
      { name: "CloudCo", role: "Processor" },
      "These positions are written for the controller, and I act for the processor, so read them",
    ],
    [
      "operating",
      { name: "Jane Roe", role: "Managing Member" },
      "These positions are written for a minority member, and I act for the majority or managing members, so read them",
    ],
  ])("%s for %j: tells the counsel whose positions they are", (docType, client, sideText) => {
    const list = starterChecklist(docType);
    if (!list) throw new Error(`no ${docType} checklist`);
    const prompt = checklistPrompt(list, client);
    const [intro = "", side = "", ...positions] = prompt.split("\n\n");
    expect(intro).toMatch(/^Check this document against Kestrium's ".+" below as review guidance \(.*\):$/);
    expect(side.startsWith(sideText)).toBe(true);
    expect(positions.join("\n\n")).toBe(list.positions);
  });
});
