// Two account services on one PostgreSQL database, one of them killed with
// SIGKILL while it writes: everything it acknowledged is there on the other,
// and the consent chain it was extending is whole.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { buildFolder, latestCode, publishableKey, sharedDatabase, startAccountService } from "./service.js";

const clauseKeys = ["K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"];
const version = "v2.0-2026-10-18";

// The ledger's rule: each hash chains the one before with the record's
// content, its members in the order the service writes them.
function recordHash(previous, row, position) {
  const content = {
    id: row.id,
    position,
    doc_key: row.doc_key,
    accepted_at: row.accepted_at,
    version: row.version,
    full_name: row.full_name,
    clause_keys: clauseKeys,
    content_hash: row.content_hash,
  };
  return createHash("sha256")
    .update(previous + "\n" + JSON.stringify(content))
    .digest("hex");
}

describe("two instances on one PostgreSQL", { skip: !process.env.KESTRIUM_TEST_POSTGRES_URL }, () => {
  let database;
  let doomed;
  let survivor;
  before(async () => {
    database = sharedDatabase();
    doomed = await startAccountService({ database });
    survivor = await startAccountService({ database });
  });
  after(async () => {
    await doomed?.stop();
    await survivor?.stop();
    database?.drop();
  });

  it("loses nothing an instance acknowledged before it was killed mid-write", async () => {
    const email = "kim.kill@example.com";
    const options = { auth: { persistSession: false, autoRefreshToken: false } };
    const here = createClient(doomed.url, publishableKey, options);
    await here.auth.signUp({ email, password: "a long password" });
    const verified = await here.auth.verifyOtp({ email, token: latestCode(doomed.dataFolder, email), type: "email" });
    assert.equal(verified.error, null);
    const token = verified.data.session.access_token;

    const record = (url, n) =>
      fetch(url + "/functions/v1/record-consent", {
        method: "POST",
        headers: { "Content-Type": "application/json", apikey: publishableKey, Authorization: `Bearer ${token}` },
        body: JSON.stringify({
          doc_key: "terms",
          version,
          full_name: `Kim Kill ${n}`,
          clause_keys: clauseKeys,
          content_hash: "d".repeat(64),
        }),
      })
        .then(async (response) => (response.status === 200 ? (await response.json()).record_id : null))
        // A reply cut off by the kill, even after its status line, told the
        // client nothing: it was not acknowledged.
        .catch(() => null);

    // Writes keep arriving until the instance dies under them.
    const acknowledged = [];
    let killed = null;
    const writes = [];
    for (let n = 0; n < 200; n++) {
      writes.push(
        record(doomed.url, n).then((id) => {
          if (!id) return;
          acknowledged.push(id);
          if (acknowledged.length === 10) killed = doomed.kill();
        }),
      );
    }
    await Promise.all(writes);
    await killed;
    assert.ok(acknowledged.length >= 10, "some writes were acknowledged before the kill");
    assert.ok(acknowledged.length < 200, "the kill came while writes were still arriving");

    // The same session goes on through the other instance.
    const there = createClient(survivor.url, publishableKey, {
      ...options,
      global: { headers: { Authorization: `Bearer ${token}` } },
    });
    assert.ok(await record(survivor.url, "after"));
    const { data: rows, error } = await there
      .from("consent_records")
      .select(
        "id, accepted_at, version, full_name, content_hash, record_hash, doc_key, consent_clause_acks(clause_key)",
      );
    assert.equal(error, null);
    const stored = new Set(rows.map((row) => row.id));
    for (const id of acknowledged) assert.ok(stored.has(id), `acknowledged record ${id} is stored`);
    let previous = "0".repeat(64);
    rows.forEach((row, index) => {
      assert.equal(row.consent_clause_acks.length, clauseKeys.length, "no record is stored half");
      assert.equal(row.record_hash, recordHash(previous, row, index + 1), `record ${index + 1} chains on`);
      previous = row.record_hash;
    });
  });
});

describe("a shared database without a shared key", () => {
  it("stops the service at start with a message naming the setting", () => {
    const result = spawnSync(join(buildFolder, "account-service/kestrium-account"), [], {
      env: {
        ...process.env,
        KESTRIUM_ACCOUNT_DATABASE_URL: "postgresql://127.0.0.1:1/none",
        KESTRIUM_ACCOUNT_PORT: "0",
      },
      encoding: "utf8",
    });
    assert.equal(result.status, 2);
    assert.match(result.stderr, /KESTRIUM_ACCOUNT_SIGNING_KEY_FILE/);
  });
});
