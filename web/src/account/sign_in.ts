// Sign in, forgotten passwords, creating an account, and the emailed-code
// screen in its two modes.
import { busyButton, byId, fieldValue, setText, setVerbatimText } from "../shell/dom";
import { html, wordedText } from "../shell/markup";
import { word } from "../shell/wording";
import { accountServiceUrl, buildInfo } from "../shell/build_info";
import { showScreen } from "../shell/screens";
import { closeSheet, openSheet } from "../shell/sheet";
import { accountFetch } from "./account_fetch";
import { type AccountFailure, accountFailure, failureText, isKeyringFailure, keyringText } from "./account_failures";
import { SERVICE_UNAVAILABLE, accountService, sessionKeyringFailure } from "./service";
import { EMAIL_SHAPE, MIN_PASSWORD_LENGTH, isEmailedCode, withoutWhiteSpace } from "./sign_in_rules";

type CodeMode = "signup" | "reset";

const COULD_NOT_SEND = "We couldn't send a code right now. Please try again in a minute.";

let codeMode: CodeMode = "signup";
let codeEmail = "";
// The name typed at sign-up, to prefill the consent signature of that
// account only: someone else signing in on this computer later (the
// sign-up not finished, or finished and signed out) signs in their own name.
let typedAtSignUp: { email: string; name: string } | null = null;

export function nameTypedAtSignUp(email: string): string {
  return typedAtSignUp && typedAtSignUp.email.toLowerCase() === email.toLowerCase() ? typedAtSignUp.name : "";
}

// How the service delivers its codes, once it has said: "outbox" when it has
// no mail server and leaves each message for its administrator.
let delivery: { url: string; outbox: boolean } | null = null;

async function learnDelivery(): Promise<void> {
  const url = accountServiceUrl();
  if (delivery?.url === url) return;
  try {
    const answer = await accountFetch()(`${url.replace(/\/+$/, "")}/auth/v1/settings`, {
      headers: { apikey: buildInfo.publishableKey },
    });
    const settings: unknown = answer.ok ? await answer.json() : null;
    if (!settings || typeof settings !== "object") return;
    delivery = { url, outbox: (settings as { mail_delivery?: unknown }).mail_delivery === "outbox" };
  } catch {
    // Unanswered: the e-mail wording stands, and the next code asks again.
  }
}

function codesGoToOutbox(): boolean {
  return delivery?.url === accountServiceUrl() && delivery.outbox;
}

function clearField(id: string): void {
  const field = byId<HTMLInputElement>(id);
  if (field) field.value = "";
}

function focusLater(id: string, delay: number): void {
  setTimeout(() => byId(id)?.focus(), delay);
}

// line: a text already worded for the desktop, shown as it is.
export function openCodeScreen(mode: CodeMode, email: string, line?: string): void {
  codeMode = mode;
  codeEmail = email;
  const outbox = codesGoToOutbox();
  setText("verify-title", mode === "reset" ? "Reset your password" : outbox ? "Enter your code" : "Check your email");
  if (line) setVerbatimText("verify-sub", line);
  else if (outbox) {
    setVerbatimText(
      "verify-sub",
      wordedText`This account service doesn't send email: your administrator will give you the 6-digit code for ${email}.`,
    );
  } else setVerbatimText("verify-sub", wordedText`We sent a 6-digit code to ${email}.`);
  clearField("verify-code");
  clearField("verify-password");
  const passwordField = byId("verify-password-field");
  if (passwordField) passwordField.hidden = mode !== "reset";
  setText("verify-error", "");
  showScreen("verify");
  focusLater("verify-code", 50);
}

// A sign-in, sign-up or code step's outcome: the library's answer, or what
// it threw (a session the keyring would not keep is thrown, not returned).
async function settled<T extends { error: unknown }>(step: () => Promise<T>): Promise<T | { error: unknown }> {
  try {
    return await step();
  } catch (thrown) {
    return { error: thrown };
  }
}

// Null when the code was sent, else the text to show (worded, shown
// verbatim): the service's refusal reads as the screen's own words (fallback).
async function sendCode(mode: CodeMode, email: string, fallback: string): Promise<string | null> {
  const auth = accountService().auth;
  const { error } = await settled<{ error: unknown }>(() =>
    mode === "signup" ? auth.resend({ type: "signup", email }) : auth.resetPasswordForEmail(email),
  );
  if (!error) {
    await learnDelivery();
    return null;
  }
  return failureText(accountFailure(error), accountServiceUrl()) ?? word(fallback);
}

// The sign-in screen after a step that the service took (the address is
// confirmed, the account made) but whose sign-in the keyring did not keep.
function backToSignIn(email: string, line: string): void {
  const field = byId<HTMLInputElement>("signin-email");
  if (field) field.value = email;
  clearField("signin-password");
  setText("signin-note", "");
  setText("signin-error", line);
  showScreen("signin");
}

async function signIn(signedIn: () => Promise<void>): Promise<void> {
  setText("signin-error", "");
  setText("signin-note", "");
  const email = fieldValue("signin-email").trim();
  const password = fieldValue("signin-password");
  const { error } = await busyButton("signin-btn", "Signing in…", () =>
    settled(() => accountService().auth.signInWithPassword({ email, password })),
  );
  if (error) {
    const failure = accountFailure(error);
    const text = failureText(failure, accountServiceUrl());
    if (text) {
      setVerbatimText("signin-error", text);
    } else if (/confirm/i.test((error as { message?: string }).message ?? "")) {
      const unsent = await sendCode("signup", email, COULD_NOT_SEND);
      const sentLine = codesGoToOutbox()
        ? "Your email isn't confirmed yet. Your administrator will give you a new code."
        : "Your email isn't confirmed yet. We've sent a new code.";
      openCodeScreen("signup", email, unsent ?? word(sentLine));
    } else {
      setText("signin-error", "That email and password didn't work. Check them and try again.");
    }
    return;
  }
  clearField("signin-password");
  await signedIn();
}

function openResetSheet(typed: string): void {
  openSheet(
    html`<h2 class="sheet-title" id="sheet-title">Reset your password</h2>
     <p class="sheet-sub">Enter the email address on your account and we'll send a 6-digit reset code.</p>
     <label class="field">Email<input id="reset-email" type="email" autocomplete="username" /></label>
     <p class="error" id="reset-error" role="alert"></p>
     <button class="primary" id="reset-send" type="button">Send 6-digit code</button>`,
    (body) => {
      const field = body.querySelector<HTMLInputElement>("#reset-email");
      if (field) field.value = typed;
      setTimeout(() => field?.focus(), 40);
      body.querySelector("#reset-send")?.addEventListener("click", async () => {
        setText("reset-error", "");
        const email = fieldValue("reset-email").trim();
        if (!EMAIL_SHAPE.test(email)) {
          setText("reset-error", "Enter a valid email address.");
          return;
        }
        const unsent = await busyButton("reset-send", "Sending…", () => sendCode("reset", email, COULD_NOT_SEND));
        if (unsent) {
          setVerbatimText("reset-error", unsent);
          return;
        }
        const signInEmail = byId<HTMLInputElement>("signin-email");
        if (signInEmail) signInEmail.value = email;
        closeSheet();
        openCodeScreen("reset", email);
      });
    },
  );
}

async function forgotPassword(): Promise<void> {
  setText("signin-error", "");
  const email = fieldValue("signin-email").trim();
  if (!EMAIL_SHAPE.test(email)) {
    openResetSheet(email);
    return;
  }
  const unsent = await busyButton("forgot-btn", "Sending…", () => sendCode("reset", email, COULD_NOT_SEND));
  if (unsent) setVerbatimText("signin-error", unsent);
  else openCodeScreen("reset", email);
}

async function signUp(signedIn: () => Promise<void>): Promise<void> {
  setText("signup-error", "");
  const email = fieldValue("signup-email").trim();
  const name = fieldValue("signup-name").trim();
  const firm = fieldValue("signup-firm").trim();
  const password = fieldValue("signup-password");
  if (password.length < MIN_PASSWORD_LENGTH) {
    setText("signup-error", "Use at least 10 characters for your password.");
    return;
  }
  typedAtSignUp = { email, name };
  const data: Record<string, string> = { full_name: name };
  if (firm) data.firm_name = firm;
  const answer = await busyButton("signup-btn", "Creating your account…", () =>
    settled(() => accountService().auth.signUp({ email, password, options: { data } })),
  );
  if (answer.error || !("data" in answer)) {
    const failure = accountFailure(answer.error);
    if (isKeyringFailure(failure)) {
      // A service that signs new accounts straight in has made this one.
      clearField("signup-password");
      backToSignIn(email, `Your account is created. ${keyringText(failure, "sign in")}`);
      return;
    }
    const message = (answer.error as { message?: string } | null)?.message ?? "";
    setVerbatimText(
      "signup-error",
      failureText(failure, accountServiceUrl()) ??
        word(
          /registered|exists/i.test(message)
            ? "That email already has an account. Sign in instead."
            : message || SERVICE_UNAVAILABLE,
        ),
    );
    return;
  }
  const result = answer.data;
  if (result.user && result.user.identities?.length === 0) {
    setText(
      "signup-error",
      "That email already has an account. Sign in, or tap Forgot password on the sign-in screen.",
    );
    return;
  }
  // What was typed is this account's: the form is blank for whoever next
  // creates an account here.
  for (const id of ["signup-password", "signup-name", "signup-firm", "signup-email"]) clearField(id);
  if (result.session) {
    await signedIn();
    return;
  }
  await learnDelivery();
  openCodeScreen("signup", email);
}

async function resendCode(): Promise<void> {
  const mode = codeMode;
  const email = codeEmail;
  const unsent = await busyButton("verify-resend", "Sending…", () =>
    sendCode(mode, email, "We couldn't send a new code yet. Wait a minute and try again."),
  );
  // Another code screen opened meanwhile: this answer is not about it.
  if (codeMode !== mode || codeEmail !== email) return;
  if (unsent) setVerbatimText("verify-sub", unsent);
  else if (codesGoToOutbox()) {
    setVerbatimText("verify-sub", wordedText`Your administrator will have a new 6-digit code for ${email}.`);
  } else setVerbatimText("verify-sub", wordedText`We sent a new code to ${email}.`);
}

async function checkCode(signedIn: () => Promise<void>): Promise<void> {
  setText("verify-error", "");
  const code = withoutWhiteSpace(fieldValue("verify-code"));
  if (!isEmailedCode(code)) {
    setText("verify-error", "Enter the code from the email (6 digits).");
    return;
  }
  const newPassword = fieldValue("verify-password");
  if (codeMode === "reset" && newPassword.length < MIN_PASSWORD_LENGTH) {
    setText("verify-error", "Use at least 10 characters for your new password.");
    return;
  }
  const mode = codeMode;
  const email = codeEmail;
  const message = await busyButton("verify-btn", "Checking…", async () => {
    const auth = accountService().auth;
    const { error } = await settled(() =>
      auth.verifyOtp({ email, token: code, type: mode === "signup" ? "email" : "recovery" }),
    );
    if (error) {
      const failure = accountFailure(error);
      // The service took the code (it is spent) and the keyring refused
      // the sign-in it gave: the screen must not call the code wrong.
      if (isKeyringFailure(failure)) return { keyring: failure };
      return (
        failureText(failure, accountServiceUrl()) ??
        word("That code didn't work or has expired. Check it, or tap Send a new code.")
      );
    }
    if (mode === "reset") {
      const { error: refused } = await settled(() => auth.updateUser({ password: newPassword }));
      if (refused) {
        const failure = accountFailure(refused);
        if (failure === "unreachable") {
          return wordedText`Your code worked, but Kestrium couldn't reach the account service at ${accountServiceUrl()} to change your password. Check your connection, then tap Send a new code.`;
        }
        if (failure === "failed") {
          return wordedText`Your code worked, but the account service at ${accountServiceUrl()} answered with an error when changing your password. Try again in a few minutes, then tap Send a new code.`;
        }
        return word("Your code worked, but the new password was refused. Try a longer one.");
      }
    }
    return "";
  });
  if (typeof message === "object") {
    if (mode === "signup") {
      backToSignIn(email, `Your email address is confirmed. ${keyringText(message.keyring, "sign in")}`);
    } else {
      setText(
        "verify-error",
        `Your code worked, but your password isn't changed yet. ${keyringText(message.keyring, "tap Send a new code")}`,
      );
    }
    return;
  }
  if (message) {
    setVerbatimText("verify-error", message);
    return;
  }
  clearField("verify-password");
  await signedIn();
}

// The first screen when no session could be shown. A stored sign-in the
// keyring would not give (locked, and the desktop's prompt cancelled; none
// set up; no keyring running) is said, so a user signed in last time is not
// left wondering why they are signed out, nor why signing in fails next.
export function showSignInAtStart(): void {
  showScreen("signin");
  const failure = sessionKeyringFailure();
  if (failure) setText("signin-error", keyringText(failure, "sign in"));
}

export function wireSignInScreens(signedIn: () => Promise<void>): void {
  // Which service this copy signs in to, for the user telling support or
  // checking an administrator's setting.
  setVerbatimText("signin-service", wordedText`Account service: ${accountServiceUrl()}`);
  byId("signin-btn")?.addEventListener("click", () => void signIn(signedIn));
  byId("forgot-btn")?.addEventListener("click", () => void forgotPassword());
  byId("to-signup")?.addEventListener("click", () => {
    setText("signup-error", "");
    showScreen("signup");
  });
  for (const back of ["signup-back", "verify-back"]) byId(back)?.addEventListener("click", () => showScreen("signin"));
  byId("signup-btn")?.addEventListener("click", () => void signUp(signedIn));
  byId("verify-resend")?.addEventListener("click", () => void resendCode());
  byId("verify-btn")?.addEventListener("click", () => void checkCode(signedIn));
}
