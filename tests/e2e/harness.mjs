// Drives the real keyvane window: Xvfb, WebKitWebDriver and the program with a private home.
//
//   import { startSession } from "./harness.mjs";
//   const session = await startSession();           // fresh data folder, fake tailscale on PATH
//   await session.invoke("load_store");             // -> { ok: {...} } or { error: "..." }
//   await session.restart();                        // same data folder, new process
//   await session.close();                          // ends the program, removes the home
//
// A test file starts its sessions through `const start = sessionsClosedAfterAll()`, which
// closes every one of them once the file's tests are done; cases that share one session get
// it through `sharedSession`, so that a start that fails fails one case, not all that follow.
// Every session has a session bus of its own (startSessionBus), so nothing starts one through
// dbus-launch on the X display, which can leave the program's main thread waiting for good.
//
// The build directory comes from KEYVANE_BUILD_DIR (run.mjs sets it).
import { execFile, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import fsp from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { Capabilities, WebDriver } from "selenium-webdriver";
import http from "selenium-webdriver/http/index.js";

export const E2E_DIR = path.dirname(fileURLToPath(import.meta.url));
export const ARTIFACTS_DIR = path.join(E2E_DIR, "artifacts");
const run = promisify(execFile);

export function buildDir() {
  const dir = process.env.KEYVANE_BUILD_DIR;
  if (!dir) throw new Error("KEYVANE_BUILD_DIR is not set (run the tests through run.mjs)");
  return path.resolve(dir);
}
export const programPath = () => path.join(buildDir(), "keyvane");
// The page build that the program embeds, as Vite wrote it.
export const pageBuildDir = () => path.join(buildDir(), "ui", "dist");
const statefulFake = () => path.join(buildDir(), "tests", "fakes", "bin", "tailscale");
// Preloaded, it keeps the program's main thread in the engine's first load for good.
export const stuckFirstLoad = () => path.join(buildDir(), "tests", "fakes", "stuck_first_load.so");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// No step of a test waits without end: a helper program or the driver that never answers
// fails the test with what it was waiting for.
const HELPER_DEADLINE_MS = 15000;
const COMMAND_DEADLINE_MS = 60000;

// Every WebDriver command is answered or fails within `deadlineMs`.
class DeadlineExecutor extends http.Executor {
  constructor(client, deadlineMs) {
    super(client);
    this.deadlineMs = deadlineMs;
  }

  async execute(command) {
    let timer;
    const expired = new Promise((_, reject) => {
      timer = setTimeout(
        () =>
          reject(
            new Error(
              `WebKitWebDriver gave no answer to ${command.getName()} within ` +
                `${this.deadlineMs / 1000} s`,
            ),
          ),
        this.deadlineMs,
      );
    });
    try {
      return await Promise.race([super.execute(command), expired]);
    } finally {
      clearTimeout(timer);
    }
  }
}

export async function waitFor(what, check, { timeout = 10000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// ---- processes we start, ended however the test run ends ------------------------------------

const children = new Set();
const programs = new Set(); // the driver's children, which outlive a killed driver
function track(child) {
  children.add(child);
  child.once("exit", () => children.delete(child));
  return child;
}
// Once a helper process is up it must not keep the test process alive by itself; whatever is
// still running when the tests end is killed here.
function release(child) {
  child.unref();
  for (const stream of child.stdio) stream?.unref?.();
}
const groups = new Set(); // helpers started as the leaders of process groups of their own
process.once("exit", () => {
  for (const pid of programs) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  for (const child of children) child.kill("SIGKILL");
  for (const pid of groups) {
    try {
      process.kill(-pid, "SIGKILL");
    } catch {}
  }
});
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => process.exit(128 + os.constants.signals[signal]));
}

// A helper spawned with `detached: true`, which leads a process group: it and whatever it
// starts end with the group, however the test run ends.
export function ownGroup(child) {
  groups.add(child.pid);
  child.once("exit", () => groups.delete(child.pid));
  return child;
}

// Ends such a group politely, then for good after `graceMs`.
export async function endGroup(child, { graceMs = 3000 } = {}) {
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
  }, graceMs);
  await gone;
  clearTimeout(timer);
}

function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return !fs.readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return false;
  }
}

async function stopProcess(pid, { graceMs = 5000 } = {}) {
  if (!isAlive(pid)) return;
  try {
    process.kill(pid, "SIGTERM");
  } catch {
    return;
  }
  const end = Date.now() + graceMs;
  while (isAlive(pid) && Date.now() < end) await sleep(50);
  if (isAlive(pid)) process.kill(pid, "SIGKILL");
}

// For a process that ends by itself once another has gone: given `graceMs`, then killed.
async function awaitEnd(pid, { graceMs = 5000 } = {}) {
  const end = Date.now() + graceMs;
  while (isAlive(pid) && Date.now() < end) await sleep(50);
  if (isAlive(pid)) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
}

function childPids(pid) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// ---- the display ------------------------------------------------------------------------------

let display = null;

// One Xvfb per test process; -displayfd lets the server pick a free display number. `screen`
// (WIDTHxHEIGHTxDEPTH) counts only for the first call.
export async function startDisplay({ screen = "1280x1024x24" } = {}) {
  if (display) return display;
  const xvfb = track(
    spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    }),
  );
  let stderr = "";
  xvfb.stderr.on("data", (chunk) => (stderr += chunk));
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended (${code}): ${stderr}`)));
    xvfb.once("error", reject);
  });
  release(xvfb);
  display = { name: `:${number}`, process: xvfb };
  return display;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// ---- a private session bus --------------------------------------------------------------------

// Nothing is activated on it: what a window asks of a desktop service fails at once, as it
// does without a bus, instead of starting services that outlive the test.
const BUS_CONFIG = path.join(E2E_DIR, "session-bus.conf");

// A dbus-daemon of its own with its socket in `dir`, ended by its process id (with whatever it
// started) through close(). `env.DBUS_SESSION_BUS_ADDRESS` is what a program needs to use it.
export async function startSessionBus(dir, env = { PATH: "/usr/bin:/bin" }) {
  const daemon = ownGroup(
    spawn(
      "dbus-daemon",
      [`--config-file=${BUS_CONFIG}`, "--nofork", `--address=unix:dir=${dir}`, "--print-address=1"],
      { env, detached: true, stdio: ["ignore", "pipe", "pipe"] },
    ),
  );
  let log = "";
  daemon.stderr.on("data", (chunk) => (log += chunk));
  let timer;
  try {
    const address = await new Promise((resolve, reject) => {
      let out = "";
      daemon.stdout.on("data", (chunk) => {
        out += chunk;
        if (out.includes("\n")) resolve(out.trim());
      });
      daemon.once("exit", (code, signal) => reject(new Error(`dbus-daemon ended (${code ?? signal}): ${log}`)));
      daemon.once("error", reject);
      timer = setTimeout(
        () => reject(new Error(`dbus-daemon gave no address within ${HELPER_DEADLINE_MS / 1000} s: ${log}`)),
        HELPER_DEADLINE_MS,
      );
    });
    release(daemon);
    return {
      address,
      pid: daemon.pid,
      env: { DBUS_SESSION_BUS_ADDRESS: address },
      log: () => log,
      close: () => endGroup(daemon),
    };
  } catch (error) {
    await endGroup(daemon);
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

// ---- a private home ---------------------------------------------------------------------------

function refuseRealTailscale() {
  // The program prefers these to anything on PATH, so the fake would never be reached.
  const paths = fs.readFileSync(path.join(buildDir(), "generated", "tool_paths.txt"), "utf8");
  for (const real of paths.split("\n").filter(Boolean)) {
    if (fs.existsSync(real)) {
      throw new Error(`a real tailscale is installed at ${real}; the end-to-end tests would run it`);
    }
  }
}

// Folders for one program's data, config, cache and runtime, and a fake `tailscale` first on
// PATH that records the environment it was started with, then acts as the stateful fake.
export async function makeHome() {
  refuseRealTailscale();
  if (!fs.existsSync(statefulFake())) {
    throw new Error(`${statefulFake()} is missing: build the test fakes first`);
  }
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), "keyvane-e2e-"));
  const home = {
    root,
    dataHome: path.join(root, "data"),
    configHome: path.join(root, "config"),
    cacheHome: path.join(root, "cache"),
    runtimeDir: path.join(root, "runtime"),
    binDir: path.join(root, "bin"),
    fakeStateDir: path.join(root, "fake-tailscale"),
    childEnvLog: path.join(root, "child-env.log"),
  };
  for (const dir of [home.dataHome, home.configHome, home.cacheHome, home.binDir, home.fakeStateDir]) {
    await fsp.mkdir(dir, { recursive: true });
  }
  await fsp.mkdir(home.runtimeDir, { mode: 0o700 });
  await fsp.writeFile(
    path.join(home.binDir, "tailscale"),
    [
      "#!/bin/sh",
      `printf 'GDK_BACKEND=%s\\n' "\${GDK_BACKEND-(unset)}" >> '${home.childEnvLog}'`,
      `exec '${statefulFake()}' "$@"`,
      "",
    ].join("\n"),
    { mode: 0o755 },
  );
  return home;
}

export const storeFile = (home) => path.join(home.dataHome, "com.brontel.keyvane", "store.json");

// The environment that points a program at `home` and its fake tool.
export function homeEnv(home) {
  return {
    HOME: home.root,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: home.configHome,
    XDG_CACHE_HOME: home.cacheHome,
    XDG_RUNTIME_DIR: home.runtimeDir,
    PATH: `${home.binDir}:/usr/bin:/bin`,
    KEYVANE_FAKE_STATE_DIR: home.fakeStateDir,
  };
}

// ---- sessions ---------------------------------------------------------------------------------

export class Session {
  constructor(options, home) {
    this.options = options;
    this.home = home;
    this.driver = null;
    this.driverProcess = null;
    this.programPid = null;
    this.driverLog = "";
  }

  // Another build's program when the options name one (the benchmarks compare builds).
  program() {
    return this.options.program ?? programPath();
  }

  async start() {
    try {
      return await this.startParts();
    } catch (error) {
      // Whatever got started goes, however far the start got, and the error says what the
      // program and the driver printed meanwhile.
      await this.stop().catch(() => {});
      const program = this.programLog().trim();
      if (program) error.message += `\n--- the program said:\n${program}`;
      const driver = this.driverLog.trim();
      if (driver) error.message += `\n--- WebKitWebDriver said:\n${driver}`;
      throw error;
    }
  }

  async startParts() {
    const { name: displayName } = await startDisplay();
    // Everything this start runs carries the tag in its environment, so that it can be found
    // and ended even when the driver never said which process the program is.
    this.tag = crypto.randomUUID();
    this.driverLog = "";
    this.dir = path.join(this.home.root, `session-${this.tag.slice(0, 8)}`);
    await fsp.mkdir(this.dir);
    this.programLogFile = path.join(this.dir, "program.stderr");
    const launcher = path.join(this.dir, "program");
    await fsp.writeFile(
      launcher,
      `#!/bin/sh\nexec '${this.program()}' "$@" 2>>'${this.programLogFile}'\n`,
      { mode: 0o755 },
    );
    const given = this.options.env ?? {};
    // The test's own bus when it brings one (or asks for none), else one of the session's own.
    if (!("DBUS_SESSION_BUS_ADDRESS" in given)) this.bus = await startSessionBus(this.dir);
    const port = await freePort();
    // Only what the program needs: nothing of the developer's own session leaks in.
    const env = {
      DISPLAY: displayName,
      LANG: "C.UTF-8",
      KEYVANE_AUTOMATION: "1",
      KEYVANE_E2E_SESSION: this.tag,
      ...homeEnv(this.home),
      ...(this.bus?.env ?? {}),
      ...given,
    };
    for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
    this.driverProcess = track(
      spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
        env,
        stdio: ["ignore", "pipe", "pipe"],
      }),
    );
    this.driverProcess.stdout.on("data", (c) => (this.driverLog += c));
    this.driverProcess.stderr.on("data", (c) => (this.driverLog += c));
    const url = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", () =>
      fetch(`${url}/status`, { signal: AbortSignal.timeout(2000) }).then(
        (r) => r.ok,
        () => false,
      ),
    );
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: launcher, args: this.options.args ?? [] },
    });
    this.driver = await WebDriver.createSession(
      new DeadlineExecutor(new http.HttpClient(url), this.options.commandDeadlineMs ?? COMMAND_DEADLINE_MS),
      capabilities,
    );
    release(this.driverProcess);
    await this.driver.manage().setTimeouts({ script: 15000 });
    this.programPid = await waitFor("the program's process", () => this.findProgram());
    programs.add(this.programPid);
    await this.waitForPage();
    return this;
  }

  // The processes this session's start ran, or what they started, still running.
  tagged() {
    if (!this.tag) return [];
    const mark = `KEYVANE_E2E_SESSION=${this.tag}\0`;
    return fs.readdirSync("/proc").filter((entry) => {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) return false;
      try {
        return fs.readFileSync(`/proc/${entry}/environ`, "utf8").includes(mark) && isAlive(Number(entry));
      } catch {
        return false; // gone meanwhile
      }
    }).map(Number);
  }

  findProgram() {
    return this.tagged().find((pid) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/exe`) === this.program();
      } catch {
        return false;
      }
    });
  }

  // What the program wrote to its standard error since this start.
  programLog() {
    try {
      return fs.readFileSync(this.programLogFile, "utf8");
    } catch {
      return "";
    }
  }

  // The page has loaded and the bridge script has run.
  async waitForPage() {
    await this.driver.wait(
      () =>
        this.driver.executeScript(
          "return document.readyState === 'complete' && typeof window.__keyvaneInvoke === 'function'",
        ),
      15000,
    );
  }

  // Ends the program (as a log-out would), then the driver, then whatever the start left, the
  // bus last.
  async stop() {
    // The program first, through its own way out: ending the driver's session ends it at once,
    // and the tool runs it would have stopped then outlive it.
    const program = this.programPid ?? this.findProgram();
    if (program) {
      // WebKit's own processes end a moment after the program, and the network process may
      // still be writing the web view's data into the home meanwhile: nothing may remove or
      // reuse the home before they are gone too.
      const helpers = childPids(program);
      await stopProcess(program);
      for (const pid of helpers) await awaitEnd(pid);
      programs.delete(program);
      this.programPid = null;
    }
    if (this.driver) {
      await this.driver.quit().catch(() => {});
      this.driver = null;
    }
    if (this.driverProcess) {
      await stopProcess(this.driverProcess.pid, { graceMs: 2000 });
      this.driverProcess = null;
    }
    for (const pid of this.tagged()) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
    if (this.bus) {
      await this.bus.close();
      this.bus = null;
    }
  }

  // A second launch on the same data folder.
  async restart(options = {}) {
    await this.stop();
    this.options = { ...this.options, ...options };
    return this.start();
  }

  async close() {
    await this.stop();
    if (!this.options.home) await fsp.rm(this.home.root, { recursive: true, force: true });
  }

  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  // `source` is the body of an async function; its value comes back, a throw as {thrown}.
  async evaluate(source, ...args) {
    const wrapped =
      "const done = arguments[arguments.length - 1];" +
      `(async (...args) => { ${source} })(...Array.prototype.slice.call(arguments, 0, -1))` +
      ".then((value) => done({ value }), (e) => done({ thrown: e instanceof Error ? " +
      "{ name: e.name, message: e.message } : e }));";
    const outcome = await this.driver.executeAsyncScript(wrapped, ...args);
    if (outcome && "thrown" in outcome) {
      const error = new Error(`page script threw: ${JSON.stringify(outcome.thrown)}`);
      error.thrown = outcome.thrown;
      throw error;
    }
    return outcome?.value;
  }

  // One command through the page's bridge, as the page calls it.
  invoke(name, args = {}) {
    return this.evaluate(
      "const [name, payload] = args;" +
        "try { return { ok: await window.__keyvaneInvoke(name, payload) }; }" +
        "catch (error) { return { error }; }",
      name,
      args,
    );
  }

  async screenshot(name) {
    await fsp.mkdir(ARTIFACTS_DIR, { recursive: true });
    const file = path.join(ARTIFACTS_DIR, `${name}.png`);
    // WebKit answers a screenshot only after the page's next painted frame, and an idle page
    // paints none: keep one corner pixel flickering by a single shade until the shot is taken.
    await this.script(`
      const dot = document.createElement("div");
      dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
      document.documentElement.append(dot);
      let odd = false;
      const tick = () => {
        odd = !odd;
        dot.style.background = odd ? "rgba(0,0,0,0.004)" : "rgba(0,0,0,0.008)";
        window.__keyvaneScreenshotFrame = requestAnimationFrame(tick);
      };
      window.__keyvaneScreenshotDot = dot;
      tick();`);
    try {
      await fsp.writeFile(file, await this.driver.takeScreenshot(), "base64");
    } finally {
      await this.script(
        "cancelAnimationFrame(window.__keyvaneScreenshotFrame); window.__keyvaneScreenshotDot.remove();",
      );
    }
    return file;
  }

  storeFile() {
    return storeFile(this.home);
  }

  // Every run of the fake tool so far, as arrays of arguments.
  async tailscaleCalls() {
    const text = await fsp.readFile(path.join(this.home.fakeStateDir, "calls.jsonl"), "utf8").catch(
      () => "",
    );
    return text.split("\n").filter(Boolean).map((line) => JSON.parse(line));
  }

  async childEnvironment() {
    return (await fsp.readFile(this.home.childEnvLog, "utf8").catch(() => ""))
      .split("\n")
      .filter(Boolean);
  }

  // The program's top-level X window: {id, title, width, height}, found by its process id.
  // Once the pointer has been used GTK and WebKit have more top-level windows of the same
  // process (drag and menu helpers, mostly unmapped), stacked above the window: only a mapped
  // one that is not a pop-up is the window.
  async xWindow() {
    const { stdout } = await run("xwininfo", ["-root", "-children"], {
      env: { DISPLAY: display.name, PATH: "/usr/bin:/bin" },
      timeout: HELPER_DEADLINE_MS,
    });
    for (const match of stdout.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)": .*?(\d+)x(\d+)\+/gm)) {
      const [, id, title, width, height] = match;
      const { stdout: props } = await run("xprop", ["-id", id, "_NET_WM_PID"], {
        env: { DISPLAY: display.name, PATH: "/usr/bin:/bin" },
        timeout: HELPER_DEADLINE_MS,
      });
      if (!props.trim().endsWith(` ${this.programPid}`)) continue;
      const { stdout: state } = await run("xwininfo", ["-id", id], {
        env: { DISPLAY: display.name, PATH: "/usr/bin:/bin" },
        timeout: HELPER_DEADLINE_MS,
      });
      if (/Map State: IsViewable/.test(state) && /Override Redirect State: no/.test(state)) {
        return { id, title, width: Number(width), height: Number(height) };
      }
    }
    return null;
  }

  // One X property as xprop prints it; numbers comma-separated when `numeric`.
  async xProperty(windowId, name, { numeric = false } = {}) {
    const format = numeric ? ["-f", name, "32c", " = $0+\n"] : [];
    const { stdout } = await run("xprop", ["-id", windowId, ...format, name], {
      env: { DISPLAY: display.name, PATH: "/usr/bin:/bin" },
      maxBuffer: 16 * 1024 * 1024,
      timeout: HELPER_DEADLINE_MS,
    });
    return stdout;
  }
}

// Starts the program through WebKitWebDriver. Options: home (from makeHome(), kept after
// close), env (extra variables; undefined removes one; a DBUS_SESSION_BUS_ADDRESS of its own
// replaces the session's private bus), args (the program's arguments), program (a keyvane
// binary other than the build directory's), commandDeadlineMs (for each WebDriver command).
export async function startSession(options = {}) {
  const home = options.home ?? (await makeHome());
  const session = new Session(options, home);
  try {
    return await session.start();
  } catch (error) {
    await session.close().catch(() => {});
    throw error;
  }
}

// The `startSession` of a test file (or of one describe block): every session it starts is
// closed when the file's (or block's) tests are done, however they ended. The one way tests
// here track the windows they open.
export function sessionsClosedAfterAll() {
  const sessions = [];
  after(async () => {
    for (const session of sessions) await session.close().catch(() => {});
  });
  return async (options) => {
    const session = await startSession(options);
    sessions.push(session);
    return session;
  };
}

// The session that several cases of a file (or block) share, from `startShared` (which starts
// it through the file's `start` and readies it). The first case that asks starts it, and a case
// that finds it gone (its start failed, or a restart did) starts a new one: one failed start
// fails one case, not every case after it. Ask for it in a beforeEach hook, or at the head of
// each case.
export function sharedSession(startShared) {
  let current = null;
  return async () => {
    if (!current?.driver) {
      current = null;
      current = await startShared();
    }
    return current;
  };
}

export const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
