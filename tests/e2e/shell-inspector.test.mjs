// The page is never offered for remote inspection: WebKit's inspector variables, set in the
// environment the program starts with, open no port and reach none of WebKit's processes.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import { test } from "node:test";

import { homeEnv, makeHome, programPath, startDisplay, startSessionBus, waitFor } from "./harness.mjs";

const listen = () =>
  new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

// "open" when something answers on the port, "refused" otherwise.
const probe = (port) =>
  new Promise((resolve) => {
    const socket = net.connect({ host: "127.0.0.1", port });
    socket.once("connect", () => {
      socket.destroy();
      resolve("open");
    });
    socket.once("error", () => resolve("refused"));
  });

// The program and every process below it.
function tree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    for (const entry of fs.readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
        if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === all[i]) all.push(Number(entry));
      } catch {
        // gone meanwhile
      }
    }
  }
  return all;
}

test("inspector variables open no port and reach no WebKit process", async () => {
  const display = await startDisplay();
  const home = await makeHome();
  const [plain, http] = [await listen(), await listen()];
  const bus = await startSessionBus(home.runtimeDir);
  const program = spawn(programPath(), [], {
    env: {
      ...homeEnv(home),
      ...bus.env,
      DISPLAY: display.name,
      KEYVANE_STARTUP_PROBE: "Add group",
      WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${plain}`,
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${http}`,
    },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  program.stderr.on("data", (chunk) => (stderr += chunk));
  try {
    await waitFor("the first frame", () => stderr.includes("keyvane-startup-probe"), { timeout: 60000 });
    assert.equal(await probe(plain), "refused", "WEBKIT_INSPECTOR_SERVER");
    assert.equal(await probe(http), "refused", "WEBKIT_INSPECTOR_HTTP_SERVER");
    const processes = tree(program.pid);
    assert.ok(processes.length > 1, "WebKit's processes are running");
    for (const pid of processes.slice(1)) {
      let environ = "";
      try {
        environ = fs.readFileSync(`/proc/${pid}/environ`, "utf8");
      } catch {
        continue; // ended meanwhile
      }
      assert.doesNotMatch(environ, /WEBKIT_INSPECTOR/, `process ${pid}`);
    }
  } finally {
    const pids = tree(program.pid);
    program.kill("SIGTERM");
    await waitFor("the program to end", () => program.exitCode !== null || program.signalCode !== null, {
      timeout: 15000,
    }).catch(() => {});
    for (const pid of pids) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // ended already
      }
    }
    await bus.close();
    fs.rmSync(home.root, { recursive: true, force: true });
  }
});

// In automation mode the driver's variable stays, but only for a loopback address: 0.0.0.0 would
// offer the page, keys and all, to anyone on the network.
test("automation mode refuses an inspector address beyond this machine, before any window", async () => {
  const home = await makeHome();
  try {
    for (const address of ["0.0.0.0:2229", "192.168.1.4:2229", "[::]:2229", "localhost:2229"]) {
      const program = spawn(programPath(), [], {
        env: { ...homeEnv(home), KEYVANE_AUTOMATION: "1", WEBKIT_INSPECTOR_SERVER: address },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let stderr = "";
      program.stderr.on("data", (chunk) => (stderr += chunk));
      const status = await new Promise((resolve) => program.once("exit", (code) => resolve(code)));
      assert.equal(status, 101, address);
      assert.equal(
        stderr,
        "keyvane: WEBKIT_INSPECTOR_SERVER must name a port on a loopback address (127.0.0.0/8 or " +
          `::1), not "${address}": any other would open the catalogue to the network\n`,
      );
    }
  } finally {
    fs.rmSync(home.root, { recursive: true, force: true });
  }
});
