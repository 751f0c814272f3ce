// node bench/after-start.mjs [--build-dir DIR] [--baseline-dir DIR[,DIR...]] [--rounds N] [--keys N]
//                            [--seconds S] [--step-ms MS]
//
// What the programs spend in the seconds right after their first frame, when nobody touches
// them: the CPU time of every process of keyvane and of the bare window with keyvane's settings
// (bench/bare_window.c --matched), summed in steps of --step-ms from the first frame on, the two
// started one after the other (A B A B ...) for --rounds rounds on one display. The web engine
// animates on its own after a start (the fading of an overlay scrollbar, for one); a step where
// keyvane spends more than the bare window shows such work and when it ends. CPU time comes in
// ticks of 10 ms, so a step's figure is the median over rounds of whole ticks. The host's load
// average is read with every start. A third program, the bare window showing a box that
// scrolls, tells the engine's own work for such a box from the page's.
import fsp from "node:fs/promises";
import os from "node:os";
import path from "node:path";

import {
  benchProgram,
  fmt,
  launchProbed,
  loadAverage,
  loadBuilds,
  parseOptions,
  printTable,
  saveResults,
  sleep,
  spread,
  stopTree,
  treeCpu,
  writeCatalogue,
} from "./support.mjs";

const options = parseOptions(
  "node bench/after-start.mjs [--build-dir DIR] [--baseline-dir DIR[,DIR...]] [--rounds N] [--keys N] [--seconds S] [--step-ms MS]",
  { buildDir: "build", baselineDir: "", rounds: 5, keys: 100, seconds: 8, stepMs: 500 },
);
const { builds, harness } = await loadBuilds(options);
// The bare page's 20 lines and 200 more in a box that scrolls, as keyvane's tree does: what the
// engine does by itself for a scrolling box (it shows the box's overlay scrollbar at the start
// and fades it out).
const work = await fsp.mkdtemp(path.join(os.tmpdir(), "keyvane-after-start-"));
const scrolling = path.join(work, "scrolling.html");
await fsp.writeFile(
  scrolling,
  '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>bare</title></head><body>' +
    '<div style="height:400px;width:180px;overflow:auto"><ul>' +
    Array.from({ length: 220 }, (_, i) => `<li>Bench group ${i + 1}</li>`).join("") +
    "</ul></div></body></html>",
);
const subjects = [
  { label: "bare, keyvane's settings", program: benchProgram("bare_window"), args: ["--matched"] },
  { label: "bare, a box that scrolls", program: benchProgram("bare_window"), args: ["--matched", "--page", scrolling] },
  ...builds.map((b) => ({ label: `keyvane ${b.label}, ${options.keys} keys`, program: b.program, args: [] })),
];
for (const s of subjects) Object.assign(s, { steps: [], load: [], byProcess: [] });
const steps = Math.round((options.seconds * 1000) / options.stepMs);
const treeMs = (root) => [...treeCpu(root).values()].reduce((sum, p) => sum + p.own + p.reaped, 0);
// CPU ms by process name (the tool runs a process reaped counts to the one that reaped it).
const byName = (root) => {
  const spent = {};
  for (const p of treeCpu(root).values()) spent[p.name] = (spent[p.name] ?? 0) + p.own + p.reaped;
  return spent;
};

await harness.startDisplay();
for (let round = 0; round < options.rounds; ++round) {
  for (const subject of subjects) {
    const home = await harness.makeHome();
    try {
      await writeCatalogue(harness, home, options.keys);
      subject.load.push(loadAverage());
      const { child } = await launchProbed(harness, subject.program, subject.args, home, "Bench group 1");
      const began = performance.now();
      const first = byName(child.pid);
      let last = treeMs(child.pid);
      const spent = [];
      for (let i = 1; i <= steps; ++i) {
        await sleep(began + i * options.stepMs - performance.now());
        const now = treeMs(child.pid);
        spent.push(now - last);
        last = now;
      }
      subject.steps.push(spent);
      const end = byName(child.pid);
      subject.byProcess.push(Object.fromEntries(Object.entries(end).map(([name, ms]) => [name, ms - (first[name] ?? 0)])));
      await stopTree(child);
    } finally {
      await fsp.rm(home.root, { recursive: true, force: true });
    }
  }
}

console.log(`CPU ms of the whole process tree per ${options.stepMs} ms after the first frame, medians of ${options.rounds} rounds; load average ${spread(subjects.flatMap((s) => s.load), 1)}`);
printTable([
  ["from s", ...subjects.map((s) => s.label)],
  ...Array.from({ length: steps }, (_, i) => [fmt((i * options.stepMs) / 1000, 1), ...subjects.map((s) => spread(s.steps.map((r) => r[i])))]),
  ["total", ...subjects.map((s) => spread(s.steps.map((r) => r.reduce((a, b) => a + b, 0))))],
]);
console.log("\nthe same over the whole stretch, by process (CPU ms, medians)");
printTable(
  subjects.map((s) => [
    s.label,
    [...new Set(s.byProcess.flatMap(Object.keys))].map((name) => `${name} ${spread(s.byProcess.map((p) => p[name] ?? 0))}`).join(", "),
  ]),
);
console.log(`\nresults in ${await saveResults("after-start", { options, subjects: subjects.map(({ label, steps: st, load }) => ({ label, steps: st, load })) })}`);
await fsp.rm(work, { recursive: true, force: true });
process.exit(0);
