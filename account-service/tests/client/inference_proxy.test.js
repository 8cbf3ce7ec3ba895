// The inference proxy between a signed-in client and the provider stand-in
// program answering from a script file.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { latestCode, publishableKey, startAccountService, startStandInProvider } from "./service.js";

const upstreamKey = "sk-stand-in-" + "k".repeat(20);

function deltas(streamText) {
  return streamText
    .split("\n")
    .filter((line) => line.startsWith("data: ") && line !== "data: [DONE]")
    .map((line) => JSON.parse(line.slice(6)))
    .map((event) => event.choices?.[0]?.delta?.content ?? "")
    .join("");
}

describe("the inference proxy in front of the scripted stand-in", () => {
  let folder;
  let provider;
  let service;
  let token;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "kestrium-script-"));
    const script = join(folder, "script.json");
    writeFileSync(
      script,
      JSON.stringify({
        answers: [
          { when: "busy", status: 429, error: "Rate limit reached" },
          { when: "indemnity", text: "Clause [p4] caps the indemnity.", chunk_chars: 5, delay_ms: 5 },
        ],
      }),
    );
    provider = await startStandInProvider(upstreamKey, ["--script", script]);
    service = await startAccountService({ upstreamUrl: provider.origin + "/v1/chat/completions", upstreamKey });
    const supabase = createClient(service.url, publishableKey, {
      auth: { persistSession: false, autoRefreshToken: false },
    });
    const email = "proxy@example.com";
    await supabase.auth.signUp({ email, password: "a long password" });
    const { data } = await supabase.auth.verifyOtp({
      email,
      token: latestCode(service.dataFolder, email),
      type: "email",
    });
    token = data.session.access_token;
  });

  after(async () => {
    await service?.stop();
    await provider?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const ask = (content, accessToken = token) =>
    fetch(`${service.url}/functions/v1/inference-proxy`, {
      method: "POST",
      headers: { "Content-Type": "application/json", apikey: publishableKey, Authorization: `Bearer ${accessToken}` },
      body: JSON.stringify({
        model: "anthropic-claude-sonnet-5.5",
        max_tokens: 500,
        messages: [{ role: "user", content }],
        matter: null,
        feature: "ask",
        run_id: "r",
        app_build: "dev",
      }),
    });

  it("streams a scripted answer in its pieces, with usage at the end", async () => {
    const response = await ask("Who bears the indemnity?");
    assert.equal(response.status, 200);
    const text = await response.text();
    const answer = deltas(text);
    assert.match(answer.split("\n")[0], /^\(Test double: .*stand-in provider/);
    assert.ok(answer.endsWith("Clause [p4] caps the indemnity."));
    assert.match(text, /"usage":\{"completion_tokens":\d+,"prompt_tokens":\d+,"total_tokens":\d+\}/);
    assert.ok(text.trimEnd().endsWith("data: [DONE]"));
  });

  it("answers unscripted requests citing the paragraphs it was sent", async () => {
    const answer = deltas(await (await ask("Document: lease.docx\n\n[p1] Parties\n[p2] Term\n[p3] Rent")).text());
    assert.match(answer, /\[p1\]/);
    assert.match(answer, /\[p2\] and \[p3\]/);
  });

  it("passes the provider's refusal on with its status and body", async () => {
    const response = await ask("Are you busy?");
    assert.equal(response.status, 429);
    assert.deepEqual(await response.json(), { error: { message: "Rate limit reached" } });
  });

  it("refuses callers without a session", async () => {
    const response = await ask("Who bears the indemnity?", publishableKey);
    assert.equal(response.status, 401);
  });
});
