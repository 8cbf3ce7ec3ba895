// The redline screen's display diffs in the web view's own engine (WebKit's
// JavaScriptCore), measured in the real app window. Every click on the
// screen redraws every change, so after the first drawing the whole list must
// draw within a frame. Prints the figures.
//   xvfb-run -a node web/bench/redline_bench.mjs   (after scripts/build)
import { resolve } from "node:path";
import { build } from "vite";
import { startApp } from "../../e2e/support/app.js";

const output = await build({
  configFile: false,
  logLevel: "silent",
  build: {
    write: false,
    lib: { entry: resolve(import.meta.dirname, "redline_bench_entry.ts"), name: "redlineBench", formats: ["iife"] },
    minify: false,
  },
});
const code = output[0].output[0].code;

const app = await startApp();
try {
  const result = await app.browser.execute(`${code}; return redlineBench.run();`);
  console.log(
    `largest diff (${result.largestCells.toLocaleString("en-US")} token pairs): ${result.largestMs.toFixed(1)} ms`,
  );
  console.log(
    `all ${result.screenChanges} changes of a long redline: ${result.firstMs.toFixed(1)} ms when the screen opens, ` +
      `${result.againMs.toFixed(1)} ms on each click after (medians of 7, in the web view); goal after a click: under 16 ms`,
  );
} finally {
  await app.stop();
}
