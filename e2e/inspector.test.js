// The variables the app's WebKit processes start with. The shipped app
// ignores the variables that would open its page to other programs: started
// with WebKit's inspector servers asked for, it listens on neither port. The
// automation build, which WebKitWebDriver drives through exactly that
// variable, shows that the check sees a socket when there is one. Both ask
// Skia to paint on the CPU in the web process, which WebKit starts after the
// app has set the variable, unless someone set it first.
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

// Starts a build with these variables added and resolves once its page has
// a web process, with that process's environment.
async function startWithPage(binary, variables) {
  const home = makeHome();
  const env = {
    ...process.env,
    HOME: home,
    TMPDIR: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_CONFIG_HOME: join(home, "config"),
    GSETTINGS_BACKEND: "memory",
    MESA_SHADER_CACHE_DISABLE: "true",
    ...variables,
  };
  for (const [name, value] of Object.entries(env)) if (value === undefined) delete env[name];
  const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "inherit"] });
  const stop = async () => {
    await stopChild(child);
    removeHome(home);
  };
  for (let attempt = 0; attempt < 600; attempt++) {
    if (child.exitCode !== null) break;
    const web = descendants(child.pid).find((process) => process.name.startsWith("WebKitWebProces"));
    if (web) {
      try {
        const environment = readFileSync(`/proc/${web.pid}/environ`, "utf8").split("\0");
        return { environment, stop };
      } catch {
        // just started or gone meanwhile: look again
      }
    }
    await new Promise((done) => setTimeout(done, 50));
  }
  await stop();
  throw new Error(`${binary} showed no page`);
}

// Starts a build with both inspector variables set and resolves once its
// page has a web process (the inspector servers start with the web context,
// before any web process), with the ports it was told.
async function startAsked(binary) {
  const [server, http] = [await freePort(), await freePort()];
  const app = await startWithPage(binary, {
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${server}`,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
  });
  return { ports: [server, http], stop: app.stop };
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

describe("painting on the CPU", () => {
  const running = [];
  after(async () => {
    for (const app of running) await app.stop();
  });
  const painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

  // The web process's value: undefined when it has none.
  const paintingIn = (environment) => {
    const entry = environment.find((line) => line.startsWith(`${painting}=`));
    return entry === undefined ? undefined : entry.slice(painting.length + 1);
  };

  for (const [name, binary, given, expected] of [
    ["the shipped app asks for it", shipped, undefined, "1"],
    ["the automation build asks for it the same", automation, undefined, "1"],
    ["a value someone set is kept", shipped, "0", "0"],
    ["an empty value someone set is kept", shipped, "", ""],
  ]) {
    it(`${name} (the web process starts with ${painting}=${JSON.stringify(expected)})`, async () => {
      const app = await startWithPage(binary, { [painting]: given });
      running.push(app);
      assert.equal(paintingIn(app.environment), expected);
      await app.stop();
      running.pop();
    });
  }
});
