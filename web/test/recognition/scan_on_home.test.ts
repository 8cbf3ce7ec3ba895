// @vitest-environment jsdom
// A photographed page dropped on home, read over the real page bridge: it
// becomes a scan attachment, and stopping it or signing out meanwhile leaves
// home as it was.
import { beforeAll, beforeEach, expect, it, vi } from "vitest";
import { dropAttachment, openFileAsAttachment, setAttachment } from "../../src/home/home";
import { wireHome } from "../../src/home/home_composer";
import { home } from "../../src/home/home_state";
import { wireStopReading } from "../../src/recognition/screen/stop_reading";
import { errorText } from "../../src/shell/errors";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { installFakeHost, type FakeHost } from "../fake_host";
import { loadPage } from "../page";
import { pngOf } from "./pictures";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
});

beforeEach(() => {
  loadPage();
  wireHome();
  wireStopReading();
  dropAttachment();
  setCurrentAccount("user-1");
  host.posted.length = 0;
  host.held.clear();
  host.answers = {};
});

const settle = () => new Promise((done) => setTimeout(done, 0));
const el = (id: string) => document.getElementById(id) as HTMLElement;
const photo = pngOf(1700, 2200);
const pasted = {
  name: "Pasted text",
  kind: "text" as const,
  paragraphs: [{ id: "p1", text: "Earlier." }],
  pages: null,
  chars: 0,
};

// Opens the photo as home does, keeping the text the error line would show.
async function dropPhoto(): Promise<string> {
  try {
    await openFileAsAttachment("page.JPG", photo);
    return "";
  } catch (error) {
    return errorText(error);
  }
}

it("reads a photo into a one-page scan whose paragraphs follow the recognised lines", async () => {
  host.answers.recognize_text = [true, [["WHEREAS the parties", "wish to agree;", "", "NOW THEREFORE they agree."]]];
  expect(await dropPhoto()).toBe("");
  expect(home.attachment?.kind).toBe("scan");
  expect(home.attachment?.pages).toBe(1);
  expect(home.attachment?.paragraphs.map((p) => [p.id, p.text])).toEqual([
    ["pg1-p1", "WHEREAS the parties wish to agree;"],
    ["pg1-p2", "NOW THEREFORE they agree."],
  ]);
  expect(host.posted.find((call) => call.cmd === "recognize_text")?.args.imagesB64).toEqual([
    btoa(String.fromCharCode(...photo)),
  ]);
  expect(el("home-status").textContent).toBe("");
});

it.each<[string, Uint8Array, string]>([
  ["text named .jpg", new TextEncoder().encode("a photographed page"), "Could not read that image."],
  ["a GIF named .jpg", new TextEncoder().encode("GIF89a\x10\0\x10\0\x80\0\0 and more"), "Could not read that image."],
  ["a PNG declaring 60000 x 60000", pngOf(60000, 60000), "That page image is too large."],
])("refuses %s in the page, before decoding it or asking the host", async (_name, bytes, message) => {
  setAttachment(pasted);
  try {
    await openFileAsAttachment("page.jpg", bytes);
    expect.unreachable();
  } catch (error) {
    expect(errorText(error)).toBe(message);
  }
  expect(host.posted.filter((call) => call.cmd === "recognize_text")).toEqual([]);
  expect(home.attachment?.name).toBe("Pasted text");
  expect(el("home-status").textContent).toBe("");
});

it("refuses a photo with almost nothing readable", async () => {
  host.answers.recognize_text = [true, [["~ ."]]];
  expect(await dropPhoto()).toBe("No readable text was found. Try a clearer, well-lit photo.");
  expect(home.attachment).toBeNull();
});

it.each<[string, () => void]>([
  ["the Stop button", () => el("home-stop").click()],
  ["signing out", () => setCurrentAccount(null)],
])("stopping by %s leaves home as it was", async (_name, stop) => {
  setAttachment(pasted);
  host.held.add("recognize_text");
  const dropped = dropPhoto();
  await settle();
  expect(el("home-stop").hidden).toBe(false);
  expect(el("home-status").textContent).toBe("Recognising the text…");
  stop();
  const call = host.posted.find((posted) => posted.cmd === "recognize_text")!;
  host.reply(call, true, [["A clearly readable page of the agreement."]]);
  expect(await dropped).toBe("");
  expect(home.attachment?.name).toBe("Pasted text");
  expect(el("home-stop").hidden).toBe(true);
  expect(el("home-status").textContent).toBe("");
  expect(el("home-error").textContent).toBe("");
});

// jsdom's File cannot read itself yet; the web view's can.
File.prototype.arrayBuffer ??= function (this: File) {
  return new Promise<ArrayBuffer>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(this);
  });
};

const signedDocx = { ...pasted, name: "Signed NDA.docx", kind: "docx" as const };

async function heldRecognition() {
  await vi.waitFor(() => expect(host.posted.some((call) => call.cmd === "recognize_text")).toBe(true));
  return host.posted.find((posted) => posted.cmd === "recognize_text")!;
}

it("keeps the file chosen last when a scan chosen before it finishes later", async () => {
  host.held.add("recognize_text");
  host.answers.parse_docx = [true, { paragraphs: [{ id: "p1", text: "The Word file chosen next." }] }];
  const dropped = dropPhoto();
  const call = await heldRecognition();
  await openFileAsAttachment("Next.docx", new Uint8Array([1, 2, 3]));
  expect(home.attachment?.name).toBe("Next.docx");
  host.reply(call, true, [["A clearly readable page of the agreement."]]);
  expect(await dropped).toBe("");
  expect(home.attachment?.name).toBe("Next.docx");
  expect(el("home-stop").hidden).toBe(true);
});

it("gives a scan added beside the document after sign-out to nobody", async () => {
  setAttachment(signedDocx);
  host.held.add("recognize_text");
  const picker = el("file2") as HTMLInputElement;
  Object.defineProperty(picker, "files", { configurable: true, value: [new File([photo as BlobPart], "page2.jpg")] });
  picker.dispatchEvent(new Event("change"));
  const call = await heldRecognition();
  // The account's time ends as sign-out ends it, and the next one's starts.
  setCurrentAccount(null);
  dropAttachment();
  setCurrentAccount("user-2");
  host.reply(call, true, [["A clearly readable page of the first account's agreement."]]);
  await vi.waitFor(() => expect(el("home-stop").hidden).toBe(true));
  await settle();
  expect(home.extras).toEqual([]);
  expect(el("home-error").textContent).toBe("");
});
