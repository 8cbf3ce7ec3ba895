// What the built service prints while it mails codes without an SMTP server:
// where the outbox is, once, and never a code or an address. As packaged,
// the console is the journal, which every administrator reads.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { it } from "node:test";
import { freePort, stopChild, waitUntilListening } from "../../../e2e/support/processes.js";
import { buildFolder, latestCode, publishableKey } from "./service.js";

it("names the outbox once and prints no code or address", async () => {
  const dataFolder = mkdtempSync(join(tmpdir(), "kestrium-account-"));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const child = spawn(join(buildFolder, "account-service/kestrium-account"), [], {
    env: { ...process.env, KESTRIUM_ACCOUNT_PORT: String(port), KESTRIUM_ACCOUNT_DATA_DIR: dataFolder },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let printed = "";
  child.stdout.on("data", (chunk) => (printed += chunk));
  child.stderr.on("data", (chunk) => (printed += chunk));
  try {
    await waitUntilListening(child, url + "/health", "kestrium-account");
    const post = (path, body) =>
      fetch(url + path, {
        method: "POST",
        headers: { apikey: publishableKey, "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
    const email = "console@example.com";
    assert.equal((await post("/auth/v1/signup", { email, password: "a long password" })).status, 200);
    const signUpCode = latestCode(dataFolder, email);
    assert.equal((await post("/auth/v1/verify", { email, token: signUpCode, type: "email" })).status, 200);
    assert.equal((await post("/auth/v1/recover", { email })).status, 200);
    const resetCode = latestCode(dataFolder, email);
    assert.notEqual(resetCode, signUpCode);
    await stopChild(child);
    const outbox = join(dataFolder, "outbox");
    assert.equal(printed.split(outbox).length - 1, 1, printed);
    for (const secret of [signUpCode, resetCode, email]) assert.ok(!printed.includes(secret), printed);
    for (const mail of readdirSync(outbox)) assert.equal(statSync(join(outbox, mail)).mode & 0o777, 0o600);
  } finally {
    await stopChild(child);
    rmSync(dataFolder, { recursive: true, force: true });
  }
});
