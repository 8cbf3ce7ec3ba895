// Proposing a redline over a long document: sections asked four at a time,
// progress reported, replies merged in document order, and a refusal of any
// section failing the whole proposal.
import { beforeEach, expect, it, vi } from "vitest";

const counsel = vi.hoisted(() => ({
  reply: (_user: string): string | { blocked: string } => "{}",
  asked: [] as string[],
  running: 0,
  most: 0,
}));

vi.mock("../../src/models/completion_context", () => ({ makeCompletionContext: async () => ({ route: "vercel" }) }));
vi.mock("../../src/models/text_completion", () => ({
  completeText: async (_context: unknown, _system: string, user: string) => {
    counsel.asked.push(user);
    counsel.running += 1;
    counsel.most = Math.max(counsel.most, counsel.running);
    await new Promise((done) => setTimeout(done, 1));
    counsel.running -= 1;
    const reply = counsel.reply(user);
    if (typeof reply === "object") return { status: "blocked", reason: reply.blocked };
    return {
      status: "ok",
      text: reply,
      receipt: {
        modelId: "m",
        modelName: "M",
        inputUnits: 1,
        outputUnits: 2,
        modelCost: 0.5,
        serviceFee: 0,
        total: 0.5,
        estimated: false,
        rateUnconfirmed: false,
        matter: null,
      },
      usage: null,
    };
  },
}));

import { newRunStats } from "../../src/models/run_control";
import { proposeChanges } from "../../src/redline/core/proposals";

// Six paragraphs of 30,000 characters: one section each.
const paragraphs = Array.from({ length: 6 }, (_, i) => ({
  id: `p${i + 1}`,
  text: `Clause ${i + 1}. ${"x".repeat(30000)}`,
}));

beforeEach(() => {
  counsel.asked = [];
  counsel.most = 0;
});

it("asks each part with its number, reports progress and merges the parts in document order, each changing only its own paragraphs", async () => {
  // Every part proposes a change to p6 and to its own paragraph; only p6's
  // own part, the last, may change it.
  counsel.reply = (user) => {
    const own = /\[(p\d)\]/.exec(user)?.[1] as string;
    return JSON.stringify({
      changes: [
        { id: "p6", text: `p6 from ${own}` },
        { id: own, text: `${own} changed` },
      ],
      left_alone: [{ topic: own === "p1" ? "Term" : "term" }],
    });
  };
  const statuses: string[] = [];
  const proposal = await proposeChanges(
    paragraphs,
    "Protect my client.",
    "run",
    newRunStats(),
    (s) => statuses.push(s),
    ["Governing law"],
  );
  expect(counsel.asked).toHaveLength(6);
  expect(counsel.most).toBe(4);
  expect(counsel.asked[1]).toMatch(
    /^The attorney asked: Protect my client\.\n\nLeave alone \(.*\): Governing law\. Never leave alone .*\n\nPart 2 of 6:\n\n\[p2\] Clause 2\./s,
  );
  expect(statuses[0]).toBe("Preparing changes in 6 parts…");
  expect(statuses.slice(1)).toEqual([1, 2, 3, 4, 5, 6].map((n) => `Prepared ${n} of 6 parts…`));
  expect(proposal.changes.map((change) => [change.id, change.text])).toEqual([
    ["p1", "p1 changed"],
    ["p2", "p2 changed"],
    ["p3", "p3 changed"],
    ["p4", "p4 changed"],
    ["p5", "p5 changed"],
    ["p6", "p6 from p6"],
  ]);
  expect(proposal.leftAlone).toEqual([{ topic: "Term", why: "" }]);
  expect(proposal.receipt?.total).toBe(3);
  expect(proposal.route).toBe("vercel");
});

it("asks a short document in one part", async () => {
  counsel.reply = () => '{"changes":[]}';
  const statuses: string[] = [];
  await proposeChanges([{ id: "p1", text: "Short." }], "Cap fees.", "run", newRunStats(), (s) => statuses.push(s), []);
  expect(counsel.asked).toEqual(["The attorney asked: Cap fees.\n\n[p1] Short."]);
  expect(statuses).toEqual(["Preparing the changes…"]);
});

it("fails the whole proposal when any part is refused", async () => {
  counsel.reply = (user) =>
    user.includes("Part 3 of 6") ? { blocked: "You've reached this month's limit." } : '{"changes":[]}';
  await expect(proposeChanges(paragraphs, "x", "run", newRunStats(), () => {}, [])).rejects.toThrow(
    "You've reached this month's limit.",
  );
});

// A reply may change only the paragraphs its part was shown, whatever ids it
// names; within a part the first proposal for a paragraph wins.
it.each([
  ["a paragraph of its own part", 2, [{ id: "p2", text: "p2 new" }], [["p2", "p2 new"]]],
  [
    "a paragraph of an earlier part",
    3,
    [
      { id: "p1", text: "p1 overwritten" },
      { id: "p3", text: "p3 new" },
    ],
    [["p3", "p3 new"]],
  ],
  [
    "a paragraph of a later part",
    1,
    [
      { id: "p5", text: "p5 overwritten" },
      { id: "p1", text: "p1 new" },
    ],
    [["p1", "p1 new"]],
  ],
  [
    "one of its own twice",
    4,
    [
      { id: "p4", text: "first" },
      { id: "p4", text: "second" },
    ],
    [["p4", "first"]],
  ],
] as const)("takes from part %s only what belongs to it", async (_name, part, changes, taken) => {
  counsel.reply = (user) => (user.includes(`Part ${part} of 6`) ? JSON.stringify({ changes }) : '{"changes":[]}');
  const proposal = await proposeChanges(paragraphs, "x", "run", newRunStats(), () => {}, []);
  expect(proposal.changes.map((change) => [change.id, change.text])).toEqual(taken);
});

// A part whose every change names another part's paragraphs said nothing
// about its own: read as "no changes" the thread would say none were needed.
it.each([
  ["an earlier part", 3, "p1"],
  ["a later part", 1, "p5"],
])("fails the proposal when a part's only changes are to %s's paragraphs", async (_name, part, id) => {
  counsel.reply = (user) =>
    user.includes(`Part ${part} of 6`)
      ? JSON.stringify({ changes: [{ id, text: `${id} overwritten` }] })
      : '{"changes":[]}';
  await expect(proposeChanges(paragraphs, "x", "run", newRunStats(), () => {}, [])).rejects.toThrow(
    `Kestrium's answer for part ${part} of 6 couldn't be read, so no changes are shown. Please try again.`,
  );
});
