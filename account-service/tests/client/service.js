// Starts the built account service (and, when asked, the provider stand-in as
// its upstream) on free loopback ports with a throw-away data folder.
import { createHmac } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { freePort, startListening } from "../../../e2e/support/processes.js";

const root = resolve(import.meta.dirname, "../../..");
const buildFolder = process.env.KESTRIUM_BUILD ?? join(root, "build");
export const publishableKey = "kt_publishable_Q7mX2vR9cL4nT8wZ3bK6hF1sD5pJ0yG";

export async function startStandInProvider(key, extraArgs = []) {
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const stop = await startListening(
    join(buildFolder, "stand-ins/kestrium-provider-stand-in"),
    [String(port), key, ...extraArgs],
    origin + "/",
  );
  return { origin, stop };
}

export async function startAccountService({ upstreamUrl, upstreamKey, port: fixedPort } = {}) {
  const dataFolder = mkdtempSync(join(tmpdir(), "kestrium-account-"));
  const port = fixedPort ?? (await freePort());
  const env = {
    ...process.env,
    KESTRIUM_ACCOUNT_PORT: String(port),
    KESTRIUM_ACCOUNT_DATA_DIR: dataFolder,
  };
  if (upstreamUrl) env.KESTRIUM_ACCOUNT_UPSTREAM_URL = upstreamUrl;
  if (upstreamKey) env.KESTRIUM_ACCOUNT_UPSTREAM_KEY = upstreamKey;
  const url = `http://127.0.0.1:${port}`;
  let stopService;
  try {
    stopService = await startListening(join(buildFolder, "account-service/kestrium-account"), [], url + "/health", {
      env,
      stdio: ["ignore", "ignore", "inherit"],
    });
  } catch (error) {
    rmSync(dataFolder, { recursive: true, force: true });
    throw error;
  }
  return {
    url,
    dataFolder,
    stop: async () => {
      await stopService();
      rmSync(dataFolder, { recursive: true, force: true });
    },
  };
}

// The newest code mailed to an address, read from the outbox.
export function latestCode(dataFolder, email) {
  const outbox = join(dataFolder, "outbox");
  const files = readdirSync(outbox).sort((a, b) => {
    const [ta, sa] = a.split(/[-.]/).map(Number);
    const [tb, sb] = b.split(/[-.]/).map(Number);
    return ta - tb || sa - sb;
  });
  for (const file of files.reverse()) {
    const text = readFileSync(join(outbox, file), "utf8");
    if (!text.includes(`\r\nTo: ${email}\r\n`)) continue;
    const match = text.match(/6-digit code is (\d{6})/);
    if (match) return match[1];
  }
  throw new Error(`no code was mailed to ${email}`);
}

// RFC 6238 with SHA-1, as authenticator apps compute it.
export function totpCode(base32Secret, at = Date.now()) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const c of base32Secret.replace(/=+$/, ""))
    bits += alphabet.indexOf(c.toUpperCase()).toString(2).padStart(5, "0");
  const bytes = [];
  for (let i = 0; i + 8 <= bits.length; i += 8) bytes.push(parseInt(bits.slice(i, i + 8), 2));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(at / 1000 / 30)));
  const digest = createHmac("sha1", Buffer.from(bytes)).update(counter).digest();
  const offset = digest[digest.length - 1] & 0x0f;
  const value = (digest.readUInt32BE(offset) & 0x7fffffff) % 1000000;
  return String(value).padStart(6, "0");
}
