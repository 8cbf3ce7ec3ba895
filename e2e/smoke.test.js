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
});
