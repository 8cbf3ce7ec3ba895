import { describe, expect, it } from "vitest";
import { findGoverningLaw } from "../../src/context/governing_law";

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
