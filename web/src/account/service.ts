// The account service as the rest of the client uses it: one client of the
// service's own library, configured by the build and the installation, and small wrappers whose
// failures carry the text the user sees.
import { createClient, type Session, type SupabaseClient } from "@supabase/supabase-js";
import { accountServiceUrl, buildInfo } from "../shell/build_info";
import { accountFetch } from "./account_fetch";
import { platform } from "../shell/platform";
import { type KeyringFailure, keyringFailureOf } from "../shell/keyring";
import { stored } from "../shell/stored_data";
import { SecureSessionStorage, shellSecureCommands } from "./session_storage";

export const SERVICE_UNAVAILABLE = "The service is unavailable. Please try again.";

let client: SupabaseClient | null = null;
let sessionArea: SecureSessionStorage | Storage | null = null;

function sessionStorageArea(): SecureSessionStorage | Storage {
  sessionArea ??= platform.shell
    ? new SecureSessionStorage(shellSecureCommands, window.localStorage)
    : window.localStorage;
  return sessionArea;
}

// Why the last read of the stored sign-in found nothing, when the keyring
// would not give it (locked, none set up, none running); null when it simply
// holds none.
export function sessionKeyringFailure(): KeyringFailure | null {
  const area = sessionArea;
  return area instanceof SecureSessionStorage && area.lastReadFailure ? keyringFailureOf(area.lastReadFailure) : null;
}

export function accountService(): SupabaseClient {
  client ??= createClient(accountServiceUrl(), buildInfo.publishableKey, {
    global: { fetch: accountFetch() },
    auth: {
      storageKey: stored.session.name,
      storage: sessionStorageArea(),
      persistSession: true,
      autoRefreshToken: true,
      detectSessionInUrl: false,
      flowType: "implicit",
    },
  });
  return client;
}

export async function currentSession(): Promise<Session | null> {
  try {
    const { data } = await accountService().auth.getSession();
    return data.session;
  } catch {
    return null;
  }
}

export interface SignedInUser {
  id: string;
  email: string;
}

// Who is signed in, as the service sees it now. Null when there is no
// session or the service has ended it (signed out on another computer,
// lapsed, or the account is gone); the library may still hold it then.
// Without an answer from the service (offline), the stored session's user.
export async function signedInUser(): Promise<SignedInUser | null> {
  const session = await currentSession();
  if (!session?.user?.id) return null;
  const kept = { id: session.user.id, email: session.user.email ?? "" };
  let answer: Awaited<ReturnType<SupabaseClient["auth"]["getUser"]>>;
  try {
    answer = await accountService().auth.getUser();
  } catch {
    return kept;
  }
  const user = answer.data.user;
  if (user?.id) return { id: user.id, email: user.email ?? "" };
  const status = (answer.error as { status?: number } | null)?.status;
  if (status === 401 || status === 403 || answer.error?.name === "AuthSessionMissingError") return null;
  return (await currentSession()) ? kept : null;
}

// Ends the session on this computer. The service may refuse to end a session
// it no longer has (revoked, or its user deleted); the session must leave
// this computer all the same.
export async function endSession(): Promise<void> {
  await accountService()
    .auth.signOut()
    .catch(() => undefined);
  if (!(await currentSession())) return;
  await accountService()
    .auth.signOut({ scope: "local" })
    .catch(() => undefined);
  if (!(await currentSession())) return;
  await Promise.resolve(sessionStorageArea().removeItem(stored.session.name)).catch(() => undefined);
}

export async function hasSession(): Promise<boolean> {
  return (await currentSession()) !== null;
}

export async function accessToken(): Promise<string | null> {
  return (await currentSession())?.access_token ?? null;
}

// Calls a server function. A failure carries the function's `error` field
// (a code such as "limit", or a sentence), else the general message.
export async function callFunction<T>(name: string, body: Record<string, unknown>): Promise<T> {
  let result: Awaited<ReturnType<SupabaseClient["functions"]["invoke"]>>;
  try {
    result = await accountService().functions.invoke(name, { body });
  } catch {
    throw new Error(SERVICE_UNAVAILABLE);
  }
  if (!result.error) return result.data as T;
  let text: string | undefined;
  try {
    const context = (result.error as { context?: Response }).context;
    const parsed: unknown = await context?.json();
    if (parsed && typeof parsed === "object" && typeof (parsed as { error?: unknown }).error === "string") {
      text = (parsed as { error: string }).error;
    }
  } catch {
    // not JSON
  }
  throw new Error(text ?? SERVICE_UNAVAILABLE);
}

export interface ConsentRecordRow {
  id: string;
  accepted_at: string;
  version: string;
  full_name: string;
  content_hash: string;
  record_hash: string;
  consent_clause_acks: { clause_key: string; label: string }[];
}

// The newest consent record with its acknowledgments, or null.
export async function latestConsentRecord(): Promise<ConsentRecordRow | null> {
  const { data, error } = await accountService()
    .from("consent_records")
    .select("id, accepted_at, version, full_name, content_hash, record_hash, consent_clause_acks(clause_key, label)")
    .order("accepted_at", { ascending: false })
    .limit(1);
  if (error) throw new Error(error.message || SERVICE_UNAVAILABLE);
  return (data?.[0] as ConsentRecordRow | undefined) ?? null;
}
