// How much the inference proxy adds to the time to the first streamed byte,
// compared with calling the provider stand-in directly, and whether the
// service holds 200 concurrent streams. Prints figures; asserts nothing.
//   node --experimental-websocket account-service/bench/proxy_bench.mjs
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
import { latestCode, publishableKey, startAccountService, startStandInProvider } from "../tests/client/service.js";

const rounds = Number(process.env.ROUNDS ?? 200);
const concurrent = Number(process.env.STREAMS ?? 200);
const key = "sk-bench-" + "b".repeat(24);

const folder = mkdtempSync(join(tmpdir(), "kestrium-bench-"));
const script = join(folder, "script.json");
// "slowly": a stream of about three seconds, so that all of them overlap.
writeFileSync(
  script,
  JSON.stringify({ answers: [{ when: "slowly", text: "x".repeat(600), chunk_chars: 20, delay_ms: 100 }] }),
);
const provider = await startStandInProvider(key, ["--script", script]);
const service = await startAccountService({ upstreamUrl: provider.origin + "/v1/chat/completions", upstreamKey: key });

try {
  const supabase = createClient(service.url, publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
  });
  const email = "bench@example.com";
  await supabase.auth.signUp({ email, password: "a long password" });
  const { data } = await supabase.auth.verifyOtp({
    email,
    token: latestCode(service.dataFolder, email),
    type: "email",
  });
  const token = data.session.access_token;

  const body = (content) => JSON.stringify({ model: "m", max_tokens: 100, messages: [{ role: "user", content }] });
  const direct = () =>
    fetch(provider.origin + "/v1/chat/completions", {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${key}` },
      body: body("hello"),
    });
  const proxied = (content = "hello") =>
    fetch(service.url + "/functions/v1/inference-proxy", {
      method: "POST",
      headers: { "Content-Type": "application/json", apikey: publishableKey, Authorization: `Bearer ${token}` },
      body: body(content),
    });

  async function firstByte(call) {
    const started = performance.now();
    const response = await call();
    const reader = response.body.getReader();
    await reader.read();
    const elapsed = performance.now() - started;
    while (!(await reader.read()).done) {}
    return elapsed;
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

  for (let i = 0; i < 20; i++) {
    await firstByte(direct);
    await firstByte(proxied);
  }
  const directTimes = [];
  const proxiedTimes = [];
  for (let i = 0; i < rounds; i++) {
    directTimes.push(await firstByte(direct));
    proxiedTimes.push(await firstByte(() => proxied()));
  }
  const d = median(directTimes);
  const p = median(proxiedTimes);
  console.log(
    `time to first byte over ${rounds} requests (median): direct ${d.toFixed(2)} ms, through the proxy ${p.toFixed(2)} ms`,
  );
  console.log(`the proxy adds ${(p - d).toFixed(2)} ms (ratio ${(p / d).toFixed(2)}); goal: under 5 ms`);

  const started = performance.now();
  const results = await Promise.allSettled(
    Array.from({ length: concurrent }, async () => {
      const response = await proxied("answer slowly");
      if (response.status !== 200) throw new Error(`status ${response.status}`);
      const text = await response.text();
      if (!text.includes("[DONE]")) throw new Error("the stream ended early");
    }),
  );
  const failures = results.filter((result) => result.status === "rejected");
  console.log(
    `${concurrent} concurrent streams: ${concurrent - failures.length} complete, ${failures.length} failed, ` +
      `${((performance.now() - started) / 1000).toFixed(1)} s in all`,
  );
  for (const failure of failures.slice(0, 3)) console.log(`  ${failure.reason}`);
} finally {
  await service.stop();
  await provider.stop();
  rmSync(folder, { recursive: true, force: true });
}
