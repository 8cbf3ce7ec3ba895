// The shipped app ignores the variables that would open its page to other
// programs: started with WebKit's inspector servers asked for, it listens on
// neither port. The automation build, which WebKitWebDriver drives through
// exactly that variable, shows that the check sees a socket when there is one.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { connect } from "node:net";
import { join, resolve } from "node:path";
import { after, describe, it } from "node:test";
import { makeHome, removeHome } from "./support/app.js";
import { freePort, stopChild } from "./support/processes.js";

const root = resolve(import.meta.dirname, "..");
const shipped = process.env.KESTRIUM_SHIPPED_APP ?? join(root, "build/native/kestrium");
const automation = process.env.KESTRIUM_APP ?? join(root, "build/native/kestrium-automation");

// The processes started by `pid`, at any depth.
function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), {
        parent: Number(fields[1]),
        name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
      });
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (of) => {
    for (const [child, facts] of parents) {
      if (facts.parent === of) {
        found.push({ pid: child, name: facts.name });
        walk(child);
      }
    }
  };
  walk(pid);
  return found;
}

function answers(port) {
  return new Promise((done) => {
    const socket = connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      done(true);
    });
    socket.once("error", () => done(false));
  });
}

// Starts a build with both inspector variables set and resolves once its
// page has a web process (the inspector servers start with the web context,
// before any web process), with the ports it was told.
async function startAsked(binary) {
  const home = makeHome();
  const [server, http] = [await freePort(), await freePort()];
  const env = {
    ...process.env,
    HOME: home,
    TMPDIR: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    GSETTINGS_BACKEND: "memory",
    MESA_SHADER_CACHE_DISABLE: "true",
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${server}`,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
  };
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "inherit"] });
  const stop = async () => {
    await stopChild(child);
    removeHome(home);
  };
  for (let attempt = 0; attempt < 600; attempt++) {
    if (child.exitCode !== null) break;
    if (descendants(child.pid).some((process) => process.name.startsWith("WebKitWebProces"))) {
      return { ports: [server, http], stop };
    }
    await new Promise((done) => setTimeout(done, 50));
  }
  await stop();
  throw new Error(`${binary} showed no page`);
}

describe("inspector variables", () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });

  it("open the automation build's inspector (the check sees a socket when there is one)", async () => {
    const app = await startAsked(automation);
    running.push(app);
    const open = await Promise.all(app.ports.map(answers));
    assert.ok(open.some(Boolean), `no inspector socket on ${app.ports.join(" or ")}`);
    await app.stop();
    running.pop();
  });

  it("open nothing in the shipped app", async () => {
    const app = await startAsked(shipped);
    running.push(app);
    assert.deepEqual(await Promise.all(app.ports.map(answers)), [false, false]);
  });
});
