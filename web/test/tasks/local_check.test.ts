import { describe, expect, it } from "vitest";
import { localCheck, localCheckAnswer, type CheckedParagraph } from "../../src/tasks/local_check";

function doc(...texts: string[]): CheckedParagraph[] {
  return texts.map((text, i) => ({ id: `p${i + 1}`, text }));
}

// A short agreement with one of everything the check looks for.
const FIXTURE = doc(
  'This Services Agreement is made between Harbor Logistics LLC (the "Provider") and Quill & Stone Inc. (the "Client").',
  "The Client shall pay the fee of $_____ within 30 days, as set out in Schedule 2 and Exhibit A.",
  "Harbor Logistics, Inc shall deliver the the services by February 29, 2023, to the Client at [insert address].",
  '"Services" means the work in Schedule 2. "Deliverables" means the reports.',
  'The Provider will invoice monthly; the Provider\'s address is ______. "Services" has the meaning given above.',
  "SCHEDULE 2",
  "Services and fees as agreed on March 1, 2024 and February 29, 2024.",
);

describe("the Before you send check", () => {
  it("finds each of the six groups, in order, over a small agreement", () => {
    expect(
      localCheck(FIXTURE, ["Harbor Logistics LLC", "Quill & Stone Inc."]).map((f) => [f.group, f.text, f.paras]),
    ).toEqual([
      ["Blanks still to fill", "“\\_\\_\\_\\_\\_” is still in the draft.", ["p2"]],
      ["Blanks still to fill", "“\\[insert address\\]” is still in the draft.", ["p3"]],
      ["Blanks still to fill", "“\\_\\_\\_\\_\\_\\_” is still in the draft.", ["p5"]],
      [
        "Exhibits or schedules mentioned but not attached",
        "Exhibit A is mentioned, but no page titled “Exhibit A” is in the document.",
        ["p2"],
      ],
      ["Names written more than one way", "“Harbor Logistics, Inc” — elsewhere it's “Harbor Logistics LLC”.", ["p3"]],
      ["Defined terms", "“Services” is defined more than once.", ["p4", "p5"]],
      ["Defined terms", "“Deliverables” is defined but never used.", ["p4"]],
      ["Dates that don't exist", "February 29, 2023 isn't a real date.", ["p3"]],
      ["Doubled words", "“the the”", ["p3"]],
    ]);
  });

  it.each([
    ["February 29, 2023", 1],
    ["February 29, 2024", 0],
    ["February 30th, 2024", 1],
    ["April 31 2026", 1],
    ["December 31st, 2026", 0],
    ["June 0, 2026", 1],
  ])("%s gives %i impossible-date findings", (date, count) => {
    expect(localCheck(doc(`Closing is on ${date}.`)).filter((f) => f.group === "Dates that don't exist")).toHaveLength(
      count,
    );
  });

  it.each([
    ["He said the the price was fixed.", ["“the the”"]],
    ["The The price was fixed.", ["“The The”"]],
    ["She said that that clause stays.", []],
    ["He had had enough.", []],
    ["What it is is a lease.", []],
    ["Pay pay and and more.", ["“Pay pay”", "“and and”"]],
    ["A a b.", []],
  ])("%s: doubled words %j", (text, found) => {
    expect(
      localCheck(doc(text))
        .filter((f) => f.group === "Doubled words")
        .map((f) => f.text),
    ).toEqual(found);
  });

  it("counts five underscores in three paragraphs as one finding of three places", () => {
    const findings = localCheck(doc("Name: _____", "Date: _____", "Nothing here.", "Amount: _____"));
    expect(findings).toEqual([
      {
        group: "Blanks still to fill",
        text: "“\\_\\_\\_\\_\\_” is still in the draft (3 places).",
        paras: ["p1", "p2", "p4"],
      },
    ]);
  });

  it.each([
    ["[●]"],
    ["[ ]"],
    ["[TBD]"],
    ["TBC"],
    ["<<Buyer name>>"],
    ["{{effective_date}}"],
    ["[Name of Buyer]"],
    ["[xx]"],
    ["[***]"],
  ])("%s is a blank", (blank) => {
    expect(
      localCheck(doc(`The buyer is ${blank} for now.`)).filter((f) => f.group === "Blanks still to fill"),
    ).toHaveLength(1);
  });

  it("shortens a long blank to 57 characters and an ellipsis", () => {
    const [found] = localCheck(doc(`Sign here: ${"_".repeat(70)}.`));
    expect(found?.text).toBe(`“${"\\_".repeat(57)}…” is still in the draft.`);
  });

  it("keeps at most six paragraphs for a finding while counting every place", () => {
    const [found] = localCheck(doc(...Array.from({ length: 8 }, () => "TBD")));
    expect(found?.paras).toEqual(["p1", "p2", "p3", "p4", "p5", "p6"]);
    expect(found?.text).toContain("(8 places)");
  });

  it.each([
    ["a short paragraph that begins EXHIBIT A", ["See Exhibit A.", "EXHIBIT A"], 0],
    ["a title with more words", ["See Exhibit A.", "Exhibit A — Premises"], 0],
    ["no such page", ["See Exhibit A."], 1],
    ["a long paragraph that begins with it", ["See Exhibit A.", `Exhibit A ${"x".repeat(120)}`], 1],
    ["a title for another exhibit", ["See Exhibit A.", "Exhibit AB"], 1],
    ["a numbered schedule", ["Per Schedule 1.2 and Annex 3.", "Schedule 1.2", "ANNEX 3: Prices"], 0],
    ["a lower-case mention", ["see exhibit a."], 0],
  ])("exhibits: %s", (_name, texts, count) => {
    expect(
      localCheck(doc(...texts)).filter((f) => f.group === "Exhibits or schedules mentioned but not attached"),
    ).toHaveLength(count);
  });

  it.each([
    ["a one-word name", ["Acme"], ["Acme sells to Acme Corp."], 0],
    ["a short first word", ["Al Jones"], ["Al Jones and Al Smith Jr"], 0],
    ["a name starting with The", ["The Buyer Group"], ["The Buyer Group and The Seller"], 0],
    ["a prefix of the name", ["Acme Widgets Inc."], ["Acme Widgets Inc. is Acme Widgets here."], 0],
    ["a name absent from the text", ["Acme Widgets Inc."], ["Acme Gadgets Ltd signs."], 0],
    ["a true variant", ["Acme Widgets Inc."], ["Acme Widgets Inc. agrees.", "Acme Gadgets Ltd signs."], 1],
    [
      "a name that keeps its abbreviation's stop",
      ["First Bank, N.A."],
      ["First Bank, N.A. lends.", "First Bank, N.A. (the Lender) signs."],
      0,
    ],
  ])("names: %s", (_name, parties, texts, count) => {
    expect(
      localCheck(doc(...texts), parties).filter((f) => f.group === "Names written more than one way"),
    ).toHaveLength(count);
  });

  it.each([
    ['The "Premises" means the unit. The Premises are leased.', []],
    ['The "Premises" means the unit.', ["“Premises” is defined but never used."]],
    ['Smith (the "Tenant") and Jones (each a "Party") sign. The Tenant and each Party agree.', []],
    ['Smith ("Tenant") signs. Tenant pays.', []],
    // Possessive and hyphenated forms are uses.
    ['Smith (the "Tenant") signs. The Tenant\'s obligations survive.', []],
    ['Smith (the "Tenant") signs. The Tenant’s obligations survive.', []],
    ['"Services" means the work. The Services\' scope is fixed.', []],
    ['"Services" means the work. Services-related costs are the Client\'s.', []],
    ['"Closing" means the transfer. Post-Closing covenants apply.', []],
    // A longer word is not.
    ['Smith (the "Tenant") signs. Tenantable premises only.', ["“Tenant” is defined but never used."]],
    ['Smith (the "Tenant") signs. O\'Tenant agrees.', ["“Tenant” is defined but never used."]],
  ])("definitions in %s", (text, found) => {
    expect(
      localCheck(doc(text))
        .filter((f) => f.group === "Defined terms")
        .map((f) => f.text),
    ).toEqual(found);
  });
});

describe("the answer", () => {
  it("says nothing was found, with the paragraph count", () => {
    expect(localCheckAnswer([], 12)).toBe(
      "## Nothing to fix\n\nI checked all 12 paragraphs for blanks, missing exhibits, names written two ways, unused or doubled definitions, impossible dates and doubled words. None found.\n\nThis is a mechanical check. It doesn't judge the terms themselves — tap **Review risks** for that.",
    );
  });

  it("lists findings under their groups with paragraph ids", () => {
    const findings = localCheck(doc("Pay TBD.", "Deliver the the goods.", "TBD"));
    expect(localCheckAnswer(findings, 3)).toBe(
      [
        "I found **2 things to check** before this goes out. Tap a ¶ to see the paragraph.",
        "## Blanks still to fill\n- “TBD” is still in the draft (2 places). [p1] [p3]",
        "## Doubled words\n- “the the” [p2]",
        "This is a mechanical check, done on this phone. It doesn't judge the terms themselves.",
      ].join("\n\n"),
    );
    expect(localCheckAnswer(findings.slice(0, 1), 3)).toMatch(/^I found \*\*1 thing to check\*\*/);
  });

  it("words only its own sentences", () => {
    const findings = localCheck(doc("tap tap"));
    const answer = localCheckAnswer(findings, 1, (text) =>
      text.replace(/\btap\b/gi, "click").replace("this phone", "this computer"),
    );
    expect(answer).toContain("- “tap tap” [p1]");
    expect(answer).toContain("click a ¶");
    expect(answer).toContain("done on this computer");
  });
});
