// node bench/idle.mjs [--build-dir DIR] [--baseline-dir DIR] [--seconds S] [--keys N] [--runs N]
//                     [--quick]
//
// Keyvane idling against two yardsticks: the bare WebKitGTK window with keyvane's engine
// settings (bench/bare_window.c --matched), and that window running the same tool (the fake
// tailscale, through the same wrapper on PATH) every 5 s as keyvane's status poll does, which
// is the fair one: the poll stays. All are started side by side on one display and measured
// over the same --seconds: the CPU time of every process of each program (the engine's web and
// network processes included; threads that ended count too) and the PSS of them all, at the
// start and at the end of the stretch, and their anonymous memory at the end (which, unlike
// the PSS, other programs' WebKit processes on the machine do not move; support.mjs
// anonymousKiB). The tool runs themselves are reported apart. --runs repeats the whole
// measurement; figures are medians with the range over runs.
// Each build idles twice: as it starts (nothing focused), and with a button focused as after a
// click (the theme button, clicked twice through XTest so the light theme stays; the pointer
// then leaves the window), since a focused button is where 7.css animates.
// --baseline-dir adds an older build to the same run.
import fsp from "node:fs/promises";
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";

import {
  benchProgram,
  fmt,
  launchProbed,
  loadAverage,
  loadBuilds,
  parseOptions,
  printTable,
  ratio,
  saveResults,
  sleep,
  spread,
  stats,
  stopTree,
  times,
  treeAnonymousMiB,
  treeCpu,
  treePssMiB,
  writeCatalogue,
} from "./support.mjs";

const options = parseOptions(
  "node bench/idle.mjs [--build-dir DIR] [--baseline-dir DIR] [--seconds S] [--keys N] [--runs N] [--quick]",
  { buildDir: "build", baselineDir: "", seconds: 60, keys: 100, settleMs: 5000, runs: 3, quick: false },
);
if (options.quick) Object.assign(options, { seconds: 6, settleMs: 1000, runs: 1 });
const { builds, harness } = await loadBuilds(options);
const run = promisify(execFile);
const xProbe = (displayName, args) =>
  run(benchProgram("x_probe"), args, { env: { DISPLAY: displayName, PATH: "/usr/bin:/bin" } });

const subjects = [
  { label: "bare, keyvane's settings", program: benchProgram("bare_window"), args: ["--matched"] },
  { label: "bare + tool every 5 s", program: benchProgram("bare_window"), args: ["--matched"], polls: true },
  ...builds.flatMap((b) => [
    { label: `keyvane ${b.label}`, program: b.program, args: [] },
    { label: `keyvane ${b.label}, a button focused`, program: b.program, args: [], focusButton: true },
  ]),
];
// The theme button's middle in the 800 x 600 window, which stands at the display's top.
const THEME_BUTTON = { x: 157, y: 580 };
for (const s of subjects) Object.assign(s, { runs: [] });
// The host's load average at the start and the end of every stretch.
const loads = [];

// Windows side by side, so none is covered and each draws what it would on a desktop.
const { name: display } = await harness.startDisplay({ screen: `${800 * subjects.length}x700x24` });
for (let round = 0; round < options.runs; ++round) {
  const homes = [];
  try {
    for (const [i, subject] of subjects.entries()) {
      const home = await harness.makeHome();
      homes.push(home);
      await writeCatalogue(harness, home, options.keys);
      const env = subject.polls ? { KEYVANE_BENCH_POLL_TOOL: path.join(home.binDir, "tailscale") } : {};
      const { child } = await launchProbed(harness, subject.program, subject.args, home, "Bench group 1", env);
      subject.child = child;
      subject.x = 800 * i;
    }
    await placeWindows(display);
    for (const s of subjects.filter((s) => s.focusButton)) {
      for (let click = 0; click < 2; ++click) {
        await xProbe(display, ["click", s.window, String(s.x + THEME_BUTTON.x), String(THEME_BUTTON.y)]);
        await sleep(500);
      }
    }
    await sleep(options.settleMs);

    const before = subjects.map((s) => ({ cpu: treeCpu(s.child.pid), pss: treePssMiB(s.child.pid) }));
    loads.push(loadAverage());
    await sleep(options.seconds * 1000);
    loads.push(loadAverage());
    for (const [i, s] of subjects.entries()) {
      const after = treeCpu(s.child.pid);
      let own = 0;
      let reaped = 0;
      const processes = [];
      for (const [pid, now] of after) {
        const then = before[i].cpu.get(pid) ?? { own: 0, reaped: 0 };
        own += now.own - then.own;
        reaped += now.reaped - then.reaped;
        processes.push(`${now.name} ${now.own - then.own} ms`);
      }
      s.runs.push({ cpuMs: own, toolMs: reaped, processes, pssStart: before[i].pss, pssEnd: treePssMiB(s.child.pid), anonEnd: treeAnonymousMiB(s.child.pid) });
    }
  } finally {
    for (const s of subjects) if (s.child) await stopTree(s.child);
    for (const s of subjects) {
      delete s.child;
      delete s.window;
    }
    for (const home of homes) await fsp.rm(home.root, { recursive: true, force: true });
  }
  console.error(`run ${round + 1}/${options.runs} done`);
}

// Puts each program's window at its place.
async function placeWindows(displayName) {
  const env = { DISPLAY: displayName, PATH: "/usr/bin:/bin" };
  const { stdout } = await run("xwininfo", ["-root", "-children"], { env });
  for (const match of stdout.matchAll(/^\s+(0x[0-9a-f]+) .*?(\d+)x(\d+)\+/gm)) {
    const { stdout: props } = await run("xprop", ["-id", match[1], "_NET_WM_PID"], { env }).catch(() => ({ stdout: "" }));
    const owner = subjects.find((s) => props.trim().endsWith(` ${s.child.pid}`));
    if (!owner) continue;
    // The 800 x 600 one is the window itself, the one a click focuses.
    if (match[2] === "800" && match[3] === "600") owner.window = match[1];
    await xProbe(displayName, ["move", match[1], String(owner.x), "0"]);
  }
}

const [bare, barePolling] = subjects;
const of = (s, what) => s.runs.map((r) => r[what]);
// Ratios within each run, so each pair was measured side by side.
const ratios = (s, yardstick, what) => s.runs.map((r, i) => ratio(r[what], yardstick.runs[i][what]));
const timesSpread = (values) => {
  const st = stats(values);
  return st.n > 1 ? `${times(st.median)} (${fmt(st.min, 2)}-${fmt(st.max, 2)})` : times(st.median);
};
console.log(
  `idle for ${options.seconds} s after ${options.settleMs} ms, ${options.keys} keys, windows side by side` +
    "; " +
    `medians of ${options.runs} runs (lowest-highest); host load average (1 min) ${spread(loads, 1)}`,
);
printTable([
  ["", "CPU ms", "vs bare", "vs bare + tool", "tool runs ms", "PSS start MiB", "PSS end MiB", "PSS vs bare", "anonymous end MiB", "vs bare"],
  ...subjects.map((s) => [
    s.label,
    spread(of(s, "cpuMs")),
    timesSpread(ratios(s, bare, "cpuMs")),
    timesSpread(ratios(s, barePolling, "cpuMs")),
    spread(of(s, "toolMs")),
    spread(of(s, "pssStart"), 1),
    spread(of(s, "pssEnd"), 1),
    timesSpread(ratios(s, bare, "pssEnd")),
    spread(of(s, "anonEnd"), 1),
    timesSpread(ratios(s, bare, "anonEnd")),
  ]),
]);
for (const s of subjects) console.log(`  ${s.label} (last run): ${s.runs.at(-1).processes.join(", ")}`);
console.log("goals: CPU <= 1.5x the bare window with the same tool runs, PSS <= 1.05x the bare window's");
console.log(`results in ${await saveResults("idle", { options, loadAverage: loads, subjects })}`);
