import { describe, expect, it } from "vitest";
import { cleanParty, findParties } from "../../src/context/parties";

const paragraphs = (...texts: string[]) => texts.map((text) => ({ text }));

describe("cleaning a captured party", () => {
  it.each([
    // The defined name in parentheses becomes the role; the parenthesis goes.
    ['Acme Corp. (the "Company"),', { name: "Acme Corp.", role: "Company" }],
    ["Jane Roe (hereinafter “Executive”)", { name: "Jane Roe", role: "Executive" }],
    ["Jane Roe (hereinafter the 'Consultant')", { name: "Jane Roe", role: "Consultant" }],
    ['Beta LLC and Gamma LLC (each a "Lender")', { name: "Beta LLC and Gamma LLC", role: "Lender" }],
    ['Acme (together the "Sellers")', { name: "Acme", role: "Sellers" }],
    // A role must start with a capital letter.
    ['Acme ("company")', { name: "Acme", role: null }],
    // A trailing description of the kind of entity.
    ["Acme Holdings, Inc., a Delaware corporation", { name: "Acme Holdings, Inc.", role: null }],
    ["Northwind, a California limited liability company,", { name: "Northwind", role: null }],
    ["John Smith, an individual", { name: "John Smith", role: null }],
    ["Mary Major, the sole Trust beneficiary", { name: "Mary Major", role: null }],
    // A trailing clause about an office, address or residence.
    ["Acme Inc., with its principal office at 1 Main St., Dover", { name: "Acme Inc.", role: null }],
    ["Acme Inc., having an address at 5 Elm Road", { name: "Acme Inc.", role: null }],
    ["Pat Doe, residing at 12 Oak Lane", { name: "Pat Doe", role: null }],
    ["Pat Doe, whose address is below", { name: "Pat Doe", role: null }],
    ["Widget Co, located in Austin", { name: "Widget Co", role: null }],
    // A leading article and the word undersigned.
    ["the undersigned Lender", { name: "Lender", role: null }],
    ["The Landlord", { name: "Landlord", role: null }],
    ["undersigned Guarantor", { name: "Guarantor", role: null }],
    // Trailing white space, commas, semicolons, colons and full stops, but
    // the full stop of an abbreviation that ends the name stays.
    ["Acme Widgets. ,;: ", { name: "Acme Widgets", role: null }],
    ["Acme Corp. ,;: ", { name: "Acme Corp.", role: null }],
    ["Pinecrest Health, Inc.", { name: "Pinecrest Health, Inc.", role: null }],
    ["Pinecrest Health, Inc", { name: "Pinecrest Health, Inc", role: null }],
    ["Oak Partners, L.P.,", { name: "Oak Partners, L.P.", role: null }],
    ["Rossi S.p.A.", { name: "Rossi S.p.A.", role: null }],
    ["John Smith Jr.", { name: "John Smith Jr.", role: null }],
    ["Plan B.", { name: "Plan B", role: null }],
    // White-space runs become single spaces.
    ["Acme   Widget\tCorp", { name: "Acme Widget Corp", role: null }],
    // Rejected: empty, too long, too many words, or not a name.
    ['("Company")', null],
    ["the parties", null],
    ["The Parties", null],
    ["YOU", null],
    ["us", null],
    ["We", null],
    ["A".repeat(91), null],
    ["one two three four five six seven eight nine ten eleven twelve thirteen", null],
  ] as const)("%j", (captured, party) => {
    expect(cleanParty(captured)).toEqual(party);
  });

  it("keeps a name of exactly 90 characters and 12 words", () => {
    expect(cleanParty("B".repeat(90))?.name).toBe("B".repeat(90));
    expect(cleanParty("a b c d e f g h i j k l")?.name).toBe("a b c d e f g h i j k l");
  });
});

describe("finding the parties", () => {
  it("finds a Delaware corporation and a person with their defined names", () => {
    const found = findParties(
      paragraphs(
        "EMPLOYMENT AGREEMENT",
        'This Employment Agreement is made as of March 1, 2026, by and between Acme Robotics, Inc., a Delaware corporation (the "Company"), and Jane Q. Public (the "Executive").',
      ),
    );
    expect(found).toEqual([
      { name: "Acme Robotics, Inc.", role: "Company" },
      { name: "Jane Q. Public", role: "Executive" },
    ]);
  });

  it("stops at the first paragraph that gives two parties, comparing names without case", () => {
    const found = findParties(
      paragraphs(
        "Between ACME LLC and Acme LLC; nothing else.",
        'This agreement is between Acme LLC (the "Buyer") and Bolt Ltd (the "Seller").',
        "It is also between Carrot Inc and Daikon Inc.",
      ),
    );
    expect(found).toEqual([
      { name: "ACME LLC", role: null },
      { name: "Bolt Ltd", role: "Seller" },
    ]);
  });

  it("ends the second party at a sentence end, a semicolon or a collective defined name", () => {
    expect(findParties(paragraphs("Made between Alpha Co and Beta Group. Then more text.")).map((p) => p.name)).toEqual(
      ["Alpha Co", "Beta Group"],
    );
    expect(
      findParties(paragraphs('Made between Alpha Co and Beta Co (each a "Party" and together the "Parties").')).map(
        (p) => p.name,
      ),
    ).toEqual(["Alpha Co", "Beta Co"]);
    // Initials of an entity form end the name when a new sentence follows.
    expect(
      findParties(paragraphs("This is made between ABC Ltd. and XYZ S.A. The parties agree.")).map((p) => p.name),
    ).toEqual(["ABC Ltd.", "XYZ S.A."]);
  });

  it("falls back to defined names when no sentence names both sides", () => {
    const found = findParties(
      paragraphs(
        "ASSET PURCHASE AGREEMENT",
        'This Agreement (the "Agreement") is entered into by Northwind Traders, LLC (the "Buyer").',
        'Sunrise Bakery Inc. ("Seller") and Ravi Patel (the "Owner") join it. The Effective Date ("Closing") is set below.',
      ),
    );
    expect(found).toEqual([
      { name: "Northwind Traders, LLC", role: "Buyer" },
      { name: "Sunrise Bakery Inc.", role: "Seller" },
      { name: "Ravi Patel", role: "Owner" },
    ]);
  });

  it("reads only the first 15 paragraphs and returns at most four parties", () => {
    const late = paragraphs(
      ...Array.from({ length: 15 }, () => "Recitals."),
      "This is made between Alpha Co and Beta Co.",
    );
    expect(findParties(late)).toEqual([]);
    const many = paragraphs(
      'Alpha Co ("First"), Beta Co ("Second"), Gamma Co ("Third"), Delta Co ("Fourth") and Omega Co ("Fifth").',
    );
    expect(findParties(many).map((p) => p.role)).toEqual(["First", "Second", "Third", "Fourth"]);
  });

  it("finds nothing in text without parties", () => {
    expect(findParties(paragraphs("Dear Sam, thanks for the call."))).toEqual([]);
  });
});

describe("the end of the second party", () => {
  it.each([
    ['between Acme Co (the "Buyer") and Jane Q. Public (the "Seller").', "Jane Q. Public", "Seller"],
    ['between Jane Roe (the "Buyer") and Acme, Inc. (the "Company"). More.', "Acme, Inc.", "Company"],
    ['between Jane Roe and First Bank, N.A. (the "Lender").', "First Bank, N.A.", "Lender"],
    ['between Jane Roe and U.S. Bank, N.A. (the "Lender").', "U.S. Bank, N.A.", "Lender"],
    ["between Jane Roe and Oak Partners, L.P.", "Oak Partners, L.P.", null],
    // A full stop that ends both the abbreviation and the sentence.
    ["between Jane Roe and Bolt Ltd. It starts today.", "Bolt Ltd.", null],
    ["between Jane Roe and Sam Doe. It starts today.", "Sam Doe", null],
    ["between Jane Roe and P.A. Jones. It starts today.", "P.A. Jones", null],
    ["between Jane Roe and Smith & Jones, P.C. It starts today.", "Smith & Jones, P.C.", null],
  ] as const)("%s", (text, name, role) => {
    expect(findParties([{ text }])[1]).toEqual({ name, role });
  });
});

describe("parties in hostile documents", () => {
  it.each([
    // A defined name 10,000 characters long is no party; the other one is.
    [
      `${"A".repeat(10_000)} (the "Discloser") and Beta Inc. (the "Recipient")`,
      [{ name: "Beta Inc.", role: "Recipient" }],
    ],
    // Invisible and direction-changing characters are no part of a name.
    [
      'between Granite\u200b Bay (the "Discloser") and Halcyon\u202e Ltd (the "Recipient").',
      [
        { name: "Granite Bay", role: "Discloser" },
        { name: "Halcyon Ltd", role: "Recipient" },
      ],
    ],
    // Markup stays text: the screens escape it.
    [
      'between <b>Granite</b> Bay (the "Discloser") and Halcyon (the "Recipient").',
      [
        { name: "<b>Granite</b> Bay", role: "Discloser" },
        { name: "Halcyon", role: "Recipient" },
      ],
    ],
  ] as const)("%#", (text, expected) => {
    expect(findParties([{ text }])).toEqual(expected);
  });

  it("finds no party in a paragraph of a megabyte without one", () => {
    expect(findParties([{ text: "between ".repeat(1000) }, { text: "x".repeat(1_000_000) }])).toEqual([]);
  });
});
