// The phone build's wording turned into desktop wording: applied to the page
// once at load, to every text set through setText, and to sheet markup.
import { platform } from "./platform";

// Where a desktop keeps the user's secrets, as its users know it.
export type CredentialStore = "windows" | "linux";

const STORE_NAMES: Record<
  CredentialStore,
  { store: string; bare: string; storeOfThisComputer: string; sentence: string; short: string }
> = {
  windows: {
    store: "Windows Credential Manager",
    bare: "Windows Credential Manager",
    storeOfThisComputer: "this computer's Credential Manager",
    sentence: "Your key is saved in Windows Credential Manager, the encrypted store Windows uses for passwords.",
    short: "Credential Manager",
  },
  linux: {
    store: "the system keyring",
    bare: "system keyring",
    storeOfThisComputer: "this computer's keyring",
    sentence: "Your key is saved in the system keyring, the encrypted store your desktop uses for passwords.",
    short: "keyring",
  },
};

function wordingTable(store: CredentialStore): ReadonlyArray<readonly [RegExp, string]> {
  const names = STORE_NAMES[store];
  return [
    [/Your key is saved in the iPhone's Keychain, the encrypted storage iOS uses for passwords\./g, names.sentence],
    [/Face ID isn't set up on this iPhone\./g, "Unlocking with Face ID isn't available on this computer."],
    [/iPhone Passwords, /g, ""],
    [/this iPhone's Keychain/g, names.storeOfThisComputer],
    [/the iPhone's Keychain/g, names.store],
    [/iOS Keychain/g, names.bare],
    [/Keychain/g, names.short],
    [/this iPhone/g, "this computer"],
    [/iPhone/g, "computer"],
    [/type what you need above and tap the arrow\./g, "type what you need above and press Enter."],
    [/\bTap\b/g, "Click"],
    [/\btap\b/g, "click"],
    [/\bTapping\b/g, "Clicking"],
    [/\btapping\b/g, "clicking"],
    // The phone texts the table above does not reach: on a computer the
    // authenticator is just an app, and nothing unlocks with a face.
    [/a 6-digit code from an app on your phone/g, "a 6-digit code from your authenticator app"],
    [/ Face ID keeps unlocking the app day to day\./g, ""],
    [/outside this phone/g, "outside this computer"],
    [/done on this phone/g, "done on this computer"],
    [/Signing in on a new phone/g, "Signing in on a new computer"],
    [/If you lose your phone,/g, "If you lose your authenticator app,"],
    [/Lost your phone\?/g, "Lost your authenticator app?"],
    [/set it up on your new phone\./g, "set it up again."],
  ];
}

const TABLES: Record<CredentialStore, ReadonlyArray<readonly [RegExp, string]>> = {
  windows: wordingTable("windows"),
  linux: wordingTable("linux"),
};

// Windows' wording names its Credential Manager; on Linux that would tell
// users their keys are somewhere they are not.
export function desktopWording(text: string, store: CredentialStore = platform.linux ? "linux" : "windows"): string {
  let result = text;
  for (const [pattern, replacement] of TABLES[store]) result = result.replace(pattern, replacement);
  return result;
}

// The wording of this page's platform; outside desktop the text is unchanged.
export function word(text: string): string {
  return platform.desktop && text ? desktopWording(text) : text;
}

const WORDED_ATTRIBUTES = ["aria-label", "placeholder", "title"] as const;

// Every text node and the three attributes under root, each changed only when
// the wording alters it.
export function applyWordingToTree(root: Node, change: (text: string) => string = word): void {
  const document = root.ownerDocument ?? (root as Document);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? "";
    const changed = change(text);
    if (changed !== text) node.nodeValue = changed;
  }
  const elements =
    root instanceof Element ? [root, ...root.querySelectorAll("*")] : [...(root as ParentNode).querySelectorAll("*")];
  for (const element of elements) {
    for (const name of WORDED_ATTRIBUTES) {
      const value = element.getAttribute(name);
      if (value === null) continue;
      const changed = change(value);
      if (changed !== value) element.setAttribute(name, changed);
    }
  }
}
