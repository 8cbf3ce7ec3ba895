// @vitest-environment jsdom
// The project card on the real page, over the real page bridge and a host
// side that answers the folder commands: the card's rows, hostile names,
// the reconnect bar, the snapshot while the history is off, and scans that
// come back after the user left, signed out or switched folders.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../src/shell/platform", () => ({
  platform: { shell: true, android: false, iphone: false, desktop: true, mac: false, linux: true, phone: false },
}));

const service = vi.hoisted(() => ({ session: { user: { id: "user-ann", email: "ann@example.com" } } }));

vi.mock("../../src/account/service", () => ({
  accountService: () => ({
    auth: {
      getUser: async () => ({ data: { user: service.session.user }, error: null }),
      onAuthStateChange: () => ({ data: { subscription: { unsubscribe: () => undefined } } }),
      mfa: {
        listFactors: async () => ({ data: { totp: [], all: [] }, error: null }),
        getAuthenticatorAssuranceLevel: async () => ({
          data: { currentLevel: "aal1", nextLevel: "aal1" },
          error: null,
        }),
      },
      signOut: async () => ({ error: null }),
    },
  }),
  currentSession: async () => service.session,
  signedInUser: async () => service.session.user,
  endSession: async () => undefined,
  hasSession: async () => true,
  accessToken: async () => "token",
  callFunction: async () => ({}),
  latestConsentRecord: async () => null,
}));

import { ACKNOWLEDGMENTS_VERSION } from "../../src/account/consent";
import { boot } from "../../src/boot";
import { dropAttachment, setAttachment, showHome } from "../../src/home/home";
import type { ProjectFile, ProjectScan } from "../../src/platform/commands";
import { pathHash } from "../../src/project/core/path_hash";
import { forgetMatters } from "../../src/settings/sign_out";
import { showScreen } from "../../src/shell/screens";
import { stored } from "../../src/shell/stored_data";
import { setCurrentAccount } from "../../src/shell/work_ticket";
import { threads } from "../../src/matters/threads";
import { currentScreen } from "../../src/shell/screens";
import { threadOf } from "../threads";
import { installFakeHost, type FakeHost, type PostedCommand } from "../fake_host";
import { loadPage } from "../page";

let host: FakeHost;
const el = (id: string) => document.getElementById(id) as HTMLElement;
const text = (id: string) => el(id).textContent ?? "";

async function settle(): Promise<void> {
  for (let turn = 0; turn < 20; turn += 1) await new Promise((done) => setTimeout(done, 0));
}

function file(name: string): ProjectFile {
  return {
    rel_path: name,
    name,
    ext: "docx",
    size_bytes: 10,
    modified_ms: 0,
    content_hash: `h-${name}`,
    status: "readable",
  };
}

function scanOf(root: string, names: string[]): ProjectScan {
  return {
    root,
    folder_name: root.split("/").at(-1) ?? root,
    files: names.map(file),
    unsupported_count: 0,
    too_large_count: 0,
  };
}

const HOSTILE = '<img src=x onerror="alert(1)">.docx';
const NINE = [HOSTILE, "b.docx", "c.docx", "d.docx", "e.docx", "f.docx", "g.docx", "h.docx", "i.docx"];

async function heldCall(cmd: string): Promise<PostedCommand> {
  await vi.waitFor(() => expect(host.posted.some((call) => call.cmd === cmd)).toBe(true));
  return host.posted.filter((call) => call.cmd === cmd).at(-1) as PostedCommand;
}

function storedRoot(): string | null {
  const raw = localStorage.getItem(stored.projectSnapshot.name);
  return raw ? (JSON.parse(raw) as { rootHash: string }).rootHash : null;
}

beforeAll(async () => {
  window.scrollTo = vi.fn();
  Element.prototype.scrollIntoView = vi.fn();
  host = installFakeHost();
  loadPage();
  localStorage.setItem(
    stored.consent.name,
    JSON.stringify({ version: ACKNOWLEDGMENTS_VERSION, email: "ann@example.com" }),
  );
  await boot();
});

beforeEach(async () => {
  await settle();
  host.held = new Set();
  delete host.respond;
  host.answers = { scan_project_folder: [true, null] };
  localStorage.clear();
  setCurrentAccount("user-ann");
  dropAttachment();
  await showHome();
  await settle();
  host.posted.length = 0;
});

describe("the project card", () => {
  it("offers to connect a folder when none is connected", () => {
    expect(el("folder-connect-bar").hidden).toBe(false);
    expect(el("project-card").hidden).toBe(true);
    expect(text("folder-connect")).toBe("Connect folder");
  });

  it("shows six rows, the rest behind one line, and names from disk as text", async () => {
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", NINE)];
    await showHome();
    await settle();
    expect(el("project-card").hidden).toBe(false);
    const files = el("project-files");
    expect(files.querySelectorAll(":scope > .list > [data-project-row]")).toHaveLength(6);
    expect(files.querySelector("summary")?.textContent).toBe("Show 3 more files in folder");
    expect(files.querySelectorAll("img")).toHaveLength(0);
    expect(files.querySelector(".t")?.textContent).toBe(HOSTILE);
    expect(files.querySelector(".project-tag")?.textContent).toBe("Suggested next");
    expect(text("project-counts")).toBe("9 not worked on yet · 0 worked on");
    expect(storedRoot()).toBe(pathHash("/deals/Acme"));
  });

  it.each([
    ["the host lost access", "reconnect_needed"],
    ["the folder was moved or deleted", "Could not open that folder."],
  ])("asks to reconnect when %s, and forgets the files it showed", async (_, failure) => {
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", ["a.docx"])];
    await showHome();
    await settle();
    host.answers.scan_project_folder = [false, failure];
    await showHome();
    await settle();
    expect(text("folder-connect-text")).toBe(
      "Reconnect your project folder for this session to see new and unreviewed files.",
    );
    expect(text("folder-connect")).toBe("Reconnect folder");
    expect(el("project-card").hidden).toBe(true);
  });

  it("keeps the card through a failure that says nothing about the folder", async () => {
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", ["a.docx"])];
    await showHome();
    await settle();
    host.answers.scan_project_folder = [false, "storage unavailable"];
    await showHome();
    await settle();
    expect(el("project-card").hidden).toBe(false);
  });

  it.each([
    ["a cancelled choice", "cancelled", ""],
    ["a folder that cannot be opened", "Could not open that folder.", "Could not open that folder."],
  ])("connecting shows %s on the error line as the host words it", async (_, failure, shown) => {
    host.answers.pick_project_folder = [false, failure];
    el("folder-connect").click();
    await settle();
    expect(text("home-error")).toBe(shown);
  });

  it("keeps the snapshot in memory only while the history is off, and a new file is new on the next visit", async () => {
    localStorage.setItem(stored.retention.name, "0");
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", ["a.docx"])];
    await showHome();
    await settle();
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", ["a.docx", "b.docx"])];
    await showHome();
    await settle();
    expect(localStorage.getItem(stored.projectSnapshot.name)).toBeNull();
    expect(el("project-files").querySelector('[data-badge="new"]')?.textContent).toBe("New");
    // Another account's time here starts with no snapshot at all.
    setCurrentAccount("user-ben");
    await showHome();
    await settle();
    expect(el("project-files").querySelector('[data-badge="new"]')).toBeNull();
  });

  it("forgets the card and the snapshot with the matters", async () => {
    localStorage.setItem(stored.retention.name, "0");
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", ["a.docx"])];
    await showHome();
    await settle();
    await forgetMatters();
    expect(host.posted.map((call) => call.cmd)).toContain("matters_clear");
    expect(el("project-card").hidden).toBe(true);
    // The host forgot the folder too; were it scanned again, nothing is new.
    host.answers.scan_project_folder = [true, scanOf("/deals/Acme", ["a.docx", "b.docx"])];
    await showHome();
    await settle();
    expect(el("project-files").querySelector('[data-badge="new"]')).toBeNull();
  });

  it("picks with the folder remembered only while the history is kept", async () => {
    host.answers.pick_project_folder = [true, scanOf("/deals/Acme", ["a.docx"])];
    el("folder-connect").click();
    await settle();
    localStorage.setItem(stored.retention.name, "0");
    el("project-switch").click();
    await settle();
    const picks = host.posted.filter((call) => call.cmd === "pick_project_folder").map((call) => call.args.persist);
    expect(picks).toEqual([true, false]);
  });
});

describe("a scan that comes back late", () => {
  const departures: [string, () => Promise<void>][] = [
    ["the user left home", async () => showScreen("answer-screen")],
    ["the account's time here ended", async () => setCurrentAccount("user-ben")],
    [
      "the user switched folders",
      async () => {
        host.answers.pick_project_folder = [true, scanOf("/deals/Beta", ["beta.docx"])];
        el("project-switch").click();
        await settle();
      },
    ],
  ];
  it.each(departures)("after %s neither renders nor stores", async (_, depart) => {
    host.answers.scan_project_folder = [true, scanOf("/deals/Beta", ["beta.docx"])];
    await showHome();
    await settle();
    localStorage.removeItem(stored.projectSnapshot.name);
    host.held = new Set(["scan_project_folder"]);
    el("project-refresh").click();
    const late = await heldCall("scan_project_folder");
    await depart();
    const before = storedRoot();
    host.reply(late, true, scanOf("/deals/Acme", NINE));
    await settle();
    expect(text("project-name")).toBe("Beta");
    expect(storedRoot()).toBe(before);
    showScreen("home");
  });
});

const parsed = (text: string) => ({
  paragraphs: [{ id: "p1", text, style: null }],
  paragraph_count: 1,
  changed: [],
  comments: [],
  authors: [],
});

// Reads answer with the file's own name, so whichever read lands shows.
function readsOf(call: PostedCommand): [boolean, unknown] {
  return [true, { name: call.args.relPath, bytes_b64: "UEs=" }];
}

function answerReads(): void {
  host.held = new Set();
  host.respond = (cmd, args) =>
    cmd === "read_project_file" ? { name: args.relPath, bytes_b64: "UEs=" } : parsed("Other terms");
}

async function connected(names: string[]): Promise<void> {
  host.answers.scan_project_folder = [true, scanOf("/deals/Acme", names)];
  host.answers.parse_docx = [true, parsed("Mutual non-disclosure agreement")];
  await showHome();
  await settle();
}

const row = (name: string) =>
  [...el("project-files").querySelectorAll<HTMLElement>("[data-project-row]")].find(
    (button) => button.querySelector(".t")?.textContent === name,
  ) as HTMLElement;

describe("a file read that comes back late", () => {
  const afterwards: [string, () => Promise<void>, string][] = [
    [
      "another row was pressed",
      async () => {
        answerReads();
        row("b.docx").click();
        await settle();
      },
      "b.docx",
    ],
    [
      "something else was attached",
      async () => {
        setAttachment({
          name: "Pasted text",
          kind: "text",
          paragraphs: [{ id: "p1", text: "Terms" }],
          pages: null,
          chars: 0,
        });
      },
      "Pasted text",
    ],
  ];
  it.each(afterwards)("after %s does not replace the attachment", async (_, meanwhile, kept) => {
    await connected(["a.docx", "b.docx"]);
    host.held = new Set(["read_project_file"]);
    row("a.docx").click();
    const late = await heldCall("read_project_file");
    await meanwhile();
    const [ok, value] = readsOf(late);
    host.reply(late, ok, value);
    await settle();
    expect(text("att-name")).toBe(kept);
  });

  it("after a row was pressed, Learn my positions does not take the user away", async () => {
    await connected(["NDA one.docx", "NDA two.docx", "c.docx"]);
    expect(el("project-tip").hidden).toBe(false);
    host.held = new Set(["read_project_file"]);
    el("project-learn").click();
    const late = await heldCall("read_project_file");
    answerReads();
    row("c.docx").click();
    await settle();
    const [ok, value] = readsOf(late);
    host.reply(late, ok, value);
    await settle();
    expect(text("att-name")).toBe("c.docx");
    expect(el("home").hidden).toBe(false);
  });
});

describe("reopening a matter from its row", () => {
  // "UEs=" is the two bytes "PK"; their FNV-1a hash, as the host writes it.
  const READ_HASH = "09421d07b5d1ed4c";
  it.each([
    ["the file on disk is the one the matter worked on", READ_HASH, "UEs="],
    ["the file changed on disk since the scan", "0000000000000001", undefined],
  ])("puts the file's bytes back only when %s", async (_, scanned, bytes) => {
    const matter = threadOf({
      id: 41,
      attachment: {
        name: "a.docx",
        kind: "docx",
        paragraphs: [{ id: "p1", text: "Terms" }],
        pages: null,
        chars: 0,
        projectRoot: "/deals/Acme",
        projectRelPath: "a.docx",
        projectHash: scanned,
      },
    });
    threads.list = [matter];
    host.answers.scan_project_folder = [
      true,
      { ...scanOf("/deals/Acme", []), files: [{ ...file("a.docx"), content_hash: scanned }] },
    ];
    host.answers.read_project_file = [true, { name: "a.docx", bytes_b64: "UEs=" }];
    await showHome();
    await settle();
    row("a.docx").click();
    await settle();
    expect(currentScreen()).toBe("answer-screen");
    expect(matter.attachment?.bytesB64).toBe(bytes);
    threads.list = [];
    threads.current = null;
  });
});

describe("Learn my positions", () => {
  it("opens the teaching screen with the folder's files to say the side, and pays for nothing yet", async () => {
    await connected(["NDA one.docx", "NDA two.docx"]);
    answerReads();
    el("project-learn").click();
    await vi.waitFor(() => expect(currentScreen()).toBe("playbooks-screen"));
    await settle();
    expect(el("pb-sources").querySelectorAll("select[data-side]")).toHaveLength(2);
    expect(text("pb-learn")).toBe("Learn my positions");
    expect((el("pb-learn") as HTMLButtonElement).disabled).toBe(false);
    // No run was started, so none failed.
    expect(text("pb-error")).toBe("");
    expect(host.posted.map((call) => call.cmd)).not.toContain("complete");
    showScreen("home");
  });

  it("with no file it could read stays home and says why", async () => {
    await connected(["NDA one.docx", "NDA two.docx"]);
    host.answers.read_project_file = [false, "Could not read that file."];
    el("project-learn").click();
    await settle();
    expect(currentScreen()).toBe("home");
    expect(text("home-error")).toBe("Could not read that file.");
  });
});

describe("pressed twice", () => {
  it("Connect folder opens one folder choice", async () => {
    host.held = new Set(["pick_project_folder"]);
    el("folder-connect").click();
    el("folder-connect").click();
    await settle();
    expect(host.posted.filter((call) => call.cmd === "pick_project_folder")).toHaveLength(1);
  });
});

describe("a scan of the wrong shape from the host", () => {
  const shapes: [string, unknown][] = [
    ["files that are not a list", { root: "/deals/Acme", folder_name: "Acme", files: "a.docx" }],
    ["no root", { folder_name: "Acme", files: [file("a.docx")], unsupported_count: 0, too_large_count: 0 }],
    ["a file without fields", { ...scanOf("/deals/Acme", ["a.docx"]), files: [{}, null, 7, file("a.docx")] }],
    ["counts beyond reason", { ...scanOf("/deals/Acme", ["a.docx"]), unsupported_count: 1e300, too_large_count: -4 }],
    ["a path listed twice", scanOf("/deals/Acme", ["a.docx", "a.docx"])],
  ];
  it.each(shapes)("with %s shows only what it can trust", async (_, scan) => {
    const failures: unknown[] = [];
    const caught = (event: PromiseRejectionEvent | Error) => failures.push(event);
    process.on("unhandledRejection", caught);
    host.answers.scan_project_folder = [true, scan];
    await showHome();
    await settle();
    process.off("unhandledRejection", caught);
    expect(failures).toEqual([]);
    const scope = text("project-scope");
    expect(scope).not.toMatch(/NaN|undefined|e\+|-\d/);
    const rows = el("project-card").hidden ? 0 : el("project-files").querySelectorAll("[data-project-row]").length;
    expect(rows).toBeLessThanOrEqual(1);
  });

  it("from a folder choice says the folder could not be opened, in the app's words", async () => {
    host.answers.pick_project_folder = [true, { folder_name: "Acme", files: [] }];
    el("folder-connect").click();
    await settle();
    expect(text("home-error")).toBe("Could not open that folder.");
  });
});

describe("names from disk", () => {
  it("the folder's name is shown as it is, never reworded", async () => {
    host.answers.scan_project_folder = [
      true,
      { ...scanOf("/deals/x", ["a.docx"]), folder_name: "Tap iPhone Keychain" },
    ];
    await showHome();
    await settle();
    expect(text("project-name")).toBe("Tap iPhone Keychain");
    expect(text("project-scope")).toContain('"Tap iPhone Keychain"');
  });

  it("words typed in the home box stay through a refresh", async () => {
    await connected(["a.docx"]);
    (el("ask") as HTMLTextAreaElement).value = "Draft a reply";
    el("project-refresh").click();
    await settle();
    expect((el("ask") as HTMLTextAreaElement).value).toBe("Draft a reply");
  });
});
