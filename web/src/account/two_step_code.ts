// The authenticator code asked for after the password, or a recovery code
// when the phone is lost.
import { accountServiceUrl } from "../shell/build_info";
import { busyButton, byId, fieldValue, setText, setVerbatimText } from "../shell/dom";
import { showScreen } from "../shell/screens";
import { stored } from "../shell/stored_data";
import { word } from "../shell/wording";
import { accountFailure, failureText, isKeyringFailure, keyringText } from "./account_failures";
import { SERVICE_UNAVAILABLE, accountService, callFunction } from "./service";
import { isAuthenticatorCode } from "./sign_in_rules";

let continuation: () => Promise<void> = async () => {};
let recoveryMode = false;

function applyMode(): void {
  setText("mfa-title", recoveryMode ? "Use a recovery code" : "Enter your code");
  setText(
    "mfa-sub",
    recoveryMode
      ? "Type one of the recovery codes you saved when you turned on two-step sign-in. This turns two-step sign-in off so you can set it up on your new phone."
      : "Open your authenticator app and type the 6-digit code for Kestrium.",
  );
  setText("mfa-toggle", recoveryMode ? "Use my authenticator app instead" : "Lost your phone? Use a recovery code");
  const field = byId<HTMLInputElement>("mfa-code");
  if (field) {
    field.value = "";
    field.inputMode = recoveryMode ? "text" : "numeric";
    field.autocomplete = recoveryMode ? "off" : "one-time-code";
    field.maxLength = recoveryMode ? 14 : 6;
    field.placeholder = recoveryMode ? "ABCDE-FGHIJ" : "";
    field.classList.toggle("code-input", !recoveryMode);
  }
  setText("mfa-error", "");
}

export function showTwoStepCodeScreen(then: () => Promise<void>): void {
  continuation = then;
  recoveryMode = false;
  applyMode();
  showScreen("mfa");
  setTimeout(() => byId("mfa-code")?.focus(), 50);
}

async function redeemRecoveryCode(code: string): Promise<string> {
  try {
    await callFunction("mfa-recovery", { action: "redeem", code });
  } catch (error) {
    const reason = error instanceof Error ? error.message : "";
    // No answer from the service is not a wrong code.
    if (reason === SERVICE_UNAVAILABLE) return word(SERVICE_UNAVAILABLE);
    return word(
      reason === "too_many_attempts"
        ? "Too many tries. Wait 15 minutes and try again."
        : "That recovery code didn't work. Check it and try again.",
    );
  }
  // The service has spent the code and turned two-step sign-in off: a
  // sign-in that can't be renewed now must not read as a wrong code (the
  // next try would be one, every code being gone).
  let renewal: unknown = null;
  try {
    renewal = (await accountService().auth.refreshSession()).error;
  } catch (thrown) {
    // A session the keyring would not keep is thrown, not returned.
    renewal = thrown;
  }
  localStorage.removeItem(stored.twoStepOffer.name);
  const failure = renewal ? accountFailure(renewal) : null;
  if (failure && isKeyringFailure(failure)) {
    return `${word("Your recovery code worked, and two-step sign-in is now off.")} ${keyringText(failure, "sign in")}`;
  }
  const unfinished = failure ? failureText(failure, accountServiceUrl()) : null;
  if (unfinished) return `${word("Your recovery code worked, and two-step sign-in is now off.")} ${unfinished}`;
  return "";
}

async function verifyAuthenticatorCode(code: string): Promise<string | null> {
  const mfa = accountService().auth.mfa;
  let error: unknown;
  try {
    const { data, error: unlisted } = await mfa.listFactors();
    const factor = data?.totp[0];
    if (unlisted) error = unlisted;
    else if (!factor) return null;
    else error = (await mfa.challengeAndVerify({ factorId: factor.id, code })).error;
  } catch (thrown) {
    // A raised session the keyring would not keep is thrown, not returned.
    error = thrown;
  }
  if (!error) return "";
  return (
    failureText(accountFailure(error), accountServiceUrl()) ??
    word("That code didn't work. Codes change every 30 seconds — try the current one.")
  );
}

async function check(): Promise<void> {
  setText("mfa-error", "");
  const code = fieldValue("mfa-code").trim();
  if (!recoveryMode && !isAuthenticatorCode(code)) {
    setText("mfa-error", "Enter the 6-digit code from your authenticator app.");
    return;
  }
  const message = await busyButton("mfa-btn", "Checking…", () =>
    recoveryMode ? redeemRecoveryCode(code) : verifyAuthenticatorCode(code),
  );
  if (message) {
    setVerbatimText("mfa-error", message);
    return;
  }
  await continuation();
}

// `signOut` is the app's whole sign-out, which leaves nothing of the account
// behind.
export function wireTwoStepCodeScreen(signOut: () => Promise<void>): void {
  byId("mfa-toggle")?.addEventListener("click", () => {
    recoveryMode = !recoveryMode;
    applyMode();
  });
  byId("mfa-btn")?.addEventListener("click", () => void check());
  byId("mfa-signout")?.addEventListener("click", () => void signOut());
}
