// A private accessibility bus for one test file, and a screen reader's view of the program.
//
//   const bus = await startAccessibilityBus(home);        // session bus + AT-SPI, under Xvfb
//   const probe = await startProbe(bus);                   // atspi-probe.py, already listening
//   const session = await startSession({ home, env: bus.env });
//   await probe.waitForApp("com.brontel.keyvane");
//   await probe.request({ op: "tree" });
//
// Nothing reaches the machine's own buses: the session bus, the accessibility bus that
// at-spi-bus-launcher starts on it and the registry it activates there all live in the home's
// runtime folder and end with the test file.
import { spawn } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";
import readline from "node:readline";

import { E2E_DIR, startDisplay, waitFor } from "./harness.mjs";

// Debian's interpreter, the one python3-pyatspi is installed for.
export const PYTHON = "/usr/bin/python3";
const PROBE = path.join(E2E_DIR, "atspi-probe.py");
const LAUNCHER = "/usr/libexec/at-spi-bus-launcher";
const REQUEST_DEADLINE_MS = 30000;

// Ends a process we started, and the group it leads, however the test run ends.
const started = new Set();
process.once("exit", () => {
  for (const pid of started) {
    try {
      process.kill(-pid, "SIGKILL");
    } catch {}
  }
});
function own(child) {
  started.add(child.pid);
  child.once("exit", () => started.delete(child.pid));
  return child;
}
async function end(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((resolve) => child.once("exit", resolve));
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    return;
  }
  const timer = setTimeout(() => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {}
  }, 3000);
  await gone;
  clearTimeout(timer);
}

export async function startAccessibilityBus(home) {
  const { name: display } = await startDisplay();
  const runtimeDir = path.join(home.root, "a11y-runtime");
  await fsp.mkdir(runtimeDir, { mode: 0o700, recursive: true });
  const socket = path.join(runtimeDir, "session-bus");
  const env = {
    DISPLAY: display,
    HOME: home.root,
    XDG_RUNTIME_DIR: runtimeDir,
    PATH: "/usr/bin:/bin",
    LANG: "C.UTF-8",
  };
  const dbus = own(
    spawn("dbus-daemon", ["--session", "--nofork", `--address=unix:path=${socket}`, "--print-address=1"], {
      env,
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    }),
  );
  let log = "";
  dbus.stderr.on("data", (chunk) => (log += chunk));
  const address = await new Promise((resolve, reject) => {
    dbus.stdout.once("data", (chunk) => resolve(String(chunk).trim()));
    dbus.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code}): ${log}`)));
  });
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  // The launcher owns org.a11y.Bus on the session bus and starts the accessibility bus, which
  // activates at-spi2-registryd when the first client asks for it.
  const launcher = own(
    spawn(LAUNCHER, ["--launch-immediately", "--a11y=1", "--screen-reader=1"], {
      env: busEnv,
      detached: true,
      stdio: ["ignore", "ignore", "pipe"],
    }),
  );
  launcher.stderr.on("data", (chunk) => (log += chunk));
  await waitFor(
    "the accessibility bus",
    () =>
      new Promise((resolve) => {
        const ask = spawn(
          "dbus-send",
          ["--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
          { env: busEnv, stdio: ["ignore", "pipe", "ignore"] },
        );
        let out = "";
        ask.stdout.on("data", (chunk) => (out += chunk));
        ask.once("exit", (code) => resolve(code === 0 && out.includes("unix:")));
      }),
    { timeout: 15000, interval: 100 },
  );
  return {
    // What the program needs to find the bus; nothing that turns the bridge off.
    env: { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: undefined, GTK_A11Y: undefined },
    busEnv,
    log: () => log,
    async close() {
      await end(launcher);
      await end(dbus);
    },
  };
}

export async function startProbe(bus) {
  if (!fs.existsSync(PYTHON)) throw new Error(`${PYTHON} is missing (python3-pyatspi needs it)`);
  const child = own(
    spawn(PYTHON, [PROBE], { env: bus.busEnv, detached: true, stdio: ["pipe", "pipe", "pipe"] }),
  );
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.resolve(JSON.parse(line)));
  child.once("exit", (code) => {
    for (const pending of waiting.splice(0)) {
      pending.reject(new Error(`atspi-probe.py ended (${code}): ${stderr}`));
    }
  });
  const next = () =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`atspi-probe.py gave no answer within ${REQUEST_DEADLINE_MS} ms: ${stderr}`)),
        REQUEST_DEADLINE_MS,
      );
      waiting.push({
        resolve: (value) => (clearTimeout(timer), resolve(value)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      });
    });
  const ready = await next();
  if (!ready.ready) throw new Error(`atspi-probe.py did not start: ${stderr}`);

  let sent = Promise.resolve();
  const probe = {
    // Requests are answered in order, one at a time.
    request(message) {
      const reply = sent.then(() => {
        const answer = next();
        child.stdin.write(JSON.stringify(message) + "\n");
        return answer;
      });
      sent = reply.catch(() => {});
      return reply.then((value) => {
        if (value.error) throw new Error(`atspi-probe.py: ${value.error}`);
        return value;
      });
    },
    waitForApp: (name) =>
      waitFor(`${name} on the accessibility bus`, async () => (await probe.request({ op: "app", name })).ok, {
        timeout: 20000,
        interval: 200,
      }),
    async close() {
      child.stdin.end();
      await end(child);
    },
  };
  return probe;
}
