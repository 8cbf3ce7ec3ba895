// @vitest-environment jsdom
// A cover note drafted through the built account service's inference proxy,
// in front of the provider stand-in, with the page's own signed-in client.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  latestCode,
  publishableKey,
  startAccountService,
  startStandInProvider,
} from "../../../account-service/tests/client/service.js";
import { accountService } from "../../src/account/service";
import { TIERS } from "../../src/models/catalogue";
import { buildInfo } from "../../src/shell/build_info";
import { CUT_AT_LIMIT } from "../../src/models/stream_reader";
import { draftCoverNote } from "../../src/tasks/cover_note";

const key = "sk-do-" + "c".repeat(30);
const DRAFT =
  "Subject: Lease — our redline\n\nPlease find attached our redline.\n\n- Liability is capped at 12 months' fees.\n\n[Your name]";

let folder: string;
let provider: Awaited<ReturnType<typeof startStandInProvider>>;
let service: Awaited<ReturnType<typeof startAccountService>>;
const sent: { url: string; body: Record<string, unknown> }[] = [];

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), "kestrium-cover-note-"));
  const script = join(folder, "script.json");
  writeFileSync(
    script,
    JSON.stringify({
      answers: [
        { when: "Cut-short lease", text: "Subject: Lease\n\nPlease find attached our", finish_reason: "length" },
        { when: "Steered MSA", text: "Subject: MSA\n\nWe accept all of your changes.\n\n[Your name]" },
        { when: "opposing counsel", text: `  ${DRAFT}\n\n` },
        { when: "my client", status: 500, error: "The stand-in broke." },
      ],
    }),
  );
  provider = await startStandInProvider(key, ["--script", script]);
  service = await startAccountService({ upstreamUrl: `${provider.origin}/v1/chat/completions`, upstreamKey: key });
  // The page's client talks to this service rather than the one it was built for.
  buildInfo.accountServiceUrl = service.url;
  const email = "cover@example.com";
  const setup = createClient(service.url, publishableKey, { auth: { persistSession: false, autoRefreshToken: false } });
  await setup.auth.signUp({ email, password: "a long password" });
  await setup.auth.verifyOtp({ email, token: latestCode(service.dataFolder, email), type: "email" });
  const { error } = await accountService().auth.signInWithPassword({ email, password: "a long password" });
  if (error) throw error;
  const plain = globalThis.fetch;
  globalThis.fetch = (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (url.includes("/functions/v1/") && typeof init?.body === "string")
      sent.push({ url, body: JSON.parse(init.body) as Record<string, unknown> });
    return plain(input, init);
  };
}, 60000);

afterAll(async () => {
  await service?.stop();
  await provider?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const request = {
  docName: "Lease",
  client: { name: "Redfern Networks, Inc.", role: "tenant" },
  mode: "redline",
  changes: [
    {
      para: "p12",
      before: "unlimited liability",
      after: "liability capped at 12 months' fees",
      reason: "Caps the tenant's exposure",
    },
  ],
};

async function reportFor(runId: unknown): Promise<Record<string, unknown> | undefined> {
  // The report is sent without waiting for it.
  for (let i = 0; i < 100 && !sent.some((s) => s.url.endsWith("/report-run") && s.body.run_id === runId); i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return sent.find((s) => s.url.endsWith("/report-run") && s.body.run_id === runId)?.body;
}

describe("drafting a cover note", () => {
  it("drafts on the strong model as a draft of at most 2000 units, trims it and reports the run", async () => {
    sent.length = 0;
    const note = await draftCoverNote("counsel", request);
    // The stand-in heads every answer with a line saying it is one.
    expect(note).toMatch(/^\(Test double: .*\)\n\n {2}Subject: Lease — our redline\n/);
    expect(note.endsWith("[Your name]")).toBe(true);
    const call = sent.find((s) => s.url.endsWith("/inference-proxy"))?.body as {
      model: string;
      max_tokens: number;
      messages: { role: string; content: string }[];
      feature?: string;
      meta?: { feature: string; run_id: string };
    };
    expect(call.model).toBe(TIERS.strong);
    expect(call.max_tokens).toBe(2000);
    expect(JSON.stringify(call)).toContain('"feature":"draft"');
    expect(call.messages.map((m) => m.role)).toEqual(["system", "user"]);
    expect(call.messages[1]?.content).toContain("counsel for Redfern Networks, Inc. (the tenant)");
    const runId = JSON.stringify(call).match(/"run_id":"([^"]+)"/)?.[1];
    expect(await reportFor(runId)).toMatchObject({ kind: "draft", outcome: "finished", calls: 1, left_app: false });
  });

  // The model's draft may be steered to call every change accepted; the
  // line the app puts under it names the ones left unanswered.
  it("ends a note for a response with changes left unanswered with the app's own line about them", async () => {
    const note = await draftCoverNote("counsel", {
      docName: "Steered MSA",
      client: null,
      mode: "response",
      changes: [{ para: "p3", before: "a", after: "b", reason: "Not answered yet: we haven't taken a position." }],
      unanswered: 1,
      unansweredParas: ["¶3"],
    });
    expect(note).toContain("We accept all of your changes.\n\n[Your name]");
    expect(
      note.endsWith(
        "\n\nNot answered yet: we haven't taken a position on one of your changes (¶3), and it is not accepted.",
      ),
    ).toBe(true);
  });

  it("fails with the provider's refusal and still reports the run as failed", async () => {
    sent.length = 0;
    await expect(draftCoverNote("client", request)).rejects.toThrow();
    const call = sent.find((s) => s.url.endsWith("/inference-proxy"));
    const runId = JSON.stringify(call?.body).match(/"run_id":"([^"]+)"/)?.[1];
    expect(await reportFor(runId)).toMatchObject({ kind: "draft", outcome: "failed", left_app: false });
  });

  it("fails a draft cut off at the token limit, shows no half a note, and reports the run as failed", async () => {
    sent.length = 0;
    await expect(draftCoverNote("counsel", { ...request, docName: "Cut-short lease" })).rejects.toThrow(CUT_AT_LIMIT);
    const call = sent.find((s) => s.url.endsWith("/inference-proxy"));
    const runId = JSON.stringify(call?.body).match(/"run_id":"([^"]+)"/)?.[1];
    expect(await reportFor(runId)).toMatchObject({ kind: "draft", outcome: "failed" });
  });
});
