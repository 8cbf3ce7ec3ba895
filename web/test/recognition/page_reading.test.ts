// @vitest-environment jsdom
// Reading scanned pages page by page over the real page bridge, and turning
// the recognised lines into paragraphs.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { pageParagraphs } from "../../src/document/pdf_layout";
import { beginReading, lineItems, readPages, stopReading } from "../../src/recognition/core/page_reading";
import { StoppedByUser } from "../../src/shell/errors";
import { installFakeHost, type FakeHost, type PostedCommand } from "../fake_host";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
});

beforeEach(() => {
  host.posted.length = 0;
  host.held.clear();
  host.answers = {};
});

const settle = () => new Promise((done) => setTimeout(done, 0));
const imageOf = async (page: number) => `image-${page}`;
const recognitions = () => host.posted.filter((call) => call.cmd === "recognize_text");
const answered = new Set<number>();
const inFlight = () => recognitions().filter((call) => !answered.has(call.id));
const answer = (call: PostedCommand, lines: string[]) => {
  answered.add(call.id);
  host.reply(call, true, [lines]);
};

describe("paragraphs from recognised lines", () => {
  it.each<[string, string[], string[]]>([
    [
      "lines of one paragraph join with spaces",
      ["The Supplier shall", "deliver the Goods."],
      ["The Supplier shall deliver the Goods."],
    ],
    ["an empty line ends a paragraph", ["1. Term.", "", "2. Price."], ["1. Term.", "2. Price."]],
    [
      "a word broken at a line's end is put back",
      ["This Agree-", "ment binds the parties."],
      ["This Agreement binds the parties."],
    ],
    ["a hyphen before a capital stays", ["Smith-", "Jones Ltd."], ["Smith- Jones Ltd."]],
    ["a page with nothing read gives nothing", [], []],
  ])("%s", (_name, lines, paragraphs) => {
    expect(pageParagraphs(lineItems(lines), 2).map((p) => p.text)).toEqual(paragraphs);
  });

  it("numbers paragraphs within their page", () => {
    expect(pageParagraphs(lineItems(["One.", "", "Two."]), 3).map((p) => p.id)).toEqual(["pg3-p1", "pg3-p2"]);
  });
});

describe("reading pages one per call", () => {
  it("sends one image per call, keeps at most atOnce in flight, and answers in page order", async () => {
    host.held.add("recognize_text");
    const started: number[] = [];
    const reading = readPages(4, imageOf, {
      atOnce: 2,
      signal: new AbortController().signal,
      onPage: (page) => started.push(page),
    });
    await settle();
    expect(inFlight().map((call) => call.args.imagesB64)).toEqual([["image-1"], ["image-2"]]);
    // Page 2 finishes first: page 3 starts, page 1 is still read.
    answer(recognitions()[1]!, ["second"]);
    await settle();
    expect(inFlight().map((call) => call.args.imagesB64)).toEqual([["image-1"], ["image-3"]]);
    for (let round = 0; round < 3; round++) {
      for (const call of inFlight()) answer(call, [`from ${(call.args.imagesB64 as string[])[0]}`]);
      await settle();
    }
    expect(await reading).toEqual([["from image-1"], ["second"], ["from image-3"], ["from image-4"]]);
    expect(started).toEqual([1, 2, 3, 4]);
  });

  it("stops between pages: no further page is sent and the reading rejects", async () => {
    host.held.add("recognize_text");
    const stop = new AbortController();
    const reading = readPages(5, imageOf, { atOnce: 1, signal: stop.signal });
    await settle();
    stop.abort();
    answer(inFlight()[0]!, ["first"]);
    await expect(reading).rejects.toBeInstanceOf(StoppedByUser);
    expect(recognitions()).toHaveLength(1);
  });

  it("a stop reaches the pages being read on the host, each by its own id, and only those", async () => {
    host.held.add("recognize_text");
    host.held.add("recognize_cancel");
    const stop = new AbortController();
    const reading = readPages(5, imageOf, { atOnce: 2, signal: stop.signal });
    await settle();
    const sent = inFlight();
    const ids = sent.map((call) => call.args.requestId as string);
    expect(new Set(ids).size).toBe(2);
    // The first page is read before the stop: only the second is still on the host.
    answer(sent[0]!, ["first"]);
    await settle();
    const stillSent = inFlight().map((call) => call.args.requestId);
    stop.abort();
    const cancels = host.posted.filter((call) => call.cmd === "recognize_cancel").map((call) => call.args.requestId);
    expect(cancels).toEqual(stillSent);
    expect(cancels).not.toContain(ids[0]);
    // The host answers the stopped page with "stopped": the reading ends as the user's stop.
    for (const call of inFlight()) {
      answered.add(call.id);
      host.reply(call, false, "stopped");
    }
    await expect(reading).rejects.toBeInstanceOf(StoppedByUser);
  });

  it("ends only once every page in flight has ended, so the pages' source is let go unused", async () => {
    host.held.add("recognize_text");
    const stop = new AbortController();
    let settled = false;
    const reading = readPages(4, imageOf, { atOnce: 2, signal: stop.signal }).finally(() => {
      settled = true;
    });
    reading.catch(() => undefined);
    await settle();
    const [first, second] = inFlight();
    stop.abort();
    answered.add(first!.id);
    host.reply(first!, false, "stopped");
    await settle();
    expect(settled).toBe(false);
    answered.add(second!.id);
    host.reply(second!, false, "stopped");
    await expect(reading).rejects.toBeInstanceOf(StoppedByUser);
    expect(recognitions()).toHaveLength(2);
  });

  it("a refused page fails the reading with its text and starts no more pages", async () => {
    host.answers.recognize_text = [false, "Could not read that image."];
    await expect(readPages(6, imageOf, { atOnce: 2, signal: new AbortController().signal })).rejects.toBe(
      "Could not read that image.",
    );
    expect(recognitions().length).toBeLessThanOrEqual(2);
  });

  it("stopReading stops every reading under way, and a finished one is forgotten", () => {
    const first = beginReading();
    const second = beginReading();
    second.done();
    stopReading();
    expect(first.signal.aborted).toBe(true);
    expect(second.signal.aborted).toBe(false);
    first.done();
  });
});
