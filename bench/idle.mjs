// node bench/idle.mjs [--build-dir DIR] [--baseline-dir DIR] [--seconds S] [--keys N] [--quick]
//
// Keyvane idling against the bare WebKitGTK window with keyvane's engine settings
// (bench/bare_window.c --matched), all started side by side on one display and measured over
// the same --seconds: the CPU time of every process of each program (the engine's web and
// network processes included; threads that ended count too) and the PSS of them all, at the
// start and at the end of the stretch. The tool runs that keyvane's status poll starts are
// reported apart (the fake tool stands in for the real one here, so its own cost says nothing).
// --baseline-dir adds an older build to the same run.
import fsp from "node:fs/promises";

import {
  benchProgram,
  fmt,
  launchProbed,
  loadBuilds,
  parseOptions,
  printTable,
  ratio,
  saveResults,
  sleep,
  stopTree,
  times,
  treeCpu,
  treePssMiB,
  writeCatalogue,
} from "./support.mjs";

const options = parseOptions(
  "node bench/idle.mjs [--build-dir DIR] [--baseline-dir DIR] [--seconds S] [--keys N] [--quick]",
  { buildDir: "build", baselineDir: "", seconds: 60, keys: 100, settleMs: 5000, quick: false },
);
if (options.quick) Object.assign(options, { seconds: 6, settleMs: 1000 });
const { builds, harness } = await loadBuilds(options);

const subjects = [
  { label: "bare, keyvane's settings", program: benchProgram("bare_window"), args: ["--matched"] },
  ...builds.map((b) => ({ label: `keyvane ${b.label}`, program: b.program, args: [] })),
];

// Windows side by side, so none is covered and each draws what it would on a desktop.
const { name: display } = await harness.startDisplay({ screen: `${800 * subjects.length}x700x24` });
const homes = [];
try {
  for (const [i, subject] of subjects.entries()) {
    const home = await harness.makeHome();
    homes.push(home);
    await writeCatalogue(harness, home, options.keys);
    const { child } = await launchProbed(harness, subject.program, subject.args, home, "Bench group 1");
    subject.child = child;
    subject.x = 800 * i;
  }
  await placeWindows(display);
  await sleep(options.settleMs);

  const before = subjects.map((s) => ({ cpu: treeCpu(s.child.pid), pss: treePssMiB(s.child.pid) }));
  await sleep(options.seconds * 1000);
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
    Object.assign(s, { cpuMs: own, toolMs: reaped, processes, pssStart: before[i].pss, pssEnd: treePssMiB(s.child.pid) });
  }
} finally {
  for (const s of subjects) if (s.child) await stopTree(s.child);
  for (const home of homes) await fsp.rm(home.root, { recursive: true, force: true });
}

async function placeWindows(displayName) {
  const { execFile } = await import("node:child_process");
  const { promisify } = await import("node:util");
  const run = promisify(execFile);
  const env = { DISPLAY: displayName, PATH: "/usr/bin:/bin" };
  const { stdout } = await run("xwininfo", ["-root", "-children"], { env });
  for (const match of stdout.matchAll(/^\s+(0x[0-9a-f]+) /gm)) {
    const { stdout: props } = await run("xprop", ["-id", match[1], "_NET_WM_PID"], { env }).catch(() => ({ stdout: "" }));
    const owner = subjects.find((s) => props.trim().endsWith(` ${s.child.pid}`));
    if (owner) await run(benchProgram("x_probe"), ["move", match[1], String(owner.x), "0"], { env });
  }
}

const bare = subjects[0];
console.log(`idle for ${options.seconds} s after ${options.settleMs} ms, ${options.keys} keys, windows side by side`);
printTable([
  ["", "CPU ms", "vs bare", "tool runs ms", "PSS start MiB", "PSS end MiB", "vs bare"],
  ...subjects.map((s) => [
    s.label,
    fmt(s.cpuMs),
    times(ratio(s.cpuMs, bare.cpuMs)),
    fmt(s.toolMs),
    fmt(s.pssStart, 1),
    fmt(s.pssEnd, 1),
    times(ratio(s.pssEnd, bare.pssEnd)),
  ]),
]);
for (const s of subjects) console.log(`  ${s.label}: ${s.processes.join(", ")}`);
console.log("goals: CPU <= 2.5x, PSS <= 1.05x the bare window's");
const data = subjects.map(({ child, ...s }) => s);
console.log(`results in ${await saveResults("idle", { options, subjects: data })}`);
