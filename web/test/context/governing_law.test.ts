import { describe, expect, it } from "vitest";
import { documentLawText } from "../../src/context/context_text";
import { findGoverningLaw, type GoverningLaw } from "../../src/context/governing_law";
import { lawLine } from "../../src/context/side_choice";

const doc = (...texts: string[]) => texts.map((text, i) => ({ id: `p${i + 1}`, text }));

describe("the law a document chooses", () => {
  it.each([
    // The corpus's own wording.
    [
      "This Agreement and any dispute arising out of or relating to it shall be governed by and construed in accordance with the laws of the State of Texas, without giving effect to any choice or conflict of law provision or rule that would cause the application of the laws of any other jurisdiction.",
      "Texas",
    ],
    [
      "8.3 Governing Law and Venue. This Lease shall be governed by the laws of the Commonwealth of Massachusetts.",
      "Massachusetts",
    ],
    ["THIS AGREEMENT SHALL BE GOVERNED BY THE LAWS OF THE STATE OF NEW YORK.", "New York"],
    ["This Agreement is construed under Delaware law.", "Delaware"],
    ["New York law governs this Agreement.", "New York"],
    ["Governing Law. Illinois.", "Illinois"],
    ["Governing law: the State of California", "California"],
    ["This Agreement is governed by the laws of the District of Columbia.", "District of Columbia"],
    // The longer name wins where one name holds another.
    ["This Agreement is governed by the laws of West Virginia.", "West Virginia"],
    ["This Agreement is governed by the laws of Virginia.", "Virginia"],
    ["This Agreement is governed by the laws of Arkansas.", "Arkansas"],
    ["This Agreement shall be governed by the laws of England and Wales.", "England and Wales"],
    ["This Agreement shall be interpreted under the laws of the Province of Ontario.", "Ontario"],
  ])("%s → %s", (text, place) => {
    expect(findGoverningLaw(doc("Preamble.", text))).toEqual({ place, paragraphId: "p2" });
  });

  it.each([
    // Organised under a state's law is not a choice of law.
    ["Acme, Inc. is duly organized under the laws of the State of Delaware."],
    ["Each Statement of Work shall be governed by the terms of this Agreement."],
    ["it is in good standing under the laws of its jurisdiction of organization"],
    ["This Agreement is governed by the laws of Atlantis."],
    ["Governing law is to be agreed."],
    [""],
    // Hostile: markup, a place padded to megabytes, a choice hidden past what is read.
    ['This Agreement is governed by the laws of <img src=x onerror="alert(1)">.'],
    [`This Agreement is governed by the laws of ${"X".repeat(10_000)} Texas.`],
    [`${"a".repeat(5_000)} governed by the laws of the State of Texas.`],
  ])("nothing in %#", (text) => {
    expect(findGoverningLaw(doc(text))).toBeNull();
  });

  it("takes the first paragraph that chooses a law, and cites it", () => {
    const found = findGoverningLaw(
      doc(
        "Acme, a Delaware corporation, and Beta, organised under the laws of Texas.",
        "10. GOVERNING LAW",
        "This Agreement shall be governed by the laws of the State of Texas.",
        "The Guaranty shall be governed by the laws of the State of New York.",
      ),
    );
    expect(found).toEqual({ place: "Texas", paragraphId: "p3" });
  });

  it("reads a document of many paragraphs without a choice as having none", () => {
    const many = Array.from({ length: 5000 }, (_, i) => ({ id: `p${i + 1}`, text: `Clause ${i} governs nothing.` }));
    expect(findGoverningLaw(many)).toBeNull();
  });
});

describe("the law a clause chooses, not the laws it mentions", () => {
  it.each<[string, string, string[] | undefined]>([
    // Another state's conflict rules are set aside, not chosen.
    [
      "This Agreement shall be governed by Delaware law, without regard to the conflict of laws of the State of New York.",
      "Delaware",
      undefined,
    ],
    [
      "This Agreement shall be governed by the laws of the State of Delaware, without regard to the conflicts of law rules of New York.",
      "Delaware",
      undefined,
    ],
    // A first "laws of" naming no known place does not hide the one that does.
    [
      "This Agreement shall be governed by the federal laws of the United States and the laws of the State of New York.",
      "New York",
      undefined,
    ],
    ["The laws of the State of Texas shall govern this Agreement.", "Texas", undefined],
    ["The governing law of this Agreement shall be the laws of the State of Ohio.", "Ohio", undefined],
    ["This Agreement is governed by English law.", "England and Wales", undefined],
    ["This Agreement shall be governed by the laws of Bermuda.", "Bermuda", undefined],
    ["This Agreement shall be governed by the laws of Washington, D.C.", "District of Columbia", undefined],
    // Two laws in one clause: both named, the first first.
    [
      "This Agreement shall be governed by the laws of the State of New York, except that Section 5 shall be governed by the laws of the State of Delaware.",
      "New York",
      ["Delaware"],
    ],
    [
      "This Agreement shall be governed by the laws of New York or Delaware, as the Company elects.",
      "New York",
      ["Delaware"],
    ],
  ])("%s", (text, place, also) => {
    expect(findGoverningLaw(doc("Preamble.", text))).toEqual({
      place,
      paragraphId: "p2",
      ...(also ? { also } : {}),
    });
  });

  it.each([
    // A state's laws named in a clause that chooses nothing.
    [
      "Nothing in this Agreement shall be construed to require either party to violate the laws of the State of New York.",
    ],
    ["The construction of the premises shall comply with the laws of the State of New York."],
    ["Any interpretation of the Services shall follow the laws of the State of New York on licensing."],
    ["10. GOVERNING LAW"],
  ])("nothing in %s", (text) => {
    expect(findGoverningLaw(doc(text))).toBeNull();
  });

  it("reads past an unrelated clause naming a state's laws to the clause that chooses one", () => {
    const found = findGoverningLaw(
      doc(
        "Each party shall comply with all applicable laws of the State of New York.",
        "Nothing herein shall be construed to require a violation of the laws of the State of New York.",
        "GOVERNING LAW",
        "This Agreement shall be governed by the laws of the State of Texas.",
      ),
    );
    expect(found).toEqual({ place: "Texas", paragraphId: "p4" });
  });
});

describe("a clause that chooses two laws, as the lawyer and the counsel are told it", () => {
  const two: GoverningLaw = { place: "New York", paragraphId: "p60", also: ["Delaware"] };
  const label = (id: string) => `¶${id.slice(1)}`;
  it.each<[string, GoverningLaw, string, string]>([
    [
      "one law",
      { place: "Texas", paragraphId: "p60" },
      "Governing law: Texas (¶60) · You practice in Delaware",
      "The document chooses Texas law in its governing-law clause [p60]: read its terms under Texas law.",
    ],
    [
      "two laws",
      two,
      "Governing law: New York; the clause also names Delaware (¶60) · You practice in Delaware",
      "The document's governing-law clause [p60] chooses New York law and also names Delaware law: read each term under the law that clause gives it.",
    ],
  ])("%s", (_case, law, line, prompt) => {
    expect(lawLine(law, "Delaware", label)).toBe(line);
    expect(documentLawText(law)).toBe(prompt);
  });
});
