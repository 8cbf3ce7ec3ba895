// Reading text PDFs of 30 and 300 pages into paragraphs in the real app
// window: pages per second, and the web process's peak memory, which should
// not grow with the page count. Prints the figures.
//   xvfb-run -a node web/bench/pdf_read_bench.mjs   (after scripts/build)
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { startApp } from "../../e2e/support/app.js";
import { textPdfPages } from "../../e2e/support/pdf.js";

const line = "The Supplier shall deliver the Goods in accordance with the agreed plans and Schedule.";
const pdfOf = (pages) =>
  textPdfPages(
    Array.from({ length: pages }, (_, p) =>
      Array.from({ length: 36 }, (_, n) => (n % 6 === 5 ? "" : `${p + 1}.${n} ${line}`)),
    ),
  );

// The largest peak resident size among the web processes, in MiB.
function webProcessMemory(field = "VmHWM") {
  const pids = execFileSync("pgrep", ["-f", "WebKitWebProcess"], { encoding: "utf8" }).trim().split("\n");
  let peak = 0;
  for (const pid of pids) {
    try {
      const status = readFileSync(`/proc/${pid}/status`, "utf8");
      peak = Math.max(peak, Number(status.match(new RegExp(`${field}:\\s+(\\d+)`))?.[1] ?? 0));
    } catch {
      // gone
    }
  }
  return peak / 1024;
}

for (const pages of (process.env.PAGES ?? "30,300").split(",").map(Number)) {
  const app = await startApp();
  try {
    await app.browser.waitUntil(() => app.browser.execute(() => !!document.getElementById("drop-card")));
    const before = webProcessMemory();
    const b64 = pdfOf(pages).toString("base64");
    const millis = await app.browser.executeAsync((b64, done) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], "bench.pdf"));
      const started = performance.now();
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      const poll = () =>
        document.getElementById("att-name").textContent === "bench.pdf"
          ? done(performance.now() - started)
          : setTimeout(poll, 5);
      poll();
    }, b64);
    const after = webProcessMemory();
    await new Promise((done) => setTimeout(done, 3000));
    const settled = webProcessMemory("VmRSS");
    console.log(
      `${pages} pages: ${(millis / 1000).toFixed(2)} s, ${((pages * 1000) / millis).toFixed(0)} pages/s; ` +
        `web process peak ${after.toFixed(0)} MiB (${before.toFixed(0)} MiB before reading, ${settled.toFixed(0)} MiB resident 3 s after)`,
    );
  } finally {
    await app.stop();
  }
}
