// The real window: the embedded page loads from the app's own origin and a
// command goes through the real WebKit bridge and back.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { invokeInPage, startApp } from "./support/app.js";

describe("desktop window", () => {
  let app;
  let staleExports;
  let opened;

  before(async () => {
    app = await startApp({
      prepare(env) {
        staleExports = join(env.TMPDIR, "kestrium-exports");
        mkdirSync(staleExports, { recursive: true });
        writeFileSync(join(staleExports, "old.docx"), "left by an earlier run");
        env.KESTRIUM_TEST_SAVE_FOLDER = join(env.HOME, "saved");
        mkdirSync(env.KESTRIUM_TEST_SAVE_FOLDER);
        opened = join(env.KESTRIUM_TEST_SAVE_FOLDER, "opened.log");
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
      () =>
        app.browser.execute(() => [...document.querySelectorAll("section.screen")].some((screen) => !screen.hidden)),
      { timeout: 10000 },
    );
  });

  it("removed the exports folder left by an earlier run", () => {
    assert.equal(existsSync(staleExports), false);
  });

  it("round-trips commands through the bridge", async () => {
    assert.deepEqual(await invokeInPage(app.browser, "recognize_text", { imagesB64: [], requestId: "r1" }), {
      ok: true,
      value: [],
    });
    assert.deepEqual(
      await invokeInPage(app.browser, "recognize_text", { imagesB64: ["not base64"], requestId: "r2" }),
      {
        ok: false,
        value: "Could not read that image.",
      },
    );
    assert.deepEqual(await invokeInPage(app.browser, "take_shared_file", {}), { ok: true, value: null });
    const unknown = await invokeInPage(app.browser, "no_such_command", {});
    assert.equal(unknown.ok, false);
    assert.match(unknown.value, /no_such_command/);
    const mistyped = await invokeInPage(app.browser, "recognize_text", { imagesB64: "one", requestId: "r3" });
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

    // Nothing but the start page loads in the window: no other address, not
    // even one of the app's own, and no link, not even to the page itself
    // (that would reload the app and drop what is open). A web address the
    // user clicks goes to the browser.
    const { browser } = app;
    await browser.execute(() => {
      window.stayed = true;
      window.location.href = "https://example.com/elsewhere";
    });
    await browser.execute(() => {
      window.location.href = "kestrium://localhost/missing.html";
    });
    await browser.execute(() => {
      for (const [index, address] of [
        "Schedule%20A.html",
        "./index.html",
        "/",
        "https://example.com/clicked",
      ].entries()) {
        const link = Object.assign(document.createElement("a"), {
          id: `nav-${index}`,
          href: address,
          textContent: address,
        });
        link.style.cssText = `position:fixed;left:8px;top:${8 + 30 * index}px;z-index:2147483647;background:#fff`;
        document.body.append(link);
      }
    });
    for (const index of [0, 1, 2, 3]) await (await browser.$(`#nav-${index}`)).click();
    // Decisions are made in order: once the last click reached the browser,
    // the earlier ones were decided too.
    await browser.waitUntil(
      () => existsSync(opened) && readFileSync(opened, "utf8").includes("open_url https://example.com/clicked"),
      {
        timeoutMsg: "the clicked web address did not go to the browser",
      },
    );
    assert.equal(readFileSync(opened, "utf8"), "open_url https://example.com/clicked\n");
    assert.equal(await browser.getUrl(), "kestrium://localhost/index.html");
    assert.equal(await browser.execute(() => window.stayed), true, "the page was replaced");
    await browser.execute(() => document.querySelectorAll("[id^=nav-]").forEach((link) => link.remove()));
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
    assert.ok(
      result.parse.answered >= 3,
      `only ${result.parse.answered} commands answered during ${result.parse.ms} ms`,
    );
  });
});
