// Starts the real app under WebKitWebDriver and hands back a webdriverio
// session on its window. Needs a display (the test command wraps the run in
// xvfb-run) and the automation build of the app.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { remote } from "webdriverio";
import { freePort, startListening } from "./processes.js";

const root = resolve(import.meta.dirname, "../..");
export const appBinary = process.env.KESTRIUM_APP ?? join(root, "build/native/kestrium-automation");

// Each journey file's account service listens on a port of its own, and the
// app is pointed at it through its installation setting, so journeys of
// different checkouts can run side by side on one machine.
export const accountServicePort = await freePort();
export const accountServiceUrl = `http://127.0.0.1:${accountServicePort}`;
process.env.KESTRIUM_ACCOUNT_SERVICE_URL = accountServiceUrl;

// Each app gets a home of its own, so storage, the data folder and the
// temporary folder start empty. prepare(home) may lay files there first. A
// given home (from makeHome) is kept after stop, for a restart.
export function makeHome() {
  return mkdtempSync(join(tmpdir(), "kestrium-e2e-"));
}

// `args` are the app's command line (a file to open); `binary` another build
// of the app than the tests' own.
export async function startApp({ prepare, env: extraEnv = {}, home: givenHome, args = [], binary = appBinary } = {}) {
  const home = givenHome ?? makeHome();
  const cleanup = () => (givenHome ? undefined : removeHome(home));
  const env = {
    ...process.env,
    HOME: home,
    TMPDIR: join(home, "tmp"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    GSETTINGS_BACKEND: "memory",
    // The web process outlives the session by a moment and would still be
    // filling this cache while the home is removed.
    MESA_SHADER_CACHE_DISABLE: "true",
    ...extraEnv,
  };
  if (prepare) prepare(env);
  const port = await freePort();
  let stopDriver;
  try {
    stopDriver = await startListening("WebKitWebDriver", [`--port=${port}`], `http://127.0.0.1:${port}/status`, {
      env,
      stdio: ["ignore", "ignore", "inherit"],
    });
    const browser = await remote({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "error",
      capabilities: {
        browserName: "kestrium",
        "webkitgtk:browserOptions": { binary, args },
        "wdio:enforceWebDriverClassic": true,
      },
    });
    const stop = async () => {
      await browser.deleteSession().catch(() => {});
      await stopDriver();
      cleanup();
    };
    return { browser, env, stop };
  } catch (error) {
    await stopDriver?.();
    cleanup();
    throw error;
  }
}

// The app's helper processes may still be closing files in the home for a
// moment after the driver has gone, so removal retries.
export function removeHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

// Calls a native command from inside the page, through the real bridge.
// Resolves with {ok, value}.
export function invokeInPage(browser, cmd, args) {
  return browser.executeAsync(
    (cmd, args, done) => {
      window.__KESTRIUM__.invoke(cmd, args).then(
        (value) => done({ ok: true, value }),
        (value) => done({ ok: false, value }),
      );
    },
    cmd,
    args,
  );
}

// Starts one of the stand-in programs on a free loopback port and resolves
// with its origin and a stop function once it accepts connections.
export async function startStandIn(program, args) {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const stop = await startListening(join(root, "build/stand-ins", program), [String(port), ...args], origin + "/");
  return { origin, stop };
}

// Stops everything even when one stop fails, so no child is left holding the
// test runner open; the first failure is reported.
export async function stopAll(...stops) {
  const results = await Promise.allSettled(stops.filter(Boolean).map((stop) => stop()));
  const failure = results.find((result) => result.status === "rejected");
  if (failure) throw failure.reason;
}
