// @vitest-environment jsdom
// The document beside the answers and the redline screens is drawn again only
// for another document: the same one keeps its drawing (and the reader's
// place), another of the same name and length is never shown as the first.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { renderDocumentPane } from "../../src/answer/thread_view";
import { loadPage } from "../page";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

beforeAll(() => loadPage());

const first = [
  { id: "p1", text: "The term is one year." },
  { id: "p2", text: "New York law governs." },
];
const words = () => document.getElementById("doc-pane-p-p2")?.textContent ?? "";

describe("the document pane", () => {
  it("keeps its drawing for the same document", () => {
    renderDocumentPane("answer-screen", "doc-pane", "Lease.docx", first, []);
    const drawn = document.getElementById("doc-pane-p-p1");
    renderDocumentPane("answer-screen", "doc-pane", "Lease.docx", first, []);
    expect(document.getElementById("doc-pane-p-p1")).toBe(drawn);
  });

  it("draws another document of the same name, length and changes", () => {
    renderDocumentPane("answer-screen", "doc-pane", "Lease.docx", first, ["p2"]);
    expect(words()).toContain("New York law governs.");
    const second = first.map((paragraph) => ({ ...paragraph, text: paragraph.text.replace("New York", "Texas") }));
    renderDocumentPane("answer-screen", "doc-pane", "Lease.docx", second, ["p2"]);
    expect(words()).toContain("Texas law governs.");
  });
});
