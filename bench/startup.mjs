// node bench/startup.mjs [--build-dir DIR] [--rounds N] [--idle-ms MS]
//
// Start-up time and memory of keyvane against a bare WebKitGTK window (bench/bare_window.c,
// WebKit's defaults, one static page from a custom scheme), side by side in one run under
// Xvfb. Start-up: from just before exec to the first frame drawn after the loaded catalogue
// (keyvane) or the static page's list (bare) shows "Bench group 20", reported by the
// programs' environment-gated start-up probe. Memory: PSS summed over the program and every
// process it started (web, network and any other engine process), once idle.
import { spawn } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const options = { buildDir: path.join(here, "..", "build"), rounds: 7, idleMs: 4000 };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === "--build-dir") options.buildDir = argv[++i];
  else if (argv[i] === "--rounds") options.rounds = Number(argv[++i]);
  else if (argv[i] === "--idle-ms") options.idleMs = Number(argv[++i]);
  else {
    console.error("usage: node bench/startup.mjs [--build-dir DIR] [--rounds N] [--idle-ms MS]");
    process.exit(2);
  }
}
const buildDir = path.resolve(options.buildDir);
const PROBE_TEXT = "Bench group 20";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (c) => {
      text += c;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", () => reject(new Error("Xvfb ended")));
  });
  return { display: `:${number}`, stop: () => xvfb.kill() };
}

function descendants(root) {
  const parent = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  const all = [root];
  for (let i = 0; i < all.length; ++i) {
    for (const [pid, ppid] of parent) if (ppid === all[i]) all.push(pid);
  }
  return all;
}

function pssKiB(pid) {
  try {
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)[1]);
  } catch {
    return 0;
  }
}

function processName(pid) {
  try {
    return path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
  } catch {
    return "?";
  }
}

async function makeHome() {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), "keyvane-bench-"));
  const groups = [];
  for (let g = 1; g <= 20; ++g) {
    const keys = [];
    for (let k = 1; k <= 5; ++k) {
      keys.push({ id: `k${g}-${k}`, name: `key ${k}`, authKey: `hskey-auth-${g}-${k}` });
    }
    groups.push({ id: `g${g}`, name: `Bench group ${g}`, keys });
  }
  const folder = path.join(root, "data", "com.brontel.keyvane");
  await fsp.mkdir(folder, { recursive: true, mode: 0o700 });
  await fsp.writeFile(path.join(folder, "store.json"), JSON.stringify({ groups }, null, 2), {
    mode: 0o600,
  });
  const bin = path.join(root, "bin");
  await fsp.mkdir(bin);
  await fsp.mkdir(path.join(root, "fake"));
  const stateful = path.join(buildDir, "tests", "fakes", "bin", "tailscale");
  await fsp.writeFile(
    path.join(bin, "tailscale"),
    fs.existsSync(stateful)
      ? `#!/bin/sh\nexec '${stateful}' "$@"\n`
      : `#!/bin/sh\nprintf '{"BackendState":"Stopped","Self":{"DNSName":"","TailscaleIPs":null},"CurrentTailnet":null}'\n`,
    { mode: 0o755 },
  );
  return root;
}

async function measure(program, display, home) {
  const env = {
    DISPLAY: display,
    HOME: home,
    LANG: "C.UTF-8",
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_RUNTIME_DIR: home,
    PATH: `${path.join(home, "bin")}:/usr/bin:/bin`,
    KEYVANE_FAKE_STATE_DIR: path.join(home, "fake"),
    KEYVANE_STARTUP_PROBE: PROBE_TEXT,
  };
  const start = process.hrtime.bigint();
  const child = spawn(program, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  const probed = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program}: no probe within 30 s\n${stderr}`)), 30000);
    child.stderr.on("data", (chunk) => {
      stderr += chunk;
      const match = /keyvane-startup-probe (\d+)/.exec(stderr);
      if (match) {
        clearTimeout(timer);
        resolve(BigInt(match[1]) * 1000n);
      }
    });
    child.once("exit", (code) => reject(new Error(`${program} ended (${code}) before drawing\n${stderr}`)));
  });
  const startupMs = Number(probed - start) / 1e6;
  await sleep(options.idleMs);
  const processes = descendants(child.pid).map((pid) => ({
    pid,
    name: processName(pid),
    pssKiB: pssKiB(pid),
  }));
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(5000).then(() => child.kill("SIGKILL"))]);
  await sleep(300); // let the engine's children go too
  return {
    startupMs,
    pssMiB: processes.reduce((sum, p) => sum + p.pssKiB, 0) / 1024,
    processes,
  };
}

const programs = {
  keyvane: path.join(buildDir, "keyvane"),
  bare: path.join(buildDir, "bench", "bare_window"),
};
for (const [name, file] of Object.entries(programs)) {
  if (!fs.existsSync(file)) {
    console.error(`bench: ${file} is missing; build ${name} first (cmake --build ${buildDir})`);
    process.exit(2);
  }
}

const x = await startXvfb();
const results = { keyvane: [], bare: [] };
try {
  // The first round of each only warms the file cache.
  for (let round = 0; round <= options.rounds; ++round) {
    for (const name of round % 2 ? ["keyvane", "bare"] : ["bare", "keyvane"]) {
      const home = await makeHome();
      try {
        const result = await measure(programs[name], x.display, home);
        if (round > 0) results[name].push(result);
      } finally {
        await fsp.rm(home, { recursive: true, force: true });
      }
    }
  }
} finally {
  x.stop();
}

const summary = {};
for (const name of ["keyvane", "bare"]) {
  const runs = results[name];
  summary[name] = {
    startupMs: median(runs.map((r) => r.startupMs)),
    pssMiB: median(runs.map((r) => r.pssMiB)),
    processes: runs.at(-1).processes.map((p) => `${p.name} ${(p.pssKiB / 1024).toFixed(1)} MiB`),
  };
}
const ratio = {
  startup: summary.keyvane.startupMs / summary.bare.startupMs,
  memory: summary.keyvane.pssMiB / summary.bare.pssMiB,
};
console.log(`rounds: ${options.rounds} (medians), idle after ${options.idleMs} ms`);
for (const name of ["keyvane", "bare"]) {
  const s = summary[name];
  console.log(
    `${name.padEnd(8)} start-up ${s.startupMs.toFixed(0).padStart(5)} ms   PSS ${s.pssMiB.toFixed(1).padStart(6)} MiB   [${s.processes.join(", ")}]`,
  );
}
console.log(
  `ratio    start-up ${ratio.startup.toFixed(2)} (target <= 1.20)   memory ${ratio.memory.toFixed(2)} (target <= 1.00)`,
);
const outDir = path.join(here, "results");
await fsp.mkdir(outDir, { recursive: true });
await fsp.writeFile(
  path.join(outDir, "startup.json"),
  JSON.stringify({ options, summary, ratio, runs: results }, null, 2),
);
