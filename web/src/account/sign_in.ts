// Sign in, forgotten passwords, creating an account, and the emailed-code
// screen in its two modes.
import { busyButton, byId, fieldValue, setText, setVerbatimText } from "../shell/dom";
import { html, wordedText } from "../shell/markup";
import { showScreen } from "../shell/screens";
import { closeSheet, openSheet } from "../shell/sheet";
import { accountService } from "./service";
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

function clearField(id: string): void {
  const field = byId<HTMLInputElement>(id);
  if (field) field.value = "";
}

function focusLater(id: string, delay: number): void {
  setTimeout(() => byId(id)?.focus(), delay);
}

export function openCodeScreen(mode: CodeMode, email: string, line?: string): void {
  codeMode = mode;
  codeEmail = email;
  setText("verify-title", mode === "signup" ? "Check your email" : "Reset your password");
  if (line) setText("verify-sub", line);
  else setVerbatimText("verify-sub", wordedText`We sent a 6-digit code to ${email}.`);
  clearField("verify-code");
  clearField("verify-password");
  const passwordField = byId("verify-password-field");
  if (passwordField) passwordField.hidden = mode !== "reset";
  setText("verify-error", "");
  showScreen("verify");
  focusLater("verify-code", 50);
}

async function sendCode(mode: CodeMode, email: string): Promise<boolean> {
  const auth = accountService().auth;
  const { error } =
    mode === "signup" ? await auth.resend({ type: "signup", email }) : await auth.resetPasswordForEmail(email);
  return !error;
}

async function signIn(signedIn: () => Promise<void>): Promise<void> {
  setText("signin-error", "");
  setText("signin-note", "");
  const email = fieldValue("signin-email").trim();
  const password = fieldValue("signin-password");
  const { error } = await busyButton("signin-btn", "Signing in…", () =>
    accountService().auth.signInWithPassword({ email, password }),
  );
  if (error) {
    if (/confirm/i.test(error.message)) {
      await sendCode("signup", email);
      openCodeScreen("signup", email, "Your email isn't confirmed yet. We've sent a new code.");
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
        const sent = await busyButton("reset-send", "Sending…", () => sendCode("reset", email));
        if (!sent) {
          setText("reset-error", COULD_NOT_SEND);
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
  const sent = await busyButton("forgot-btn", "Sending…", () => sendCode("reset", email));
  if (sent) openCodeScreen("reset", email);
  else setText("signin-error", COULD_NOT_SEND);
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
  const { data: result, error } = await busyButton("signup-btn", "Creating your account…", () =>
    accountService().auth.signUp({ email, password, options: { data } }),
  );
  if (error) {
    setText(
      "signup-error",
      /registered|exists/i.test(error.message) ? "That email already has an account. Sign in instead." : error.message,
    );
    return;
  }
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
  if (result.session) await signedIn();
  else openCodeScreen("signup", email);
}

async function resendCode(): Promise<void> {
  const sent = await busyButton("verify-resend", "Sending…", () => sendCode(codeMode, codeEmail));
  if (sent) setVerbatimText("verify-sub", wordedText`We sent a new code to ${codeEmail}.`);
  else setText("verify-sub", "We couldn't send a new code yet. Wait a minute and try again.");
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
  const message = await busyButton("verify-btn", "Checking…", async () => {
    const auth = accountService().auth;
    const { error } = await auth.verifyOtp({
      email: codeEmail,
      token: code,
      type: codeMode === "signup" ? "email" : "recovery",
    });
    if (error) return "That code didn't work or has expired. Check it, or tap Send a new code.";
    if (codeMode === "reset") {
      const { error: refused } = await auth.updateUser({ password: newPassword });
      if (refused) return "Your code worked, but the new password was refused. Try a longer one.";
    }
    return "";
  });
  if (message) {
    setText("verify-error", message);
    return;
  }
  clearField("verify-password");
  await signedIn();
}

export function wireSignInScreens(signedIn: () => Promise<void>): void {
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
