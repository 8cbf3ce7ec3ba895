// Sectioning and parsing cost in the web view's own engine (WebKit's
// JavaScriptCore), measured in the real app window. Prints the figures.
//   xvfb-run -a node web/bench/review_bench.mjs   (after scripts/build)
import { resolve } from "node:path";
import { build } from "vite";
import { startApp } from "../../e2e/support/app.js";

const output = await build({
  configFile: false,
  logLevel: "silent",
  build: {
    write: false,
    lib: { entry: resolve(import.meta.dirname, "review_bench_entry.ts"), name: "reviewBench", formats: ["iife"] },
    minify: false,
  },
});
const code = output[0].output[0].code;

const app = await startApp();
try {
  const result = await app.browser.execute(`${code}; return reviewBench.run();`);
  console.log(`${result.characters.toLocaleString("en-US")} characters in ${result.sections} sections`);
  console.log(
    `sectioning: ${result.sectioningMs.toFixed(1)} ms, parsing a 4,000-issue review: ${result.parsingMs.toFixed(1)} ms (median of 7, in the web view)`,
  );
  console.log(`together: ${(result.sectioningMs + result.parsingMs).toFixed(1)} ms; goal: under 200 ms`);
} finally {
  await app.stop();
}
