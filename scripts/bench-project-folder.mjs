// The measuring side of scripts/bench-project-folder: a fresh app process per
// run, signed in, with the folder picker answering from a file.
import { copyFileSync, mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { makeHome, removeHome } from "../e2e/support/app.js";
import { startSignedIn } from "../e2e/support/session.js";

const corpus = resolve(import.meta.dirname, "../../shared/corpus");
const runs = Number(process.env.KESTRIUM_BENCH_RUNS ?? 5);
const FILES = 200;

// 200 Word and PDF files of the corpus, repeated under new names once it runs out.
function fillFolder(folder) {
  const sources = ["contracts", "docx"].flatMap((part) =>
    readdirSync(join(corpus, part))
      .filter((name) => /\.(docx|pdf)$/i.test(name))
      .map((name) => join(corpus, part, name))
      // An empty file is not listed, so it would not count towards the 200.
      .filter((path) => statSync(path).size > 0),
  );
  let bytes = 0;
  for (let i = 0; i < FILES; i += 1) {
    const source = sources[i % sources.length];
    const name = `${String(i).padStart(3, "0")} ${source.split("/").at(-1)}`;
    copyFileSync(source, join(folder, name));
    bytes += statSync(source).size;
  }
  return bytes;
}

// Milliseconds from the click until the card names the folder again, and the
// rows it shows then.
async function timeConnect(browser, button) {
  const [ms, rows, error] = await browser.executeAsync((button, done) => {
    const started = performance.now();
    const name = document.getElementById("project-name");
    const error = document.getElementById("home-error");
    name.textContent = "";
    error.textContent = "";
    const watch = () => {
      if (error.textContent) done([0, 0, error.textContent]);
      else if (name.textContent && !document.getElementById("project-card").hidden)
        done([performance.now() - started, document.querySelectorAll("#project-files [data-project-row]").length, ""]);
      else requestAnimationFrame(watch);
    };
    document.getElementById(button).click();
    requestAnimationFrame(watch);
  }, button);
  if (error || rows !== FILES) throw new Error(`${button}: ${error || `${rows} rows`}`);
  return ms;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = mkdtempSync(join(tmpdir(), "kestrium-bench-project-"));
const folder = join(work, "Bench matter");
mkdirSync(folder);
const bytes = fillFolder(folder);
const pickFile = join(work, "pick.txt");
writeFileSync(pickFile, folder);
const figures = { cold: [], warm: [], refresh: [] };
try {
  for (let run = 0; run < runs; run += 1) {
    const home = makeHome();
    const journey = await startSignedIn({
      email: `bench${run}@example.com`,
      home,
      env: { KESTRIUM_TEST_PICK_FOLDER: pickFile },
    });
    try {
      const { browser } = journey.app;
      await browser.setTimeout({ script: 600000 });
      figures.cold.push(await timeConnect(browser, "folder-connect"));
      figures.warm.push(await timeConnect(browser, "project-switch"));
      figures.refresh.push(await timeConnect(browser, "project-refresh"));
    } finally {
      await journey.stop();
      removeHome(home);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`${FILES} files, ${(bytes / 1048576).toFixed(1)} MiB, ${runs} runs (a new app process each)\n`);
console.log("| step | median ms | min ms | max ms |");
console.log("|---|---|---|---|");
for (const [step, values] of Object.entries(figures)) {
  console.log(
    `| ${step} | ${median(values).toFixed(0)} | ${Math.min(...values).toFixed(0)} | ${Math.max(...values).toFixed(0)} |`,
  );
}
