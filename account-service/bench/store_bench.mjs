// Sign-ins per second and time to the first streamed byte through the
// inference proxy, at 200 concurrent clients, on each store with one
// instance and with two. Prints figures; asserts nothing.
//   scripts/with-postgres node --experimental-websocket account-service/bench/store_bench.mjs
// Without scripts/with-postgres only SQLite is measured. CLIENTS (200),
// SIGN_INS per client (2) and STREAMS per client (1) can be set.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  latestCode,
  publishableKey,
  sharedDatabase,
  startAccountService,
  startStandInProvider,
  stores,
} from "../tests/client/service.js";

const clients = Number(process.env.CLIENTS ?? 200);
const signInsPerClient = Number(process.env.SIGN_INS ?? 2);
const streamsPerClient = Number(process.env.STREAMS ?? 1);
const users = 20;
const password = "a long password";
const key = "sk-bench-" + "b".repeat(24);

const folder = mkdtempSync(join(tmpdir(), "kestrium-store-bench-"));
const script = join(folder, "script.json");
writeFileSync(script, JSON.stringify({ answers: [{ when: "slowly", text: "x".repeat(200), chunk_chars: 20 }] }));
const provider = await startStandInProvider(key, ["--script", script]);
const upstream = { upstreamUrl: provider.origin + "/v1/chat/completions", upstreamKey: key };

const post = (url, path, body, token) =>
  fetch(url + path, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      apikey: publishableKey,
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });

const percentile = (values, p) =>
  values.sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

async function measure(instances) {
  const urls = instances.map((instance) => instance.url);
  const emails = [];
  const tokens = [];
  for (let u = 0; u < users; u++) {
    const email = `bench${u}@example.com`;
    await post(urls[0], "/auth/v1/signup", { email, password });
    const verified = await post(urls[0], "/auth/v1/verify", {
      email,
      token: latestCode(instances[0].dataFolder, email),
      type: "email",
    });
    tokens.push((await verified.json()).access_token);
    emails.push(email);
  }

  // Each client signs in again and again, over the instances in turn.
  let signedIn = 0;
  let failed = 0;
  let started = performance.now();
  await Promise.all(
    Array.from({ length: clients }, async (_, c) => {
      for (let i = 0; i < signInsPerClient; i++) {
        const response = await post(urls[(c + i) % urls.length], "/auth/v1/token?grant_type=password", {
          email: emails[c % users],
          password,
        });
        await response.arrayBuffer();
        if (response.status === 200) signedIn++;
        else failed++;
      }
    }),
  );
  const signInRate = signedIn / ((performance.now() - started) / 1000);

  const firstBytes = [];
  let streamFailures = 0;
  started = performance.now();
  await Promise.all(
    Array.from({ length: clients }, async (_, c) => {
      for (let i = 0; i < streamsPerClient; i++) {
        const begun = performance.now();
        const response = await post(
          urls[(c + i) % urls.length],
          "/functions/v1/inference-proxy",
          { model: "m", max_tokens: 100, messages: [{ role: "user", content: "answer slowly" }] },
          tokens[c % users],
        );
        if (response.status !== 200) {
          streamFailures++;
          await response.arrayBuffer();
          continue;
        }
        const reader = response.body.getReader();
        await reader.read();
        firstBytes.push(performance.now() - begun);
        while (!(await reader.read()).done) {}
      }
    }),
  );
  return {
    signInRate,
    signedIn,
    failed,
    median: percentile(firstBytes, 0.5),
    p95: percentile(firstBytes, 0.95),
    streams: firstBytes.length,
    streamFailures,
  };
}

try {
  console.log(`${clients} concurrent clients, ${signInsPerClient} sign-ins and ${streamsPerClient} stream(s) each`);
  for (const store of stores()) {
    for (const count of [1, 2]) {
      // Two instances on SQLite share one data folder (file, key); their
      // attempt limits stay per instance, which is why SQLite is one instance.
      const database = store.postgresql ? sharedDatabase() : null;
      const dataFolder = store.postgresql ? undefined : mkdtempSync(join(folder, "sqlite-"));
      const instances = [];
      try {
        for (let i = 0; i < count; i++) {
          instances.push(await startAccountService({ ...upstream, database, dataFolder }));
        }
        const r = await measure(instances);
        console.log(
          `${store.name}, ${count} instance(s): ${r.signInRate.toFixed(1)} sign-ins/s ` +
            `(${r.signedIn} ok, ${r.failed} refused); proxy first byte median ${r.median.toFixed(1)} ms, ` +
            `p95 ${r.p95.toFixed(1)} ms (${r.streams} streams, ${r.streamFailures} failed)`,
        );
      } finally {
        for (const instance of instances) await instance.stop();
        database?.drop();
      }
    }
  }
} finally {
  await provider.stop();
  rmSync(folder, { recursive: true, force: true });
}
