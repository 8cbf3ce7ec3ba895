// @vitest-environment jsdom
import { beforeAll, describe, expect, it, vi } from "vitest";
import { applyDesktopMode, leftOutOfDrop, openDroppedFiles } from "../src/desktop_mode";
import { threads } from "../src/matters/threads";
import { currentScreen, showScreen } from "../src/shell/screens";
import { loadPage } from "./page";

// Opening a file is home's business, tested there; here only where it lands.
const home = vi.hoisted(() => ({
  opened: [] as string[],
  extras: [] as { names: string[]; note: string }[],
  refusal: null as string | null,
}));
vi.mock("../src/home/home_composer", () => ({
  addExtraFiles: async (files: File[], note = "") => {
    home.extras.push({ names: files.map((file) => file.name), note });
  },
}));
vi.mock("../src/home/home", () => ({
  openFileAsAttachment: async (name: string) => {
    if (home.refusal) throw home.refusal;
    home.opened.push(name);
  },
  showHome: async () => {
    const { showScreen } = await import("../src/shell/screens");
    showScreen("home");
  },
}));

// jsdom's File cannot read itself yet; the web view's can.
File.prototype.arrayBuffer ??= function (this: File) {
  return new Promise<ArrayBuffer>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(this);
  });
};

// Desktop mode wires the window once, as at boot.
beforeAll(() => {
  loadPage();
  window.scrollTo = vi.fn();
  applyDesktopMode();
});

function pressEnter(id: string, init: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true, ...init });
  document.getElementById(id)?.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("desktop mode", () => {
  it("relabels the delivery buttons and shows the drop card and tip", () => {
    expect(document.documentElement.classList.contains("desktop")).toBe(true);
    expect(document.getElementById("drop-card")?.hidden).toBe(false);
    expect(document.getElementById("share-btn")?.hidden).toBe(true);
    expect(document.querySelector(".deliver")?.classList.contains("three-way")).toBe(true);
    expect(["copy-btn", "word-btn", "pdf-btn"].map((id) => document.getElementById(id)?.textContent)).toEqual([
      "Copy text",
      "Save Word",
      "Save PDF",
    ]);
    expect(document.getElementById("home-share-note-text")?.textContent).toBe(
      "Tip: Drag and drop any Word (.docx) or PDF contract anywhere onto this window.",
    );
  });

  it("sends on Enter, not on Shift+Enter, while composing, or when the button is disabled", () => {
    const send = vi.fn();
    const button = document.getElementById("go-btn") as HTMLButtonElement;
    button.addEventListener("click", send);
    expect(pressEnter("ask")).toBe(true);
    expect(pressEnter("ask", { shiftKey: true })).toBe(false);
    expect(pressEnter("ask", { isComposing: true })).toBe(false);
    button.disabled = true;
    expect(pressEnter("ask")).toBe(true);
    expect(send).toHaveBeenCalledTimes(1);
  });

  it("opens the first dropped file and lands on home unless a request runs or the screen is locked", async () => {
    const opened = home.opened;

    showScreen("consent");
    const drop = new Event("drop", { cancelable: true }) as DragEvent;
    Object.defineProperty(drop, "dataTransfer", {
      value: { files: [new File(["a"], "first.docx"), new File(["b"], "second.pdf")] },
    });
    window.dispatchEvent(drop);
    await vi.waitFor(() => expect(home.extras).toEqual([{ names: ["second.pdf"], note: "" }]));
    expect(opened).toEqual(["first.docx"]);
    expect(currentScreen()).toBe("home");

    threads.busy = true;
    showScreen("answer-screen");
    await openDroppedFiles([new File(["c"], "during.docx")]);
    expect(currentScreen()).toBe("answer-screen");
    threads.busy = false;

    showScreen("lock");
    await openDroppedFiles([new File(["d"], "locked.docx")]);
    expect(opened).toEqual(["first.docx", "during.docx"]);
  });

  it.each([
    [1, [], ""],
    [2, ["2.pdf"], ""],
    [5, ["2.pdf", "3.pdf", "4.pdf", "5.pdf"], ""],
    [
      6,
      ["2.pdf", "3.pdf", "4.pdf", "5.pdf"],
      "A matter holds one document and up to 4 more, so the last file wasn't added.",
    ],
    [
      9,
      ["2.pdf", "3.pdf", "4.pdf", "5.pdf"],
      "A matter holds one document and up to 4 more, so the last 4 files weren't added.",
    ],
  ])(
    "%i files dropped: the first is the document, the next are its extras, the rest are named",
    async (count, extras, note) => {
      home.opened.length = 0;
      home.extras.length = 0;
      showScreen("home");
      const files = Array.from({ length: count }, (_, i) => new File(["x"], `${i + 1}.pdf`));
      await openDroppedFiles(files);
      expect(home.opened).toEqual(["1.pdf"]);
      expect(home.extras).toEqual(extras.length ? [{ names: extras, note }] : []);
      expect(leftOutOfDrop(count)).toBe(note);
    },
  );

  it("adds no extras when the first file is refused", async () => {
    home.extras.length = 0;
    showScreen("home");
    home.refusal = "That file is larger than 25 MB.";
    await openDroppedFiles([new File(["x"], "big.pdf"), new File(["y"], "small.pdf")]);
    expect(home.extras).toEqual([]);
    home.refusal = null;
  });

  it("shows a refused file's message on home and stays put", async () => {
    home.refusal = "That file is larger than 25 MB.";
    showScreen("consent");
    await openDroppedFiles([new File(["x"], "big.pdf")]);
    expect(document.getElementById("home-error")?.textContent).toBe("That file is larger than 25 MB.");
    expect(currentScreen()).toBe("consent");
  });
});
