// What the benchmarks share: options, the builds under test, catalogues, process trees and
// their memory and CPU, and summaries. Display, homes and sessions come from the end-to-end
// harness, so the benchmarks run the program exactly as the tests do (and refuse, as they do,
// to run where a real tailscale is installed).
import { spawn } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const BENCH_DIR = path.dirname(fileURLToPath(import.meta.url));
export const RESULTS_DIR = path.join(BENCH_DIR, "results");
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --name value pairs and bare --flags, checked against `defaults` (a flag defaults to false).
export function parseOptions(usage, defaults) {
  const options = { ...defaults };
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; ++i) {
    const name = argv[i].replace(/^--/, "").replace(/-(\w)/g, (_, c) => c.toUpperCase());
    if (!argv[i].startsWith("--") || !(name in defaults)) {
      console.error(`usage: ${usage}`);
      process.exit(2);
    }
    if (typeof defaults[name] === "boolean") options[name] = true;
    else if (typeof defaults[name] === "number") options[name] = Number(argv[++i]);
    else options[name] = argv[++i];
  }
  return options;
}

// The build under test and, with --baseline-dir, an older build measured in the same run. The
// harness, the fakes and the benchmark's own programs always come from the build under test.
export async function loadBuilds(options) {
  const buildDir = path.resolve(options.buildDir);
  process.env.KEYVANE_BUILD_DIR = buildDir;
  const builds = [{ label: "new", program: path.join(buildDir, "keyvane") }];
  // Several older builds, separated by commas, are each named by their folder.
  const baselines = options.baselineDir ? options.baselineDir.split(",").map((dir) => path.resolve(dir)) : [];
  builds.unshift(
    ...baselines.map((dir) => ({ label: baselines.length > 1 ? path.basename(dir) : "today", program: path.join(dir, "keyvane") })),
  );
  for (const file of [...builds.map((b) => b.program), benchProgram("bare_window")]) {
    if (!fs.existsSync(file)) {
      console.error(`bench: ${file} is missing; build it first (cmake --build DIR)`);
      process.exit(2);
    }
  }
  const harness = await import("../tests/e2e/harness.mjs");
  return { buildDir, builds, harness };
}

export const benchProgram = (name) => path.join(process.env.KEYVANE_BUILD_DIR, "bench", name);

// A catalogue of `keys` keys in groups of five: "Bench group 1" ... with keys as long as real
// ones, so the file's size per key is realistic.
export function benchCatalogue(keys) {
  const hex = (n, width) => n.toString(16).padStart(width, "0");
  const uuid = (n) => `${hex(n, 8)}-0000-4000-8000-${hex(n, 12)}`;
  const groups = [];
  for (let g = 0; g * 5 < keys; ++g) {
    const members = [];
    for (let k = 0; k < 5 && g * 5 + k < keys; ++k) {
      const n = g * 5 + k;
      members.push({ id: uuid(1000000 + n), name: `key ${k + 1}`, authKey: `hskey-auth-${hex(n, 48)}` });
    }
    groups.push({ id: uuid(g + 1), name: `Bench group ${g + 1}`, keys: members });
  }
  return { groups };
}

export async function writeCatalogue(harness, home, keys) {
  const file = harness.storeFile(home);
  await fsp.mkdir(path.dirname(file), { recursive: true, mode: 0o700 });
  const text = JSON.stringify(benchCatalogue(keys), null, 2);
  await fsp.writeFile(file, text, { mode: 0o600 });
  return { file, text };
}

// ---- processes --------------------------------------------------------------------------------

function parentsByPid() {
  const parent = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  return parent;
}

// `root` and everything it started (the engine's web and network processes, a tool run).
export function processTree(root) {
  const parent = parentsByPid();
  const all = [root];
  for (let i = 0; i < all.length; ++i) {
    for (const [pid, ppid] of parent) if (ppid === all[i]) all.push(pid);
  }
  return all;
}

export function processName(pid) {
  try {
    return path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return "?";
  }
}

export function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

// One process's PSS in KiB by kind of mapping: `heap` (anonymous writable memory: malloc's,
// the JavaScript engine's and WebKit's heaps, stacks), `jit` (anonymous executable memory: the
// JavaScript engine's compiled code), `code` (executable file mappings: the engine's libraries)
// and `files` (the other file mappings: read-only data, fonts, caches).
export function pssByMappingKiB(pid) {
  const split = { heap: 0, jit: 0, code: 0, files: 0 };
  let kind = null;
  let text = "";
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return split;
  }
  for (const line of text.split("\n")) {
    const head = /^[0-9a-f]+-[0-9a-f]+ (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const [, perms, name] = head;
      const file = name.startsWith("/");
      kind = perms.includes("x") ? (file ? "code" : "jit") : file ? "files" : "heap";
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && kind) split[kind] += Number(pss[1]);
  }
  return split;
}

// Anonymous memory (the smaps "Anonymous" field: heaps, stacks, compiled code) in KiB: what the
// program itself allocates. Unlike the PSS (and the private share) it does not change when other
// programs on the machine map the same libraries, so it compares programs measured at
// different moments of a busy machine fairly.
export function anonymousKiB(pid) {
  try {
    return Number(/^Anonymous:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

export const treeAnonymousMiB = (root) => processTree(root).reduce((sum, pid) => sum + anonymousKiB(pid), 0) / 1024;

export const treePssMiB = (root) => processTree(root).reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024;

const TICK_MS = 10; // USER_HZ is 100 on Linux
// CPU time in ms of each process: its own threads (dead ones included) and, apart, the
// children it has reaped (the tool runs).
export function cpuMs(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    // Fields from the state on: utime is the 12th, stime, cutime, cstime follow.
    return { own: (Number(f[11]) + Number(f[12])) * TICK_MS, reaped: (Number(f[13]) + Number(f[14])) * TICK_MS };
  } catch {
    return { own: 0, reaped: 0 };
  }
}

export function treeCpu(root) {
  const byPid = new Map();
  for (const pid of processTree(root)) byPid.set(pid, { name: processName(pid), ...cpuMs(pid) });
  return byPid;
}

// Programs the benchmark started itself; whatever still runs when it ends goes with it.
const launched = new Set();
process.once("exit", () => {
  for (const child of launched) {
    for (const pid of processTree(child.pid)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {}
    }
  }
});

// Ends a program we spawned ourselves and whatever it started, then its session bus.
export async function stopTree(child) {
  const tree = processTree(child.pid);
  const exited = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(5000)]);
  for (const pid of tree) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  await child.bus?.close();
}

// Starts `program` in `home` with the start-up probe armed for `probeText`; resolves once the
// first frame showing it is drawn, with the time from just before exec and the page's own
// timeline (ms since its navigation started; see src/shell/gtk/automation.hpp), to which it adds
// `navigationStart`, when that was after exec (the time to the probe less the page's own); an
// older build's timeline is empty. Each window has a session bus of its own, as in the tests,
// started before the clock.
export async function launchProbed(harness, program, args, home, probeText, extraEnv = {}) {
  const { name: display } = await harness.startDisplay();
  const bus = await harness.startSessionBus(home.runtimeDir);
  const env = { DISPLAY: display, LANG: "C.UTF-8", ...harness.homeEnv(home), ...bus.env, KEYVANE_STARTUP_PROBE: probeText, ...extraEnv };
  const start = process.hrtime.bigint();
  const child = spawn(program, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  child.bus = bus;
  launched.add(child);
  child.once("exit", () => launched.delete(child));
  let stderr = "";
  try {
    const probed = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${program}: nothing drawn within 60 s\n${stderr}`)), 60000);
      child.stderr.on("data", (chunk) => {
        stderr += chunk;
        // An older build's probe prints the clock alone.
        const match = /keyvane-startup-probe (\d+)( \{.*\})?\n/.exec(stderr);
        if (match) {
          clearTimeout(timer);
          resolve({ at: BigInt(match[1]) * 1000n, timeline: match[2] ? JSON.parse(match[2]) : null });
        }
      });
      child.once("exit", (code) => reject(new Error(`${program} ended (${code}) before drawing\n${stderr}`)));
    });
    const startupMs = Number(probed.at - start) / 1e6;
    const timeline = probed.timeline && { navigationStart: startupMs - probed.timeline.drawn, ...probed.timeline };
    return { child, startupMs, timeline: timeline ?? {} };
  } catch (error) {
    await stopTree(child);
    throw error;
  }
}

// The host's load average over the last minute, read with every figure: the machine is shared,
// and a start-up time means little without how busy the host was while it was taken.
export function loadAverage() {
  try {
    return Number(fs.readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
  } catch {
    return NaN;
  }
}

// ---- summaries --------------------------------------------------------------------------------

export function median(values) {
  const s = [...values].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

export function stats(values) {
  const s = [...values].sort((a, b) => a - b);
  return { n: s.length, median: median(s), min: s[0], max: s.at(-1), p90: s[Math.min(s.length - 1, Math.floor(0.9 * s.length))] };
}

export const fmt = (value, digits = 0) => (Number.isFinite(value) ? value.toFixed(digits) : "-");
export const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) && b > 0 ? a / b : NaN);
export const times = (value) => (Number.isFinite(value) ? `${value.toFixed(2)}x` : "-");
// "median (lowest-highest)" over runs or rounds; the median alone for a single value.
export const spread = (values, digits = 0) => {
  const st = stats(values);
  return st.n > 1 ? `${fmt(st.median, digits)} (${fmt(st.min, digits)}-${fmt(st.max, digits)})` : fmt(st.median, digits);
};

// Rows of cells, left column left-aligned, the rest right-aligned.
export function printTable(rows) {
  const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => String(r[c] ?? "").length)));
  for (const row of rows) {
    console.log(row.map((cell, c) => (c === 0 ? String(cell).padEnd(widths[c]) : String(cell ?? "").padStart(widths[c]))).join("  "));
  }
}

export async function saveResults(name, data) {
  await fsp.mkdir(RESULTS_DIR, { recursive: true });
  const file = path.join(RESULTS_DIR, `${name}.json`);
  await fsp.writeFile(file, JSON.stringify(data, null, 2));
  return file;
}
