// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { platformFrom } from "../../src/shell/platform";
import { applyWordingToTree, desktopWording } from "../../src/shell/wording";

describe("desktop wording", () => {
  it.each([
    ["Ask, or type what you need above and tap the arrow.", "Ask, or type what you need above and press Enter."],
    ["Tap Set up, then tap Done.", "Click Set up, then click Done."],
    ["Tapping the code copies it; tapping again pastes.", "Clicking the code copies it; clicking again pastes."],
    ["Taps, tapped and Tapestry stay as they are.", "Taps, tapped and Tapestry stay as they are."],
    ["Your key stays in this iPhone's Keychain.", "Your key stays in this computer's Credential Manager."],
    [
      "Your key is saved in the iPhone's Keychain, the encrypted storage iOS uses for passwords.",
      "Your key is saved in Windows Credential Manager, the encrypted store Windows uses for passwords.",
    ],
    ["Kept on this iPhone, not on any other iPhone.", "Kept on this computer, not on any other computer."],
    ["iPhone Passwords, Google Authenticator", "Google Authenticator"],
    [
      "Kestrium will also ask for a 6-digit code from an app on your phone — iPhone Passwords, Google Authenticator or Authy. Someone who learns your password still can't get in. Face ID keeps unlocking the app day to day.",
      "Kestrium will also ask for a 6-digit code from your authenticator app — Google Authenticator or Authy. Someone who learns your password still can't get in.",
    ],
    [
      "If you lose your phone, one of these codes gets you back in. Keep them somewhere safe outside this phone — your password manager.",
      "If you lose your authenticator app, one of these codes gets you back in. Keep them somewhere safe outside this computer — your password manager.",
    ],
    ["Signing in on a new phone needs your password.", "Signing in on a new computer needs your password."],
    [
      "This is a mechanical check, done on this phone. It doesn't judge the terms themselves.",
      "This is a mechanical check, done on this computer. It doesn't judge the terms themselves.",
    ],
    ["Describe the new deal above, then tap the arrow.", "Describe the new deal above, then click the arrow."],
    ["Lost your phone? Use a recovery code", "Lost your authenticator app? Use a recovery code"],
    [
      "This turns two-step sign-in off so you can set it up on your new phone.",
      "This turns two-step sign-in off so you can set it up again.",
    ],
    ["", ""],
  ])("%j", (phone, desktop) => {
    expect(desktopWording(phone)).toBe(desktop);
  });

  it.each([
    ["Your key stays in this iPhone's Keychain.", "Your key stays in this computer's keyring."],
    [
      "Your key is saved in the iPhone's Keychain, the encrypted storage iOS uses for passwords.",
      "Your key is saved in the system keyring, the encrypted store your desktop uses for passwords.",
    ],
    ["Remove it from the iOS Keychain.", "Remove it from the system keyring."],
  ])("on Linux names the system keyring: %j", (phone, linux) => {
    expect(desktopWording(phone, "linux")).toBe(linux);
  });

  it("changes text nodes and the three attributes, and nothing else", () => {
    document.body.innerHTML =
      '<div title="Tap to open" data-hint="tap"><p>Tap here</p><input placeholder="tap the arrow" aria-label="Tap"></div>';
    applyWordingToTree(document.body, desktopWording);
    expect(document.body.innerHTML).toBe(
      '<div title="Click to open" data-hint="tap"><p>Click here</p><input placeholder="click the arrow" aria-label="Click"></div>',
    );
  });
});

describe("platform", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120", { desktop: true, mac: false }],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", { desktop: true, mac: true }],
    [
      "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
      { desktop: true, mac: false, linux: true },
    ],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", { desktop: false, android: true }],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15", { desktop: false, iphone: true }],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) Macintosh", { desktop: false, mac: false }],
  ])("%s", (userAgent, expected) => {
    expect(platformFrom(userAgent, true)).toMatchObject(expected);
  });
});
