import { describe, expect, it } from "vitest";
import { DOC_TYPES, OPENING_CHARS, detectDocType, docTypeById, docTypeFromName } from "../../src/context/doc_types";
import { starterChecklist } from "../../src/context/checklists";

const paragraphs = (...texts: string[]) => texts.map((text) => ({ text }));

describe("detecting the document type", () => {
  it.each([
    ["Acme_NDA_final.docx", [], "nda"],
    ["acme-nda-v2.pdf", [], "nda"],
    ["Acme.NDA.2026.docx", [], "nda"],
    ["Acme__-.NDA-._v2.docx", [], "nda"],
    ["agenda.docx", [], null],
    ["Mutual_Non-Disclosure.docx", [], "nda"],
    ["Office_Lease_and_NDA.docx", [], "lease"],
    // The same place: the earlier row of the table wins.
    ["MSA.docx", [], "msa"],
    ["Consulting Agreement - independent contractor.docx", [], "msa"],
    ["Engagement letter.pdf", [], "engagement"],
    ["DPA.docx", [], "dpa"],
    // The name says nothing: the opening text decides.
    ["contract.docx", ["MASTER SERVICES AGREEMENT", "The Customer occupies premises under a lease."], "msa"],
    ["draft-v3.docx", ["This Sublease is made on the date below."], "lease"],
    ["draft-v3.docx", ["Promissory Note", "FOR VALUE RECEIVED"], "loan"],
    ["notes.docx", ["Nothing of note here."], null],
  ] as const)("%s %j gives %s", (name, texts, id) => {
    expect(detectDocType(name, paragraphs(...texts))?.id ?? null).toBe(id);
  });

  it("never reads past the opening 3,000 characters", () => {
    // The word "lease" ends at the 3,000th character, or one past it.
    expect(detectDocType("contract.docx", paragraphs("x".repeat(OPENING_CHARS - 6), "lease"))?.id).toBe("lease");
    expect(detectDocType("contract.docx", paragraphs("x".repeat(OPENING_CHARS - 5), "lease"))?.id ?? null).toBe(null);
    // A paragraph after the text reached the limit is not even joined.
    expect(detectDocType("contract.docx", paragraphs("y".repeat(OPENING_CHARS), "lease"))?.id ?? null).toBe(null);
  });

  it("reads a type from a name alone, and looks one up by id", () => {
    expect(docTypeFromName("Widget_SaaS agreement.docx")?.label).toBe("license agreement");
    expect(docTypeById("operating")?.label).toBe("company agreement");
    expect(docTypeById("unknown")).toBeNull();
    expect(DOC_TYPES.map((type) => type.id)).toEqual([
      "nda",
      "msa",
      "contractor",
      "employment",
      "lease",
      "license",
      "purchase",
      "settlement",
      "loan",
      "operating",
      "dpa",
      "engagement",
    ]);
  });

  it("types an engagement letter without offering a built-in checklist", () => {
    const type = detectDocType("letter.docx", paragraphs("Re: Engagement Letter for Legal Services"));
    expect(type?.id).toBe("engagement");
    expect(starterChecklist(type?.id)).toBeNull();
  });
});
