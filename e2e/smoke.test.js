// The real window: the embedded page loads from the app's own origin and a
// command goes through the real WebKit bridge and back.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { invokeInPage, startApp } from "./support/app.js";

describe("desktop window", () => {
  let app;
  let staleExports;

  before(async () => {
    app = await startApp({
      prepare(env) {
        staleExports = join(env.TMPDIR, "kestrium-exports");
        mkdirSync(staleExports, { recursive: true });
        writeFileSync(join(staleExports, "old.docx"), "left by an earlier run");
      },
    });
  });

  after(async () => {
    await app?.stop();
  });

  it("shows the embedded page from the app origin", async () => {
    assert.equal(await app.browser.getUrl(), "kestrium://localhost/index.html");
    assert.equal(await app.browser.getTitle(), "Kestrium");
    // The page booted: its script ran and showed a first screen.
    await app.browser.waitUntil(
      () => app.browser.execute(() => [...document.querySelectorAll("section.screen")].some((screen) => !screen.hidden)),
      { timeout: 10000 },
    );
  });

  it("removed the exports folder left by an earlier run", () => {
    assert.equal(existsSync(staleExports), false);
  });

  it("round-trips commands through the bridge", async () => {
    assert.deepEqual(await invokeInPage(app.browser, "recognize_text", { imagesB64: [] }), { ok: true, value: [] });
    assert.deepEqual(await invokeInPage(app.browser, "recognize_text", { imagesB64: ["not base64"] }), {
      ok: false,
      value: "Could not read that image.",
    });
    assert.deepEqual(await invokeInPage(app.browser, "take_shared_file", {}), { ok: true, value: null });
    const unknown = await invokeInPage(app.browser, "no_such_command", {});
    assert.equal(unknown.ok, false);
    assert.match(unknown.value, /no_such_command/);
    const mistyped = await invokeInPage(app.browser, "recognize_text", { imagesB64: "one" });
    assert.equal(mistyped.ok, false);
    assert.match(mistyped.value, /imagesB64/);
  });

  it("serves only embedded files and stays on its own origin", async () => {
    const statuses = await app.browser.executeAsync((done) => {
      Promise.all(["/", "/assets/index.js", "/missing.js"].map((path) => fetch(path).then((r) => r.status))).then(
        done,
        (error) => done(String(error)),
      );
    });
    assert.deepEqual(statuses, [200, 200, 404]);

    await app.browser.execute(() => {
      window.location.href = "http://127.0.0.1:9/elsewhere";
    });
    await new Promise((done) => setTimeout(done, 500));
    assert.equal(await app.browser.getUrl(), "kestrium://localhost/index.html");
  });

  // The page runs in its own process, so its timers tick even while the
  // window's thread is stuck; what stops is the bridge. So the check is that
  // other commands keep being answered while a large document is read.
  it("answers other commands while a large Word document is read", async () => {
    const result = await app.browser.executeAsync((done) => {
      const { invoke } = window.__KESTRIUM__;
      const clause =
        "The Receiving Party shall hold the Confidential Information in strict confidence and shall not disclose it " +
        "to any third party without the prior written consent of the Disclosing Party, except as required by law. ";
      const paragraphs = Array.from({ length: 40000 }, (_, i) => `${i + 1}. ${clause}${clause}${clause}`);
      const whileRunning = async (cmd, args) => {
        let ticks = 0;
        let answered = 0;
        let running = true;
        const timer = setInterval(() => ticks++, 10);
        const ping = async () => {
          while (running) {
            await invoke("take_shared_file", {});
            if (running) answered++;
            await new Promise((next) => setTimeout(next, 10));
          }
        };
        const pinging = ping();
        const start = performance.now();
        try {
          const value = await invoke(cmd, args);
          return { value, ms: performance.now() - start, ticks, answered };
        } finally {
          running = false;
          clearInterval(timer);
          await pinging;
        }
      };
      (async () => {
        const built = await whileRunning("build_redline", {
          original: paragraphs,
          revised: paragraphs,
          comments: [],
          date: "2026-12-15T00:00:00Z",
        });
        const parsed = await whileRunning("parse_docx", { bytesB64: built.value });
        return {
          packageBytes: Math.floor((built.value.length * 3) / 4),
          paragraphs: parsed.value.paragraph_count,
          parse: { ms: parsed.ms, ticks: parsed.ticks, answered: parsed.answered },
          build: { ms: built.ms, answered: built.answered },
        };
      })().then(done, (error) => done({ error: String(error) }));
    });
    console.log("large document:", JSON.stringify(result));
    assert.equal(result.error, undefined);
    assert.equal(result.paragraphs, 40000);
    assert.ok(result.parse.ms > 100, "the document is large enough to take a while to read");
    assert.ok(result.parse.ticks > 0);
    assert.ok(result.parse.answered >= 3, `only ${result.parse.answered} commands answered during ${result.parse.ms} ms`);
  });
});
