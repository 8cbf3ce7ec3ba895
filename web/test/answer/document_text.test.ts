// @vitest-environment jsdom
// The desktop wording is for the app's own texts: a document's words, an
// answer and a file name reach the screen exactly as they are.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Thread } from "../../src/matters/threads";
import type { Attachment } from "../../src/document/attachment";
import { setAttachment } from "../../src/home/home";
import { openClientSheet } from "../../src/home/home_sheets";
import { home } from "../../src/home/home_state";
import { html } from "../../src/shell/markup";
import { openSheet } from "../../src/shell/sheet";
import { openParagraphSheet, renderDocumentPane, renderThread } from "../../src/answer/thread_view";
import { loadPage } from "../page";
import { threadOf, turnOf } from "../threads";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: false, android: false, iphone: false, desktop: true, mac: false, phone: false },
  platformFrom: () => ({}),
}));

const PHONE_WORDS = "Tap water and any iPhone kept in the Keychain; tap twice, tapping once.";
const FILE_NAME = "Tap — iPhone Keychain lease.docx";

const contract: Attachment = {
  name: FILE_NAME,
  kind: "docx",
  paragraphs: [{ id: "p1", text: PHONE_WORDS }],
  pages: null,
  chars: 0,
  changed: [],
  comments: [{ paragraph: null, author: "Tap Holdings", text: PHONE_WORDS }],
  authors: ["Tap Holdings", "iPhone Ltd"],
};

const thread: Thread = threadOf({
  id: 7,
  title: "Tap lease",
  attachment: contract,
  turns: [turnOf({ question: `What does "tap" mean in the iPhone clause?`, answer: PHONE_WORDS })],
});

const textOf = (selector: string) => document.querySelector(selector)?.textContent ?? "";

beforeEach(() => loadPage());

describe("text that is not the app's own is never reworded", () => {
  it.each([
    [
      "the paragraph sheet",
      () => openParagraphSheet("¶1", FILE_NAME, PHONE_WORDS),
      () => textOf("#sheet-body"),
      [FILE_NAME, PHONE_WORDS],
    ],
    [
      "the document pane",
      () => renderDocumentPane("answer-screen", "doc-pane", FILE_NAME, contract.paragraphs, []),
      () => textOf("#doc-pane"),
      [FILE_NAME, PHONE_WORDS],
    ],
    [
      "the thread",
      () => renderThread(thread, () => {}),
      () => textOf("#thread"),
      [FILE_NAME, PHONE_WORDS, `What does "tap" mean in the iPhone clause?`],
    ],
    [
      "the chip and its changes note",
      () => setAttachment(contract),
      () => textOf("#attachment") + textOf("#changes-note"),
      [FILE_NAME, "from Tap Holdings and iPhone Ltd."],
    ],
    [
      "the client sheet",
      () => {
        home.parties = [{ name: "Tap Holdings", role: "iPhone seller" }];
        openClientSheet();
      },
      () => textOf("#sheet-body"),
      ["Tap Holdings", "The iPhone seller"],
    ],
  ])("%s", (_place, show, shown, expected) => {
    show();
    for (const text of expected) expect(shown()).toContain(text);
  });

  it("while the app's own words around them still take the desktop wording", () => {
    openSheet(html`<h2 id="sheet-title">Tap to keep it on this iPhone</h2><p>${PHONE_WORDS}</p>`);
    expect(textOf("#sheet-title")).toBe("Click to keep it on this computer");
    expect(textOf("#sheet-body p")).toBe(PHONE_WORDS);
  });
});

describe("the document pane", () => {
  it("starts another matter at the top of its document and keeps the place within one", () => {
    const pane = document.getElementById("doc-pane") as HTMLElement;
    let scrolled = 0;
    Object.defineProperty(pane, "scrollTop", {
      get: () => scrolled,
      set: (value: number) => (scrolled = value),
      configurable: true,
    });
    renderThread({ ...thread, id: 1 }, () => {});
    scrolled = 480;
    renderThread({ ...thread, id: 1 }, () => {});
    expect(scrolled).toBe(480);
    renderThread({ ...thread, id: 2 }, () => {});
    expect(scrolled).toBe(0);
  });
});
