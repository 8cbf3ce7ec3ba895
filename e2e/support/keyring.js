// The test session's login keyring locked and unlocked again (keyring.py).
import { execFileSync } from "node:child_process";
import { join } from "node:path";

const helper = join(import.meta.dirname, "keyring.py");

function run(action) {
  return execFileSync("/usr/bin/python3", [helper, action], { encoding: "utf8" }).trim();
}

export function lockKeyring() {
  if (run("lock") !== "locked") throw new Error("the login keyring did not lock");
}

export function unlockKeyring() {
  if (run("unlock") !== "unlocked") throw new Error("the login keyring did not unlock");
}
