// The measuring side of scripts/bench-window-memory. Rounds interleave a
// bare window and the app so that the machine's state weighs on both alike;
// each starts afresh. The app runs the review journey's work (signed in, the
// long contract dropped, a structured review in parts through the proxy),
// sampled every 200 ms from the click until the review has settled; the
// figure "after a review" is taken once it has stood idle for SETTLE_MS.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { dropFiles, textOf, waitForScreen } from "../e2e/support/screens.js";
import { startSignedIn } from "../e2e/support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");
const rounds = Number(process.env.KESTRIUM_BENCH_RUNS ?? 3);
const settleMs = Number(process.env.SETTLE_MS ?? 5000);
const bareWindow = process.env.KESTRIUM_BARE_WINDOW;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Every process: pid, parent, name, and its executable.
function processes() {
  const list = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      let exe = "";
      try {
        exe = readlinkSync(`/proc/${entry}/exe`);
      } catch {}
      list.push({ pid: Number(entry), parent, name, exe });
    } catch {}
  }
  return list;
}

// A process and everything under it.
function tree(root) {
  const all = processes();
  const found = all.filter((p) => p.pid === root);
  for (let i = 0; i < found.length; i++) {
    for (const child of all) if (child.parent === found[i].pid) found.push(child);
  }
  return found;
}

// KiB of resident and proportional memory, from smaps_rollup.
function memoryOf(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
    return { rss: field("Rss"), pss: field("Pss") };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

// Where a process's resident memory lies: its mappings grouped by what they
// map (anonymous memory, the heap, each kind of file or shared memory), KiB.
function mappingsOf(pid) {
  const groups = {};
  let name = "";
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const header = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
      if (header) {
        const path = header[1];
        name = !path
          ? "anonymous"
          : path.startsWith("/memfd:") || path.startsWith("memfd:")
            ? "memfd " + path.replace(/^\/?memfd:/, "").replace(/ \(deleted\)$/, "")
            : path.startsWith("/dev/")
              ? path
              : path.startsWith("[")
                ? path
                : /\.so/.test(path)
                  ? "libraries"
                  : "files";
        continue;
      }
      const rss = line.match(/^Rss:\s+(\d+) kB/);
      if (rss) groups[name] = (groups[name] ?? 0) + Number(rss[1]);
    }
  } catch {}
  return groups;
}

function kindOf(p) {
  if (/WebKitWebProces|WebKitWebProcess/.test(p.name + p.exe)) return "web";
  if (/WebKitNetworkPr|WebKitNetworkProcess/.test(p.name + p.exe)) return "network";
  if (/WebKitGPUProces/.test(p.name + p.exe)) return "gpu";
  return null;
}

// The memory of a window's processes: the UI process and WebKit's helpers
// under it (bubblewrap and D-Bus proxies in between are left out: they are
// the same for both windows and a few MiB).
function windowMemory(root) {
  const parts = { ui: { rss: 0, pss: 0 }, web: { rss: 0, pss: 0 }, network: { rss: 0, pss: 0 } };
  let webProcesses = 0;
  let webMappings = {};
  for (const p of tree(root)) {
    const kind = p.pid === root ? "ui" : kindOf(p);
    if (!kind) continue;
    const m = memoryOf(p.pid);
    const into = parts[kind] ?? (parts[kind] = { rss: 0, pss: 0 });
    into.rss += m.rss;
    into.pss += m.pss;
    if (kind === "web") {
      webProcesses++;
      if (process.env.BREAKDOWN) webMappings = mappingsOf(p.pid);
    }
  }
  const total = Object.values(parts).reduce((t, m) => ({ rss: t.rss + m.rss, pss: t.pss + m.pss }), {
    rss: 0,
    pss: 0,
  });
  return { ...parts, total, webProcesses, webMappings };
}

const page = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>One page</title></head>
<body style="font-family: sans-serif; margin: 40px"><h1>One page</h1>
<p>A bare WebKitGTK window showing one page, the floor the app's window is measured against.</p></body></html>`;

async function bareRound() {
  const folder = mkdtempSync(join(tmpdir(), "kestrium-bare-"));
  const html = join(folder, "page.html");
  writeFileSync(html, page);
  const child = spawn(bareWindow, [join(folder, "data"), join(folder, "cache"), html], {
    env: { ...process.env, HOME: folder, XDG_CACHE_HOME: join(folder, "cache"), GSETTINGS_BACKEND: "memory" },
    stdio: ["ignore", "pipe", "ignore"],
  });
  try {
    await new Promise((done, fail) => {
      child.stdout.on("data", (data) => data.toString().includes("loaded") && done());
      child.once("exit", () => fail(new Error("the bare window exited")));
    });
    await sleep(settleMs);
    return windowMemory(child.pid);
  } finally {
    child.kill("SIGKILL");
    await new Promise((done) => (child.exitCode !== null ? done() : child.once("exit", done)));
    rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const mergedReview = [
  "## Must fix",
  "- **Uncapped liability:** nothing limits the supplier's exposure [p3].",
  "## Should negotiate",
  "- **Payment terms** — sixty days is long [p5].",
  "## Worth noting",
  "- **Notices** may be sent by email [p7].",
  "## Questions for your client",
  "1) Is a three-year term acceptable?",
].join("\n");

// The app's UI process: the one running the app's binary in this journey's home.
function appProcess(home) {
  for (const p of processes()) {
    if (!/kestrium/.test(p.exe)) continue;
    try {
      const environment = readFileSync(`/proc/${p.pid}/environ`, "utf8").split("\0");
      if (environment.includes(`HOME=${home}`)) return p.pid;
    } catch {}
  }
  throw new Error("the app's process was not found");
}

async function appRound(binary) {
  const journey = await startSignedIn({
    binary,
    env: JSON.parse(process.env.KESTRIUM_BENCH_APP_ENV ?? "{}"),
    email: "memory@example.com",
    answers: [
      { when: "Merge them into one organized review", text: mergedReview },
      { when: "Section", text: "No issues in this section.", chunk_chars: 40, delay_ms: 20 },
    ],
  });
  try {
    const { browser } = journey.app;
    const pid = appProcess(journey.app.env.HOME);
    const before = windowMemory(pid);
    const bytes = readFileSync(join(corpus, "contracts/08_msa_long_enterprise.docx"));
    await dropFiles(browser, [{ name: "08_msa_long_enterprise.docx", b64: bytes.toString("base64") }]);
    await browser.waitUntil(async () => (await textOf(browser, "att-name")) === "08_msa_long_enterprise.docx");
    let peak = before;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        const now = windowMemory(pid);
        if (now.total.rss > peak.total.rss) peak = now;
        await sleep(200);
      }
    })();
    await browser.execute(() => document.getElementById("act-review").click());
    await waitForScreen(browser, "answer-screen");
    await browser.waitUntil(() => browser.execute(() => !document.getElementById("after").hidden), {
      timeout: 120000,
    });
    await sleep(settleMs);
    sampling = false;
    await sampler;
    const after = windowMemory(pid);
    if (after.total.rss > peak.total.rss) peak = after;
    return { before, after, peak };
  } finally {
    await journey.stop();
  }
}

const mib = (kib) => (kib / 1024).toFixed(0);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

// KESTRIUM_APP_BEFORE: another build of the app (the one before a change),
// measured in the same rounds, between the bare window and this build.
const builds = [
  ...(process.env.KESTRIUM_APP_BEFORE ? [{ name: "before", binary: process.env.KESTRIUM_APP_BEFORE }] : []),
  { name: "app", binary: process.env.KESTRIUM_APP },
];
const bare = [];
const apps = builds.map(() => []);
console.log(`${rounds} rounds, interleaved; load average at start ${load()}`);
for (let round = 0; round < rounds; round++) {
  const b = await bareRound();
  bare.push(b);
  let text = `round ${round + 1}: bare ${mib(b.total.rss)} MiB RSS / ${mib(b.total.pss)} MiB PSS`;
  for (const [i, build] of builds.entries()) {
    const a = await appRound(build.binary);
    apps[i].push(a);
    text +=
      `; ${build.name} signed in ${mib(a.before.total.rss)} / ${mib(a.before.total.pss)}, ` +
      `after the review ${mib(a.after.total.rss)} / ${mib(a.after.total.pss)}, peak ${mib(a.peak.total.rss)} / ${mib(a.peak.total.pss)} ` +
      `(${a.after.webProcesses} web process(es))`;
  }
  console.log(`${text}; load ${load()}`);
}

const column = (rows, pick) => median(rows.map(pick));
for (const [i, build] of builds.entries()) {
  const app = apps[i];
  const line = (label, pick) => {
    const b = column(bare, (r) => pick(r));
    const s = column(app, (r) => pick(r.before));
    const a = column(app, (r) => pick(r.after));
    const p = column(app, (r) => pick(r.peak));
    return `| ${label} | ${mib(b)} | ${mib(s)} | ${mib(a)} | ${mib(p)} | ${(a / b).toFixed(2)} | ${(p / b).toFixed(2)} |`;
  };
  console.log(
    `\n${build.name} (${build.binary ?? "build/native/kestrium-automation"}), medians of ${rounds} rounds (MiB):`,
  );
  console.log("| process | bare window | signed in | after the review | peak | after / bare | peak / bare |");
  console.log("|---|---:|---:|---:|---:|---:|---:|");
  for (const kind of ["ui", "web", "network"]) {
    console.log(line(`${kind} RSS`, (m) => m[kind]?.rss ?? 0));
    console.log(line(`${kind} PSS`, (m) => m[kind]?.pss ?? 0));
  }
  console.log(line("**total RSS**", (m) => m.total.rss));
  console.log(line("**total PSS**", (m) => m.total.pss));
}
if (process.env.BREAKDOWN) {
  // The web process's resident memory by mapping, last round, MiB.
  const b = bare.at(-1).webMappings;
  const a = apps.at(-1).at(-1).after.webMappings;
  const names = [...new Set([...Object.keys(b), ...Object.keys(a)])].sort((x, y) => (a[y] ?? 0) - (a[x] ?? 0));
  console.log("\nweb process RSS by mapping, last round (MiB):");
  console.log(`| mapping | bare window | ${builds.at(-1).name} after the review |`);
  console.log("|---|---:|---:|");
  for (const name of names.slice(0, 15)) console.log(`| ${name} | ${mib(b[name] ?? 0)} | ${mib(a[name] ?? 0)} |`);
}
