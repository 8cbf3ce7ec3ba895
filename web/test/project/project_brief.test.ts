// The project card's rules: path hashes, classifying names, the brief built
// from a scan and the last visit, and marking a file worked on.
import { describe, expect, it } from "vitest";
import type { Attachment } from "../../src/document/attachment";
import type { Thread } from "../../src/matters/threads";
import type { ProjectFile, ProjectScan } from "../../src/platform/commands";
import type { Playbook } from "../../src/playbooks/core/playbook_store";
import { buildBrief, classifyName, scopeText, type ProjectBrief } from "../../src/project/core/brief";
import { contentHash, pathHash } from "../../src/project/core/path_hash";
import { parseSnapshot, withWorkedOn, type ProjectSnapshot } from "../../src/project/core/snapshot";
import { threadOf, turnOf } from "../threads";

const ROOT = "/home/ann/Deals/Acme";

function file(name: string, hash = `h-${name}`): ProjectFile {
  return {
    rel_path: name,
    name,
    ext: name.endsWith(".pdf") ? "pdf" : "docx",
    size_bytes: 100,
    modified_ms: 0,
    content_hash: hash,
    status: "readable",
  };
}

function scanOf(files: ProjectFile[], extra: Partial<ProjectScan> = {}): ProjectScan {
  return { root: ROOT, folder_name: "Acme", files, unsupported_count: 0, too_large_count: 0, ...extra };
}

function fromFolder(name: string, hash: string): Attachment {
  return {
    name,
    kind: "docx",
    paragraphs: [],
    pages: null,
    chars: 0,
    projectRoot: ROOT,
    projectRelPath: name,
    projectHash: hash,
  };
}

const reviewed = (name: string, hash: string, ticks: boolean[]): Thread =>
  threadOf({
    id: 7,
    attachment: fromFolder(name, hash),
    turns: [
      turnOf({
        kind: "review",
        review: {
          issues: ticks.map((checked, i) => ({ severity: "high", title: `i${i}`, detail: "", paras: [], checked })),
        } as never,
      }),
    ],
  });

const redlined = (name: string, hash: string): Thread =>
  threadOf({ id: 8, attachment: fromFolder(name, hash), turns: [turnOf({ kind: "redline" })] });

// The snapshot a previous visit left for these files, with what was done.
function visited(files: ProjectFile[], worked: Record<string, ["review" | "redline", string]> = {}): ProjectSnapshot {
  return {
    rootHash: pathHash(ROOT),
    updatedAt: 1,
    files: Object.fromEntries(
      files.map((f) => {
        const [action, hash] = worked[f.name] ?? [null, ""];
        return [
          pathHash(f.rel_path),
          {
            pathHash: pathHash(f.rel_path),
            lastSeenHash: f.content_hash,
            workedHash: hash,
            lastAction: action,
            lastWorkedAt: null,
            docTypeId: null,
          },
        ];
      }),
    ),
  };
}

const ndaPlaybook: Playbook = {
  id: "p",
  name: "My NDA positions",
  positions: "",
  learnedFrom: 2,
  updated: "",
  docType: "nda",
};

interface Case {
  name: string;
  scan: ProjectScan;
  snapshot?: ProjectSnapshot | null;
  threads?: Thread[];
  playbooks?: Playbook[];
  expect: (brief: ProjectBrief) => unknown;
  want: unknown;
}

const lease = file("Lease.docx", "L1");
const nine = ["a", "b", "c", "d", "e", "f", "g", "h", "i"].map((n) => file(`${n} Memo.docx`));

const cases: Case[] = [
  {
    name: "a review with 2 ticked issues, unchanged on disk, is ready to redline",
    scan: scanOf([lease]),
    snapshot: visited([lease]),
    threads: [reviewed("Lease.docx", "L1", [true, true, false])],
    expect: (b) => b.attention.map((i) => [i.badge, i.reason, i.threadId]),
    want: [["ready_redline", "Reviewed — 2 checked issues ready to redline", 7]],
  },
  {
    name: "one ticked issue reads in the singular",
    scan: scanOf([lease]),
    threads: [reviewed("Lease.docx", "L1", [true, false])],
    expect: (b) => b.attention.map((i) => i.reason),
    want: ["Reviewed — 1 checked issue ready to redline"],
  },
  {
    name: "a review with no ticks is worked on",
    scan: scanOf([lease]),
    threads: [reviewed("Lease.docx", "L1", [false])],
    expect: (b) => b.workedOn.map((i) => [i.badge, i.reason]),
    want: [["done", "Reviewed · up to date"]],
  },
  {
    name: "a file redlined and then edited on disk needs attention",
    scan: scanOf([file("Lease.docx", "L2")]),
    snapshot: visited([lease], { "Lease.docx": ["redline", "L1"] }),
    threads: [redlined("Lease.docx", "L1")],
    expect: (b) => b.attention.map((i) => [i.badge, i.reason, i.threadId]),
    want: [["modified", "Updated on disk since it was redlined — check new edits", 8]],
  },
  {
    name: "a redline outranks an earlier review of the same content",
    scan: scanOf([lease]),
    snapshot: visited([lease], { "Lease.docx": ["review", "L1"] }),
    threads: [redlined("Lease.docx", "L1")],
    expect: (b) => b.workedOn.map((i) => i.reason),
    want: ["Redlined · up to date"],
  },
  {
    name: "the thread is found by content and name when the folder moved",
    scan: scanOf([lease]),
    threads: [redlined(" lease.DOCX ", "L1")].map((t) => ({
      ...t,
      attachment: { ...t.attachment!, projectRoot: "/elsewhere", projectRelPath: "x" },
    })),
    expect: (b) => b.workedOn.map((i) => i.threadId),
    want: [8],
  },
  {
    name: "on the first visit no file is new",
    scan: scanOf([lease, file("NDA.docx")]),
    snapshot: null,
    expect: (b) => [b.attention.length, b.untouched.map((i) => i.badge)],
    want: [0, ["untouched", "untouched"]],
  },
  {
    name: "a snapshot of another folder counts as a first visit",
    scan: scanOf([lease]),
    snapshot: { ...visited([file("Other.docx")]), rootHash: pathHash("/other") },
    expect: (b) => b.untouched.map((i) => i.badge),
    want: ["untouched"],
  },
  {
    name: "on the next visit a file added meanwhile is new",
    scan: scanOf([lease, file("Lease Amendment Notice.docx")]),
    snapshot: visited([lease]),
    expect: (b) => [b.attention.map((i) => [i.name, i.badge, i.reason]), b.untouched.map((i) => i.name)],
    want: [[["Lease Amendment Notice.docx", "new", "lease · added since your last visit"]], ["Lease.docx"]],
  },
  {
    name: "two NDAs and no NDA playbook offer the tip",
    scan: scanOf([file("Acme NDA.docx"), file("Beta_Non-Disclosure.docx"), lease]),
    expect: (b) => b.proactivePlaybookTip,
    want: { docTypeId: "nda", label: "NDA", count: 2, relPaths: ["Acme NDA.docx", "Beta_Non-Disclosure.docx"] },
  },
  {
    name: "one NDA offers no tip",
    scan: scanOf([file("Acme NDA.docx"), lease]),
    expect: (b) => b.proactivePlaybookTip,
    want: null,
  },
  {
    name: "an NDA playbook covers the NDAs",
    scan: scanOf([file("Acme NDA.docx"), file("Beta NDA.docx")]),
    playbooks: [ndaPlaybook],
    expect: (b) => b.proactivePlaybookTip,
    want: null,
  },
  {
    name: "the largest uncovered group gives the tip, with its first 3 paths",
    scan: scanOf([
      file("A NDA.docx"),
      file("B NDA.docx"),
      file("1 Lease.docx"),
      file("2 Lease.docx"),
      file("3 Lease.docx"),
      file("4 Lease.docx"),
    ]),
    expect: (b) => b.proactivePlaybookTip,
    want: { docTypeId: "lease", label: "lease", count: 4, relPaths: ["1 Lease.docx", "2 Lease.docx", "3 Lease.docx"] },
  },
  {
    name: "an exhibit sorts after the main agreements among the untouched files",
    scan: scanOf([file("Exhibit A.docx"), file("Supply Agreement.docx"), file("Acme NDA.docx")]),
    expect: (b) => b.untouched.map((i) => i.name),
    want: ["Acme NDA.docx", "Supply Agreement.docx", "Exhibit A.docx"],
  },
  {
    name: "the suggested file is the first needing attention, else the first untouched",
    scan: scanOf([file("B.docx"), file("A.docx")]),
    expect: (b) => b.suggestedNext?.name,
    want: "A.docx",
  },
  {
    name: "too large and unsupported entries are counted with the host's counts",
    scan: scanOf(
      [lease, { ...file("Big.pdf"), status: "too_large" as never }, { ...file("x.docx"), status: "odd" as never }],
      {
        too_large_count: 2,
        unsupported_count: 1,
      },
    ),
    expect: (b) => b.access,
    want: {
      readableCount: 1,
      tooLargeCount: 3,
      unsupportedCount: 2,
      scopeText:
        'Access limited to "Acme" (top folder and direct subfolders) — 1 readable Word/PDF file (2 non-Word/PDF files ignored, 3 over 25 MB skipped). Scanned locally on this computer; nothing is sent until you open a file and start a task.',
    },
  },
  {
    name: "nine files keep their order attention, untouched, worked on",
    scan: scanOf(nine),
    snapshot: visited(nine.slice(1)),
    threads: [redlined("b Memo.docx", "h-b Memo.docx")],
    expect: (b) => [b.attention.map((i) => i.name), b.untouched.length, b.workedOn.map((i) => i.name)],
    want: [["a Memo.docx"], 7, ["b Memo.docx"]],
  },
];

describe("the brief", () => {
  it.each(cases)("$name", (c) => {
    const { brief } = buildBrief({
      scan: c.scan,
      snapshot: c.snapshot ?? null,
      threads: c.threads ?? [],
      playbooks: c.playbooks ?? [],
      now: 5,
    });
    expect(c.expect(brief)).toEqual(c.want);
  });

  it("keeps exactly the scanned files in the next snapshot, worked-on ones with their action", () => {
    const gone = file("Gone.docx");
    const { snapshot } = buildBrief({
      scan: scanOf([lease]),
      snapshot: visited([lease, gone]),
      threads: [redlined("Lease.docx", "L1")],
      playbooks: [],
      now: 5,
    });
    expect(snapshot).toEqual({
      rootHash: pathHash(ROOT),
      updatedAt: 5,
      files: {
        [pathHash("Lease.docx")]: {
          pathHash: pathHash("Lease.docx"),
          lastSeenHash: "L1",
          workedHash: "L1",
          lastAction: "redline",
          lastWorkedAt: 0,
          docTypeId: "lease",
        },
      },
    });
  });
});

describe("path hashes", () => {
  it.each([
    ["", "cbf29ce484222325"],
    ["a", "af63dc4c8601ec8c"],
    ["Contracts/NDA.docx", "ac455cfa33ceb996"],
    ["contracts\\nda.docx", "ac455cfa33ceb996"],
    ["  C:\\Deals\\Acme  ", "0493bac1efcaceab"],
    ["Verträge/Vertrag.docx", "b9764827da1fe13c"],
    // Only the low 8 bits of a unit count: U+0101 hashes as U+0001 would.
    ["Ā", "af63bc4c8601b62c"],
  ])("%j → %s", (path, want) => {
    expect(pathHash(path)).toBe(want);
  });

  // The host's scan hashes a file's bytes the same way (64-bit FNV-1a over
  // each byte); "foobar" is the algorithm's published value.
  it.each([
    ["foobar", [0x66, 0x6f, 0x6f, 0x62, 0x61, 0x72], "85944171f73967e8"],
    ["bytes above 0x7f", [0xff, 0xfe, 0x80], "f994151be4779090"],
  ])("a file's bytes: %s", (_, bytes, want) => {
    expect(contentHash(Uint8Array.from(bytes))).toBe(want);
  });
});

describe("classifying a name", () => {
  it.each([
    ["Acme_NDA-v2.docx", { docTypeId: "nda", label: "NDA", isSupportingDoc: false }],
    ["Exhibit_B.pdf", { docTypeId: null, label: "Exhibit / schedule", isSupportingDoc: true }],
    ["Schedule 1 to Lease.docx", { docTypeId: "lease", label: "lease", isSupportingDoc: true }],
    ["Demand-letter.docx", { docTypeId: null, label: "Letter / notice", isSupportingDoc: false }],
    ["Motion to Dismiss.pdf", { docTypeId: null, label: "Filing / pleading", isSupportingDoc: false }],
    ["Exhibitions.docx", { docTypeId: null, label: "Document", isSupportingDoc: false }],
  ])("%s", (name, want) => {
    expect(classifyName(name)).toEqual(want);
  });
});

describe("the scope text", () => {
  it.each([
    [1, 0, 0, 'Access limited to "F" (top folder and direct subfolders) — 1 readable Word/PDF file. Scanned'],
    [3, 1, 0, "— 3 readable Word/PDF files (1 non-Word/PDF file ignored). Scanned"],
    [0, 0, 2, "— 0 readable Word/PDF files (2 over 25 MB skipped). Scanned"],
  ])("%i readable, %i ignored, %i too large", (readable, unsupported, tooLarge, part) => {
    expect(scopeText("F", readable, unsupported, tooLarge)).toContain(part);
  });
});

describe("marking a file worked on", () => {
  const base = visited([lease], { "Lease.docx": ["review", "L1"] });
  const mark = (contentHash: string, action: "ask" | "redline", rootHash = pathHash(ROOT)) =>
    withWorkedOn(base, { rootHash, pathHash: pathHash("Lease.docx"), contentHash, action, docTypeId: null }, 9)?.files[
      pathHash("Lease.docx")
    ];

  it.each([
    ["a weaker action on the same content keeps the stronger", "L1", "ask", "review"],
    ["a stronger action on the same content wins", "L1", "redline", "redline"],
    ["new content takes the new action", "L2", "ask", "ask"],
  ] as const)("%s", (_, hash, action, want) => {
    expect(mark(hash, action)).toMatchObject({
      lastAction: want,
      workedHash: hash,
      lastSeenHash: hash,
      lastWorkedAt: 9,
    });
  });

  it("does nothing without a snapshot or for another folder's file", () => {
    expect(
      withWorkedOn(null, { rootHash: "r", pathHash: "p", contentHash: "c", action: "ask", docTypeId: null }, 1),
    ).toBeNull();
    expect(mark("L1", "redline", pathHash("/other"))).toBeUndefined();
  });

  it.each([
    ["not JSON", "{", null],
    ["no root hash", JSON.stringify({ files: {} }), null],
    ["files not a map", JSON.stringify({ rootHash: "r", files: [] }), null],
  ])("a stored value with %s counts as none", (_, raw, want) => {
    expect(parseSnapshot(raw)).toEqual(want);
  });
});
