// The redline and changes screens on a long contract in the real app window
// (WebKitGTK): 300 changes, each drawn in the document beside the cards.
// Times a toggle, an answer, a click on a card (its paragraph found), a click
// in the document (its card found) and a next-change step, each until the
// frame after it is painted. Prints the figures (medians, in ms).
//   xvfb-run -a -s "-screen 0 1400x1000x24" node --experimental-websocket web/bench/redline_pane_bench.mjs
//   (after scripts/build)
import { resolve } from "node:path";
import { build } from "vite";
import { startApp } from "../../e2e/support/app.js";

const output = await build({
  configFile: resolve(import.meta.dirname, "../vite.config.ts"),
  logLevel: "silent",
  build: {
    write: false,
    lib: { entry: resolve(import.meta.dirname, "redline_pane_bench_entry.ts"), name: "paneBench", formats: ["iife"] },
    minify: false,
    rollupOptions: { output: { entryFileNames: "bench.js" } },
  },
});
const code = [output].flat()[0].output[0].code;

const app = await startApp();
try {
  await app.browser.setWindowSize(1400, 950).catch(() => {});
  // The bench's copy of the screens draws into the page's own markup.
  const result = await app.browser.executeAsync(
    `const done = arguments[arguments.length - 1]; ${code};
     paneBench.run().then(done, (error) => done({ error: String(error) }));`,
  );
  if (result.error) throw new Error(result.error);
  const line = (name, figures) =>
    `${name}: ${["idle", "open", "toggle", "answer", "cardClick", "paneClick", "next"]
      .filter((what) => figures[what])
      .map((what) => `${what} ${figures[what].script.toFixed(1)} / ${figures[what].painted.toFixed(1)} ms`)
      .join(", ")}`;
  console.log(
    `${result.changes} changes in a ${result.paragraphs}-paragraph document, script / until the next frame is painted (medians):`,
  );
  console.log(line("redline screen", result.redline));
  console.log(line("changes screen", result.changesScreen));
  console.log(`in sight after next, settled: ${result.sights.join("; ")}`);
  console.log(
    `window width ${await app.browser.execute(() => window.innerWidth)} px (the document beside the cards from 900 px)`,
  );
} finally {
  await app.stop();
}
