// A signed-in page without going through the screens: a user made at the
// account service, their session stored the way the page stores it, and the
// acknowledgments already signed on this machine.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
import {
  latestCode,
  publishableKey,
  startAccountService,
  startStandInProvider,
} from "../../account-service/tests/client/service.js";
import { accountServicePort, invokeInPage, startApp, stopAll } from "./app.js";
import { waitForScreen } from "./screens.js";

export const sessionKey = "kt.auth.session";

// The session exactly as the client library stores it after a sign-in.
export async function storedSessionFor(service, email, password = "a long password") {
  const stored = new Map();
  const supabase = createClient(service.url, publishableKey, {
    auth: {
      storageKey: sessionKey,
      storage: {
        getItem: (k) => stored.get(k) ?? null,
        setItem: (k, v) => stored.set(k, v),
        removeItem: (k) => stored.delete(k),
      },
      autoRefreshToken: false,
    },
  });
  await supabase.auth.signUp({ email, password });
  await supabase.auth.verifyOtp({ email, token: latestCode(service.dataFolder, email), type: "email" });
  return stored.get(sessionKey);
}

// In numbered pieces under the key, as the page keeps long values.
export async function storeSession(browser, session) {
  const pieces = session.match(/[\s\S]{1,1200}/g);
  for (const [index, piece] of pieces.entries()) {
    const stored = await invokeInPage(browser, "secure_set", { key: `${sessionKey}.${index + 1}`, value: piece });
    if (!stored.ok) throw new Error(String(stored.value));
  }
  await invokeInPage(browser, "secure_set", { key: sessionKey, value: `kt-pieces:${pieces.length}` });
}

export async function deleteStoredSession(browser) {
  for (const key of [sessionKey, ...[1, 2, 3, 4, 5].map((i) => `${sessionKey}.${i}`)]) {
    await invokeInPage(browser, "secure_delete", { key });
  }
}

export async function signInQuietly(browser, service, email) {
  await storeSession(browser, await storedSessionFor(service, email));
  await browser.execute(
    (email) =>
      localStorage.setItem(
        "kt.consent.v1",
        JSON.stringify({
          version: "v2.0-2026-10-18",
          email,
          acceptedAt: new Date().toISOString(),
          fullName: "E2E User",
          clauseKeys: [],
        }),
      ),
    email,
  );
  await browser.refresh();
}

// The app signed in against a fresh account service on the address the app
// was built with; with `answers`, the service's upstream is the provider
// stand-in program answering from that script (`env` may be a function of the
// journey's folder and that stand-in). With a `home` from makeHome, restart()
// closes the app and opens it again on the same home, as a user reopening it
// (with `args`, its command line: a file opened with it).
// stop() undoes everything, including the session left in the shared keyring.
export async function startSignedIn({ email, answers, env = {}, home, binary }) {
  const folder = mkdtempSync(join(tmpdir(), "kestrium-journey-"));
  const key = "sk-stand-in-" + "j".repeat(20);
  let provider;
  let service;
  let app;
  let appEnv;
  const journey = {};
  const stop = async () => {
    if (app) await deleteStoredSession(app.browser).catch(() => {});
    await stopAll(app?.stop, service?.stop, provider?.stop);
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    if (answers) {
      const script = join(folder, "script.json");
      writeFileSync(script, JSON.stringify({ answers }));
      provider = await startStandInProvider(key, ["--script", script]);
    }
    service = await startAccountService({
      port: accountServicePort,
      ...(provider ? { upstreamUrl: `${provider.origin}/v1/chat/completions`, upstreamKey: key } : {}),
    });
    appEnv = typeof env === "function" ? env(folder, provider) : env;
    app = await startApp({ env: appEnv, home, binary });
    await waitForScreen(app.browser, "signin");
    await signInQuietly(app.browser, service, email);
    await waitForScreen(app.browser, "home");
    const restart = async ({ args } = {}) => {
      if (!home) throw new Error("restart needs a home from makeHome");
      await app.stop();
      app = undefined;
      app = await startApp({ env: appEnv, home, args, binary });
      journey.app = app;
      return app;
    };
    return Object.assign(journey, { app, service, provider, folder, stop, restart });
  } catch (error) {
    await stop();
    throw error;
  }
}
