import { describe, expect, it } from "vitest";
import { STARTER_CHECKLISTS, checklistPrompt, starterChecklist } from "../../src/context/checklists";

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
    ["loan", "Standard loan & guaranty checklist", 3],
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
    expect(positions.endsWith("- **Never accept:** Broad residuals license, assignment of IP, or uncapped indemnity inside an NDA.")).toBe(true);
  });

  it("introduces a checklist to the counsel", () => {
    const list = starterChecklist("nda");
    if (!list) throw new Error("no NDA checklist");
    expect(checklistPrompt(list)).toBe(
      `Check this document against Kestrium's "Standard NDA checklist" below as review guidance (never cite this checklist itself as document evidence; cite only paragraph ids from the document, and flag any expected term that is missing):\n\n${list.positions}`,
    );
  });
});
