// Starts the built account service (and, when asked, the provider stand-in as
// its upstream) on free loopback ports with a throw-away data folder.
import { execFileSync, spawn } from "node:child_process";
import { createHmac, randomBytes } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { freePort, startListening, stopChild, waitUntilListening } from "../../../e2e/support/processes.js";

const root = resolve(import.meta.dirname, "../../..");
export const buildFolder = process.env.KESTRIUM_BUILD ?? join(root, "build");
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

// The stores a suite runs on: the embedded SQLite file always, and
// PostgreSQL when scripts/with-postgres started a throw-away server.
export function stores() {
  const list = [{ name: "SQLite", postgresql: false }];
  if (process.env.KESTRIUM_TEST_POSTGRES_URL) list.push({ name: "PostgreSQL", postgresql: true });
  return list;
}

// A schema of its own on the throw-away server, and the signing key every
// instance on it shares.
export function sharedDatabase() {
  const server = process.env.KESTRIUM_TEST_POSTGRES_URL;
  const schema = "t_" + randomBytes(8).toString("hex");
  execFileSync("psql", [server, "-qc", `CREATE SCHEMA ${schema}`]);
  return {
    url: server + (server.includes("?") ? "&" : "?") + "options=-csearch_path%3D" + schema,
    signingKey: randomBytes(32).toString("hex"),
    drop: () => execFileSync("psql", [server, "-qc", `DROP SCHEMA ${schema} CASCADE`]),
  };
}

// Starts the service; `store` picks SQLite or a fresh PostgreSQL schema,
// `database` (from sharedDatabase) puts several instances on one, and a
// given `dataFolder` (left in place at stop) several on one SQLite file.
// kill() ends it with SIGKILL, as a crash would.
export async function startAccountService({
  upstreamUrl,
  upstreamKey,
  port: fixedPort,
  store,
  database,
  dataFolder: givenFolder,
} = {}) {
  const dataFolder = givenFolder ?? mkdtempSync(join(tmpdir(), "kestrium-account-"));
  const port = fixedPort ?? (await freePort());
  const ownDatabase = !database && store?.postgresql ? sharedDatabase() : null;
  const shared = database ?? ownDatabase;
  const env = {
    ...process.env,
    KESTRIUM_ACCOUNT_PORT: String(port),
    KESTRIUM_ACCOUNT_DATA_DIR: dataFolder,
  };
  if (upstreamUrl) env.KESTRIUM_ACCOUNT_UPSTREAM_URL = upstreamUrl;
  if (upstreamKey) env.KESTRIUM_ACCOUNT_UPSTREAM_KEY = upstreamKey;
  if (shared) {
    env.KESTRIUM_ACCOUNT_DATABASE_URL = shared.url;
    env.KESTRIUM_ACCOUNT_SIGNING_KEY = shared.signingKey;
  }
  const url = `http://127.0.0.1:${port}`;
  const command = join(buildFolder, "account-service/kestrium-account");
  const child = spawn(command, [], { env, stdio: ["ignore", "ignore", "inherit"] });
  const cleanUp = () => {
    if (!givenFolder) rmSync(dataFolder, { recursive: true, force: true });
    ownDatabase?.drop();
  };
  try {
    await waitUntilListening(child, url + "/health", "kestrium-account");
  } catch (error) {
    await stopChild(child);
    cleanUp();
    throw error;
  }
  return {
    url,
    dataFolder,
    kill: async () => {
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGKILL");
      await exited;
    },
    stop: async () => {
      await stopChild(child);
      cleanUp();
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
