// LibreOffice as an independent reader of the Word files a journey saves,
// through native/tests/interop/libreoffice.py (Debian's python3 with uno).
// One LibreOffice serves the whole file: its start takes many seconds, so a
// journey starts it beside the app and asks it about files as they come.
import { spawn } from "node:child_process";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const helper = join(resolve(import.meta.dirname, "../.."), "native/tests/interop/libreoffice.py");

// Resolves once LibreOffice is up with read(path) → what it sees in that
// file ({redlines, comments, accepted, rejected}, see the helper), and stop().
export async function startLibreOffice() {
  const child = spawn("/usr/bin/python3", [helper, "--serve"], { stdio: ["pipe", "pipe", "inherit"] });
  const exited = new Promise((done) => child.once("exit", (code, signal) => done(code ?? signal)));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async () => {
    const line = await Promise.race([lines.next(), exited.then((how) => ({ done: true, how }))]);
    if (line.done) throw new Error(`the LibreOffice helper ended (${line.how ?? "no more output"})`);
    return JSON.parse(line.value);
  };
  const stop = async () => {
    child.stdin.end();
    const timer = setTimeout(() => child.kill(), 30000);
    await exited;
    clearTimeout(timer);
  };
  try {
    const ready = await next();
    if (!ready.ready) throw new Error(`unexpected first line from the LibreOffice helper: ${JSON.stringify(ready)}`);
  } catch (error) {
    child.kill();
    await exited;
    throw error;
  }
  // One question at a time: answers come back in the order asked.
  let queue = Promise.resolve();
  const read = (path) => {
    const answer = queue.then(async () => {
      child.stdin.write(`${path}\n`);
      const seen = await next();
      if (seen.error) throw new Error(`LibreOffice on ${path}: ${seen.error}`);
      return seen;
    });
    queue = answer.catch(() => {});
    return answer;
  };
  return { read, stop };
}
