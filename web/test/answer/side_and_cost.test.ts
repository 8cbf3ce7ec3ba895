// @vitest-environment jsdom
// What an answer says of the side it read for and of what it cost: the line
// under the byline, the receipt sheet's model and cost, the matter's total.
import { beforeAll, describe, expect, it } from "vitest";
import { wireAnswerScreen } from "../../src/ask/answer_screen";
import { renderCurrentThread } from "../../src/ask/answer_view";
import { threads, type Turn } from "../../src/matters/threads";
import { findModel, type ModelRecord } from "../../src/models/catalogue";
import { measuredReceipt } from "../../src/models/costs";
import { installFakeHost } from "../fake_host";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

const opus = findModel("anthropic-claude-opus-5.5") as ModelRecord;
const cost = measuredReceipt(
  opus,
  { input_units: 10000, output_units: 2000, total_units: 12000, estimated: false },
  null,
);
const receipt = { at: 0, via: "service" as const, docs: [{ name: "nda.docx", pages: null, paragraphs: 3, chars: 90 }] };

beforeAll(() => {
  loadPage();
  wireAnswerScreen();
  installFakeHost();
});

function show(...turns: Turn[]): void {
  threads.current = threadOf({ turns });
  renderCurrentThread();
}

const sideLines = () => [...document.querySelectorAll("#thread .side-read")].map((p) => p.textContent);

describe("the side an answer read for", () => {
  it.each<[string, Partial<Turn>, string[]]>([
    [
      "a review for a party",
      { kind: "review", side: { name: "Granite Bay", role: "Discloser" } },
      ["Read for Granite Bay (Discloser)."],
    ],
    ["a redline with no side", { kind: "redline", side: null }, ["Read neutrally: no side was chosen."]],
    ["a question, which reads for no side", { kind: "ask" }, []],
    // A damaged saved matter says nothing rather than something wrong.
    ["a damaged side", { kind: "review", side: { name: 7 } as never }, []],
    ["a party in markup", { kind: "review", side: { name: "<img src=x>", role: null } }, ["Read for <img src=x>."]],
  ])("%s", (_case, over, lines) => {
    show(turnOf({ answer: "Findings.", ...over }));
    expect(sideLines()).toEqual(lines);
    expect(document.querySelector("#thread .side-read img")).toBeNull();
  });

  it("says nothing while the answer is still coming", () => {
    show(turnOf({ answer: "", kind: "review", side: null }));
    expect(sideLines()).toEqual([]);
  });
});

describe("what it cost", () => {
  it("shows the model and the measured cost on the receipt sheet, and the matter's total", () => {
    show(
      turnOf({ answer: "One.", receipt, cost }),
      turnOf({ answer: "Two.", receipt: { ...receipt, via: "digitalocean" }, cost }),
    );
    expect(document.getElementById("thread-cost")?.textContent).toBe(
      "This matter so far: $0.0860 for 1 request (measured) · 1 request billed by your provider.",
    );
    document.querySelector<HTMLElement>('[data-receipt="0"]')?.click();
    const rows = () =>
      [...document.querySelectorAll("#sheet-body .row")].map((row) => [
        row.querySelector(".t")?.textContent,
        row.querySelector(".s")?.textContent,
      ]);
    expect(rows()).toContainEqual(["Model", "Claude Opus 5.5"]);
    expect(rows()).toContainEqual([
      "Cost",
      "$0.0860, measured from the usage the service reported ($0.0800 for the model and $0.0060 service fee).",
    ]);
    document.querySelector<HTMLElement>('[data-receipt="1"]')?.click();
    expect(rows()).toContainEqual([
      "Cost",
      "Billed by DigitalOcean to your own account, at its prices. Kestrium charges nothing.",
    ]);
  });

  it("shows no total for a matter with nothing priced", () => {
    show(turnOf({ answer: "One." }));
    expect(document.getElementById("thread-cost")).toBeNull();
  });
});
