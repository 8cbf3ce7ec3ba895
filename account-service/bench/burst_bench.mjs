// A firm's morning burst: CLIENTS (200) clients at once, each signing in
// (password grant), then each opening one stream through the inference proxy,
// against the same number opening one stream each straight to the provider
// stand-in. Each round starts the service and the stand-in afresh (a cold
// burst), and takes the direct burst and the proxied one in turn, so that
// what the machine's other work does to one it does to the other. Prints
// first-byte medians and 95th percentiles, their ratio, and the accept-queue
// overflows the kernel counted (TcpExtListenOverflows, for the whole network
// namespace: other programs' overflows would count too). Asserts nothing.
//   KESTRIUM_BUILD=build-bench node --experimental-websocket account-service/bench/burst_bench.mjs
// ROUNDS (5), CLIENTS (200); KESTRIUM_ACCOUNT_LISTEN_BACKLOG=5 gives the
// service the queue the library's own listen() gives (the stand-in keeps the
// system's maximum); KESTRIUM_ACCOUNT_HASHING_SLOTS=2 the two slots of before.
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { latestCode, publishableKey, startAccountService, startStandInProvider } from "../tests/client/service.js";

const rounds = Number(process.env.ROUNDS ?? 5);
const clients = Number(process.env.CLIENTS ?? 200);
const users = 20;
const password = "a long password";
const key = "sk-bench-" + "b".repeat(24);

const folder = mkdtempSync(join(tmpdir(), "kestrium-burst-bench-"));
const script = join(folder, "script.json");
writeFileSync(script, JSON.stringify({ answers: [{ when: "slowly", text: "x".repeat(200), chunk_chars: 20 }] }));
const body = { model: "m", max_tokens: 100, messages: [{ role: "user", content: "answer slowly" }] };

function listenOverflows() {
  const lines = readFileSync("/proc/net/netstat", "utf8").split("\n");
  for (let i = 0; i + 1 < lines.length; i++) {
    if (!lines[i].startsWith("TcpExt:")) continue;
    const names = lines[i].split(/\s+/);
    const values = lines[i + 1].split(/\s+/);
    return Number(values[names.indexOf("ListenOverflows")]);
  }
  return NaN;
}

const post = (url, path, json, headers = {}) =>
  fetch(url + path, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(json),
  });

// Milliseconds from the request to the first streamed byte; the rest of the
// stream is read to its end.
async function firstByte(request) {
  const begun = performance.now();
  const response = await request();
  if (response.status !== 200) {
    await response.arrayBuffer();
    throw new Error(`status ${response.status}`);
  }
  const reader = response.body.getReader();
  await reader.read();
  const elapsed = performance.now() - begun;
  while (!(await reader.read()).done) {}
  return elapsed;
}

async function burst(each) {
  const before = listenOverflows();
  const results = await Promise.allSettled(Array.from({ length: clients }, (_, c) => each(c)));
  const overflows = listenOverflows() - before;
  const times = results.filter((r) => r.status === "fulfilled").map((r) => r.value);
  const failures = results.filter((r) => r.status === "rejected").map((r) => String(r.reason?.cause ?? r.reason));
  return { times, failures, overflows };
}

const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const median = (values) => percentile(values, 0.5);

const rows = [];
try {
  console.log(
    `${clients} clients at once, ${rounds} cold rounds; service backlog ` +
      `${process.env.KESTRIUM_ACCOUNT_LISTEN_BACKLOG ?? "unset (the system's maximum)"}; load average ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`,
  );
  for (let round = 0; round < rounds; round++) {
    const provider = await startStandInProvider(key, ["--script", script]);
    const service = await startAccountService({
      upstreamUrl: provider.origin + "/v1/chat/completions",
      upstreamKey: key,
    });
    try {
      const emails = [];
      for (let u = 0; u < users; u++) {
        const email = `burst${u}@example.com`;
        await (await post(service.url, "/auth/v1/signup", { email, password }, { apikey: publishableKey })).text();
        const verified = await post(
          service.url,
          "/auth/v1/verify",
          { email, token: latestCode(service.dataFolder, email), type: "email" },
          { apikey: publishableKey },
        );
        await verified.text();
        emails.push(email);
      }
      const direct = () =>
        burst(() =>
          firstByte(() => post(provider.origin, "/v1/chat/completions", body, { Authorization: `Bearer ${key}` })),
        );
      // The sign-ins come as one burst, then the streams as another, as the
      // morning's first requests do: all sign-ins are timed, and each stream's
      // first byte from its own request.
      const signIns = [];
      const proxied = async () => {
        const tokens = [];
        const signedIn = await burst(async (c) => {
          const begun = performance.now();
          const response = await post(
            service.url,
            "/auth/v1/token?grant_type=password",
            { email: emails[c % users], password },
            { apikey: publishableKey },
          );
          if (response.status !== 200) throw new Error(`sign-in status ${response.status}`);
          tokens[c] = (await response.json()).access_token;
          return performance.now() - begun;
        });
        signIns.push(...signedIn.times);
        const streams = await burst((c) =>
          firstByte(() =>
            post(service.url, "/functions/v1/inference-proxy", body, {
              apikey: publishableKey,
              Authorization: `Bearer ${tokens[c]}`,
            }),
          ),
        );
        return {
          times: streams.times,
          failures: [...signedIn.failures, ...streams.failures],
          overflows: signedIn.overflows + streams.overflows,
          signInSeconds: Math.max(...signedIn.times) / 1000,
        };
      };
      // Alternate which goes first, so neither always meets the other's tail.
      let dd;
      let p;
      if (round % 2 === 0) {
        dd = await direct();
        p = await proxied();
      } else {
        p = await proxied();
        dd = await direct();
      }
      const row = {
        round,
        direct: dd,
        proxied: p,
        signInMedian: median(signIns),
        signInP95: percentile(signIns, 0.95),
        signInRate: signIns.length / p.signInSeconds,
      };
      rows.push(row);
      console.log(
        `round ${round + 1}: direct first byte median ${median(dd.times).toFixed(1)} ms, p95 ${percentile(dd.times, 0.95).toFixed(1)} ms ` +
          `(${dd.failures.length} failed, ${dd.overflows} overflows); proxied median ${median(p.times).toFixed(1)} ms, ` +
          `p95 ${percentile(p.times, 0.95).toFixed(1)} ms (${p.failures.length} failed, ${p.overflows} overflows); ` +
          `sign-in median ${row.signInMedian.toFixed(1)} ms, p95 ${row.signInP95.toFixed(1)} ms, ` +
          `${row.signInRate.toFixed(1)} sign-ins/s`,
      );
      for (const failure of [...dd.failures, ...p.failures].slice(0, 3)) console.log(`  ${failure}`);
    } finally {
      await service.stop();
      await provider.stop();
    }
  }
  const of = (pick) => median(rows.map(pick));
  const dMedian = of((r) => median(r.direct.times));
  const dP95 = of((r) => percentile(r.direct.times, 0.95));
  const pMedian = of((r) => median(r.proxied.times));
  const pP95 = of((r) => percentile(r.proxied.times, 0.95));
  const failed = rows.reduce((n, r) => n + r.direct.failures.length + r.proxied.failures.length, 0);
  const overflows = rows.reduce((n, r) => n + r.direct.overflows + r.proxied.overflows, 0);
  console.log(`\nmedian over ${rows.length} rounds:`);
  console.log(`| path | first byte median | p95 |`);
  console.log(`|---|---:|---:|`);
  console.log(`| stand-in directly | ${dMedian.toFixed(1)} ms | ${dP95.toFixed(1)} ms |`);
  console.log(`| signed in, through the proxy | ${pMedian.toFixed(1)} ms | ${pP95.toFixed(1)} ms |`);
  console.log(`| ratio | ${(pMedian / dMedian).toFixed(2)} | ${(pP95 / dP95).toFixed(2)} |`);
  console.log(
    `sign-in median ${of((r) => r.signInMedian).toFixed(1)} ms, p95 ${of((r) => r.signInP95).toFixed(1)} ms, ` +
      `${of((r) => r.signInRate).toFixed(1)} sign-ins/s; ` +
      `${failed} requests failed; ${overflows} accept-queue overflows in all`,
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}
