// The real @supabase/supabase-js client drives a running account service
// through everything the app asks of it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { createClient } from "@supabase/supabase-js";
import { latestCode, publishableKey, startAccountService, stores, totpCode } from "./service.js";

const password = "correct horse battery";
const clauseKeys = ["K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8"];
const contentHash = "a".repeat(64);

function client(url) {
  return createClient(url, publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
  });
}

async function functionError(error) {
  assert.ok(error, "the function call should have failed");
  return (await error.context.json()).error;
}

for (const store of stores()) {
  describe(`the account service through the real client library (${store.name})`, () => {
    let service;
    before(async () => {
      service = await startAccountService({ store });
    });
    after(async () => {
      await service?.stop();
    });

    it("walks a user from sign-up to account deletion", async () => {
      const email = "ann.lee@example.com";
      const supabase = client(service.url);

      // Sign up: a user without a session; the code arrives in the outbox.
      const signUp = await supabase.auth.signUp({
        email: " Ann.Lee@Example.com ",
        password,
        options: { data: { full_name: "Ann Lee", firm_name: "Lee & Co" } },
      });
      assert.equal(signUp.error, null);
      assert.equal(signUp.data.session, null);
      assert.equal(signUp.data.user.identities.length, 1);

      const early = await supabase.auth.signInWithPassword({ email, password });
      assert.match(early.error.message, /confirm/i);

      const verified = await supabase.auth.verifyOtp({
        email,
        token: latestCode(service.dataFolder, email),
        type: "email",
      });
      assert.equal(verified.error, null);
      assert.ok(verified.data.session.access_token);

      // The same address again: a user with no identities, no second account.
      const again = await client(service.url).auth.signUp({ email, password: "another password" });
      assert.equal(again.error, null);
      assert.deepEqual(again.data.user.identities, []);

      const wrong = await client(service.url).auth.signInWithPassword({ email, password: "not the password" });
      assert.ok(wrong.error);
      assert.doesNotMatch(wrong.error.message, /confirm/i);

      const signIn = await supabase.auth.signInWithPassword({ email, password });
      assert.equal(signIn.error, null);
      const { data: who } = await supabase.auth.getUser();
      assert.equal(who.user.email, email);
      assert.equal(who.user.user_metadata.full_name, "Ann Lee");
      const level = (await supabase.auth.mfa.getAuthenticatorAssuranceLevel()).data;
      assert.deepEqual([level.currentLevel, level.nextLevel], ["aal1", "aal1"]);

      // Two-step sign-in: enrol, verify a computed code, reach aal2.
      const enrolled = await supabase.auth.mfa.enroll({ factorType: "totp", friendlyName: "Kestrium 2026-12-15" });
      assert.equal(enrolled.error, null);
      assert.match(
        enrolled.data.totp.uri,
        /^otpauth:\/\/totp\/Kestrium:ann\.lee@example\.com\?secret=[A-Z2-7]+&issuer=Kestrium$/,
      );
      assert.match(enrolled.data.totp.qr_code, /^data:image\/svg\+xml;utf-8,(data:image\/svg\+xml;utf-8,)?<svg /);
      const factorId = enrolled.data.id;
      const current = totpCode(enrolled.data.totp.secret);
      const refused = await supabase.auth.mfa.challengeAndVerify({
        factorId,
        code: current === "000000" ? "111111" : "000000",
      });
      assert.ok(refused.error);
      const turnedOn = await supabase.auth.mfa.challengeAndVerify({ factorId, code: current });
      assert.equal(turnedOn.error, null);
      const raised = await supabase.auth.mfa.getAuthenticatorAssuranceLevel();
      assert.equal(raised.data.currentLevel, "aal2");
      assert.equal(raised.data.nextLevel, "aal2");
      const factors = await supabase.auth.mfa.listFactors();
      assert.deepEqual(
        factors.data.totp.map((factor) => [factor.id, factor.status]),
        [[factorId, "verified"]],
      );

      const generated = await supabase.functions.invoke("mfa-recovery", { body: { action: "generate" } });
      assert.equal(generated.error, null);
      assert.equal(generated.data.codes.length, 10);
      for (const code of generated.data.codes) assert.match(code, /^[A-Z]{5}-[A-Z]{5}$/);

      // A new sign-in stops at aal1 until the second step; a recovery code is
      // that step for a lost phone, and works once.
      const phoneless = client(service.url);
      await phoneless.auth.signInWithPassword({ email, password });
      const pending = await phoneless.auth.mfa.getAuthenticatorAssuranceLevel();
      assert.deepEqual([pending.data.currentLevel, pending.data.nextLevel], ["aal1", "aal2"]);
      const blocked = await phoneless.functions.invoke("record-consent", { body: {} });
      assert.equal(await functionError(blocked.error), "mfa_required");
      const badCode = await phoneless.functions.invoke("mfa-recovery", {
        body: { action: "redeem", code: "AAAAA-AAAAA" },
      });
      assert.equal(await functionError(badCode.error), "invalid_code");
      const redeemed = await phoneless.functions.invoke("mfa-recovery", {
        body: { action: "redeem", code: ` ${generated.data.codes[3].toLowerCase()} ` },
      });
      assert.equal(redeemed.error, null);
      await phoneless.auth.refreshSession();
      assert.deepEqual((await phoneless.auth.mfa.listFactors()).data.all, []);
      const after = await phoneless.auth.mfa.getAuthenticatorAssuranceLevel();
      assert.equal(after.data.nextLevel, "aal1");
      const reused = await phoneless.functions.invoke("mfa-recovery", {
        body: { action: "redeem", code: generated.data.codes[3] },
      });
      assert.equal(await functionError(reused.error), "invalid_code");

      // Consent: recorded, then read back as the account screen reads it.
      const recorded = await phoneless.functions.invoke("record-consent", {
        body: {
          doc_key: "terms",
          version: "v2.0-2026-10-18",
          full_name: "Ann Lee",
          clause_keys: clauseKeys,
          content_hash: contentHash,
        },
      });
      assert.equal(recorded.error, null);
      const rows = await phoneless
        .from("consent_records")
        .select(
          "id, accepted_at, version, full_name, content_hash, record_hash, consent_clause_acks(clause_key, label)",
        )
        .order("accepted_at", { ascending: false })
        .limit(1);
      assert.equal(rows.error, null);
      assert.equal(rows.data.length, 1);
      const [row] = rows.data;
      assert.equal(row.id, recorded.data.record_id);
      assert.equal(row.version, "v2.0-2026-10-18");
      assert.equal(row.content_hash, contentHash);
      assert.match(row.record_hash, /^[0-9a-f]{64}$/);
      assert.deepEqual(
        row.consent_clause_acks.map((ack) => ack.clause_key),
        clauseKeys,
      );
      assert.match(row.consent_clause_acks[3].label, /^I assume all risk/);

      const copy = await phoneless.functions.invoke("consent-copy", { body: { record_id: row.id } });
      assert.deepEqual(copy.data, { to: email });
      const noRecord = await phoneless.functions.invoke("consent-copy", { body: { record_id: "not-a-record" } });
      assert.equal(await functionError(noRecord.error), "no_record");

      const report = await phoneless.functions.invoke("report-run", {
        body: {
          run_id: "run-1",
          kind: "review",
          outcome: "finished",
          seconds: 12,
          calls: 3,
          left_app: false,
          app_build: "dev",
        },
      });
      assert.equal(report.error, null);

      // Password change, then a reset by emailed code.
      const changed = await phoneless.auth.updateUser({ password: "a brand new password" });
      assert.equal(changed.error, null);
      assert.equal(
        (await client(service.url).auth.signInWithPassword({ email, password: "a brand new password" })).error,
        null,
      );
      const resetter = client(service.url);
      assert.equal((await resetter.auth.resetPasswordForEmail(email)).error, null);
      const recovery = await resetter.auth.verifyOtp({
        email,
        token: latestCode(service.dataFolder, email),
        type: "recovery",
      });
      assert.equal(recovery.error, null);
      assert.equal((await resetter.auth.updateUser({ password: "reset password 123" })).error, null);
      assert.equal(
        (await client(service.url).auth.signInWithPassword({ email, password: "reset password 123" })).error,
        null,
      );

      // Sign-out ends the session at the service, not just in the client.
      const token = (await phoneless.auth.getSession()).data.session.access_token;
      assert.equal((await phoneless.auth.signOut()).error, null);
      assert.ok((await supabase.auth.getUser(token)).error);

      // Deletion: only with "DELETE"; afterwards the account is gone.
      const deleter = client(service.url);
      await deleter.auth.signInWithPassword({ email, password: "reset password 123" });
      const unconfirmed = await deleter.functions.invoke("delete-account", { body: { confirm: "delete" } });
      assert.equal(await functionError(unconfirmed.error), "Type DELETE to confirm.");
      const deleted = await deleter.functions.invoke("delete-account", { body: { confirm: "DELETE" } });
      assert.equal(deleted.error, null);
      const gone = await client(service.url).auth.signInWithPassword({ email, password: "reset password 123" });
      assert.ok(gone.error);
    });
  });
}
