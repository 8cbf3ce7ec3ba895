// @vitest-environment jsdom
// The answer screen's calendar button over the real page bridge, with a
// host side that answers write_export as the native host would.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { wireAnswerScreen } from "../../src/ask/answer_screen";
import { renderCurrentThread } from "../../src/ask/answer_view";
import { threads, type Thread } from "../../src/matters/threads";
import { base64ToBytes } from "../../src/shell/base64";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
  loadPage();
  wireAnswerScreen();
});

function leaseThread(dates: unknown[]): Thread {
  return threadOf({
    id: 7,
    title: "Retail lease",
    turns: [turnOf({ question: "Key dates and deadlines", answer: "| When | What |", kind: "review", dates })],
  });
}

beforeEach(() => {
  host.posted.length = 0;
  host.answers.write_export = [true, "file:///tmp/kestrium-exports/x.ics"];
  document.getElementById("answer-error")!.textContent = "";
  threads.current = leaseThread([
    { date: "2026-03-01", title: "Rent starts" },
    { date: "2031-02-28", title: "Lease expires", note: "Give notice, or it renews" },
  ]);
  renderCurrentThread();
});

describe("saving key dates to the calendar", () => {
  it.each([
    [[{ date: "2026-03-01", title: "Rent starts" }], "Save this date to your calendar"],
    [
      [
        { date: "2026-03-01", title: "A" },
        { date: "2026-04-01", title: "B" },
      ],
      "Save these 2 dates to your calendar",
    ],
  ])("labels the button for %j", (dates, label) => {
    threads.current = leaseThread(dates);
    renderCurrentThread();
    expect(document.getElementById("dates-btn")?.hidden).toBe(false);
    expect(document.getElementById("dates-label")?.textContent).toBe(label);
  });

  it("hides the button without dates", () => {
    threads.current = leaseThread([]);
    renderCurrentThread();
    expect(document.getElementById("dates-btn")?.hidden).toBe(true);
  });

  it("writes the calendar file under the thread's name and opens it", async () => {
    host.answers.write_export = [true, "file:///tmp/kestrium-exports/Retail%20lease.ics"];
    document.getElementById("dates-btn")?.click();
    await vi.waitFor(() => expect(host.posted.map((call) => call.cmd)).toEqual(["write_export", "open_export"]));
    const write = host.posted[0]?.args as { name: string; bytesB64: string };
    expect(write.name).toBe("Retail lease — key dates.ics");
    const text = new TextDecoder().decode(base64ToBytes(write.bytesB64));
    expect(text).toMatch(/^BEGIN:VCALENDAR\r\n/);
    expect(text.match(/^UID:\d{8}T\d{6}Z-\d-[0-9a-z]{8}@kestrium\.app\r$/gm)).toHaveLength(2);
    expect(text).toContain("DESCRIPTION:Give notice\\, or it renews\\nFrom: Retail lease\r\n");
    expect(host.posted[1]?.args).toEqual({ url: "file:///tmp/kestrium-exports/Retail%20lease.ics" });
    expect(document.getElementById("dates-label")?.textContent).toBe("Save these 2 dates to your calendar");
    expect((document.getElementById("dates-btn") as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ["Could not write the file.", "Couldn't make the calendar file: Could not write the file."],
    ["cancelled", ""],
    ["The save was Cancelled by the user", ""],
  ])("a write that fails with %j shows %j", async (error, shown) => {
    host.answers.write_export = [false, error];
    document.getElementById("dates-btn")?.click();
    await vi.waitFor(() => expect((document.getElementById("dates-btn") as HTMLButtonElement).disabled).toBe(false));
    await vi.waitFor(() => expect(host.posted.map((call) => call.cmd)).toEqual(["write_export"]));
    expect(document.getElementById("answer-error")?.textContent).toBe(shown);
  });
});
