// Child processes and ports for the suites that start programs.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { basename } from "node:path";

// A port nothing listens on right now, on the loopback interface.
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((done) => child.once("exit", done));
  child.kill();
  await exited;
}

// Resolves once url answers at all; fails when the child exits first.
export async function waitUntilListening(child, url, name) {
  for (let attempt = 0; attempt < 200; attempt++) {
    if (child.exitCode !== null) throw new Error(`${name} exited with ${child.exitCode}`);
    try {
      await fetch(url);
      return;
    } catch {
      await new Promise((done) => setTimeout(done, 50));
    }
  }
  throw new Error(`${name} did not start listening`);
}

// Starts a program and resolves once readyUrl answers; a program that never
// does is stopped again before the error is raised.
export async function startListening(command, args, readyUrl, { env = process.env, stdio = "ignore" } = {}) {
  const child = spawn(command, args, { env, stdio });
  try {
    await waitUntilListening(child, readyUrl, basename(command));
  } catch (error) {
    await stopChild(child);
    throw error;
  }
  return () => stopChild(child);
}
