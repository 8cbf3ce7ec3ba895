// A signed-in page without going through the screens: a user made at the
// account service, their session stored the way the page stores it, and the
// acknowledgments already signed on this machine.
import { createClient } from "@supabase/supabase-js";
import { latestCode, publishableKey } from "../../account-service/tests/client/service.js";
import { invokeInPage } from "./app.js";

export const sessionKey = "kt.auth.session";

// The session exactly as the client library stores it after a sign-in.
export async function storedSessionFor(service, email, password = "a long password") {
  const stored = new Map();
  const supabase = createClient(service.url, publishableKey, {
    auth: {
      storageKey: sessionKey,
      storage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v), removeItem: (k) => stored.delete(k) },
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
        JSON.stringify({ version: "v2.0-2026-10-18", email, acceptedAt: new Date().toISOString(), fullName: "E2E User", clauseKeys: [] }),
      ),
    email,
  );
  await browser.refresh();
}
