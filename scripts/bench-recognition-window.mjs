// Pages read through the real window: each PNG page sent to recognize_text
// from inside the page, one after another, ROUNDS times over, and the app
// process's own CPU time (user + system, from /proc) and resident memory
// after each page. Prints one line per page and a summary; not a test, no
// goal is asserted. Run by scripts/bench-recognition --window.
//
//   node --experimental-websocket scripts/bench-recognition-window.mjs ROUNDS PAGE.png...
import { readFileSync, readdirSync, readlinkSync } from "node:fs";
import { invokeInPage, startApp } from "../e2e/support/app.js";

const [rounds, ...pages] = process.argv.slice(2);
const ticks = 100; // USER_HZ on Linux

// The app's own process: the automation build whose HOME is this run's.
function appPid(home) {
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readlinkSync(`/proc/${entry}/exe`).endsWith("/kestrium-automation")) continue;
      const environ = readFileSync(`/proc/${entry}/environ`, "latin1").split("\0");
      if (environ.includes(`HOME=${home}`)) return Number(entry);
    } catch {
      // gone, or not ours to read
    }
  }
  throw new Error("the app's process was not found");
}

function cpuSeconds(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "latin1").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticks;
}

function residentMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, "latin1")
    .split("\n")
    .find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]) / 1024;
}

const app = await startApp();
try {
  const pid = appPid(app.env.HOME);
  const images = pages.map((page) => readFileSync(page).toString("base64"));
  const perPage = [];
  let request = 0;
  for (let round = 1; round <= Number(rounds); round += 1) {
    for (const [index, image] of images.entries()) {
      const cpu = cpuSeconds(pid);
      const start = performance.now();
      const read = await invokeInPage(app.browser, "recognize_text", {
        imagesB64: [image],
        requestId: `bench-${++request}`,
      });
      if (!read.ok) throw new Error(`page ${index + 1}: ${read.value}`);
      const seconds = { cpu: cpuSeconds(pid) - cpu, wall: (performance.now() - start) / 1000 };
      perPage.push(seconds);
      console.log(
        `round ${round} page ${index + 1}: ${seconds.cpu.toFixed(2)} s CPU, ${seconds.wall.toFixed(2)} s wall, ` +
          `${residentMiB(pid).toFixed(0)} MiB resident`,
      );
    }
  }
  const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(
    `median a page: ${median(perPage.map((p) => p.cpu)).toFixed(2)} s CPU, ` +
      `${median(perPage.map((p) => p.wall)).toFixed(2)} s wall; ` +
      `first page ${perPage[0].cpu.toFixed(2)} s CPU, last ${perPage.at(-1).cpu.toFixed(2)} s CPU`,
  );
} finally {
  await app.stop();
}
