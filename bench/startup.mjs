// node bench/startup.mjs [--build-dir DIR] [--baseline-dir DIR[,DIR...]] [--rounds N] [--sizes LIST]
//                        [--idle-ms MS] [--quick] [--variants] [--jsc NAME=VALUE,...;NAME=VALUE,...]
//
// Start-up time and memory of keyvane against the bare WebKitGTK window with keyvane's engine
// settings (bench/bare_window.c --matched: no GPU compositing, the document-viewer cache model,
// a persistent data manager, the same WebKitSettings), all in one run on one display, for
// catalogues of each size in --sizes (keys, in groups of five). --baseline-dir adds older builds
// of keyvane to the same run (several, separated by commas, are named by their folders).
//
// The yardstick runs right before each program it is compared with: every round is a row of
// pairs, bare window then keyvane (A B A B ...), in an order that changes from round to round,
// and each ratio is taken within its pair, so a host that grows busier during the run moves both
// halves of a ratio alike. Figures are the median over rounds with the range; the host's load
// average (1 min) is read at every pair and reported with the figures it belongs to. Round 0
// only warms the file cache.
//
// Start-up is exec to the first frame drawn with "Bench group 1" on screen (the loaded
// catalogue's first group, or the bare page's list), reported by the programs' own probe.
// Each start is made twice in one home: cold (no web view data yet) and warm. Memory is read on
// the warm start after --idle-ms of idling: the anonymous memory of the whole process tree
// (support.mjs anonymousKiB), which is what the goals count, and the PSS, which is reported but
// noisy: it moves with how many other processes on the machine map the engine's libraries.
// Where the start-up time goes is read from each page's own timeline, which the probe reports
// with its line: exec to the navigation's start (the processes starting), then, in ms since
// that start, the document's arrival, DOMContentLoaded (the page's script has run), the text
// in the document, its style resolved, its layout done (the probe forces both as soon as the
// text is in, so the engine's two steps are told apart from the painting that follows), and
// the first frame showing it, and the page's own performance marks (ui/src/main.tsx: the script
// starting, the catalogue arriving, React's first drawing done).
// --variants (or --jsc) also runs the newest build at the second size with JavaScriptCore's
// settings changed (JSC_useJIT=0, JSC_useDFGJIT=0, the engine's own tier-up thresholds in place
// of keyvane's, and each --jsc list: thresholdForJITAfterWarmUp=5000 becomes
// JSC_thresholdForJITAfterWarmUp=5000), each paired with a bare window with the same setting
// (the engine's own share of a setting is no saving of the page's).
import fsp from "node:fs/promises";

import {
  benchProgram,
  fmt,
  launchProbed,
  loadAverage,
  loadBuilds,
  median,
  parseOptions,
  printTable,
  processName,
  processTree,
  pssByMappingKiB,
  pssKiB,
  saveResults,
  sleep,
  spread,
  stopTree,
  treeAnonymousMiB,
  treePssMiB,
  writeCatalogue,
} from "./support.mjs";

const options = parseOptions(
  "node bench/startup.mjs [--build-dir DIR] [--baseline-dir DIR[,DIR...]] [--rounds N] [--sizes 5,100,1000,3000,10000] [--idle-ms MS] [--quick] [--variants] [--jsc NAME=VALUE,...;...]",
  { buildDir: "build", baselineDir: "", rounds: 5, sizes: "5,100,1000,3000,10000", idleMs: 5000, quick: false, variants: false, jsc: "" },
);
if (options.quick) Object.assign(options, { rounds: 1, sizes: "100", idleMs: 500 });
const sizes = options.sizes.split(",").map(Number).sort((a, b) => a - b);
const { builds, harness } = await loadBuilds(options);
const PROBE_TEXT = "Bench group 1";
const bareProgram = benchProgram("bare_window");

const bare = (label, env) => ({ label, program: bareProgram, args: ["--matched"], keys: sizes[0], env, bare: true });
const subjects = [];
const pairs = [];
const pair = (yardstick, subject, what) => {
  for (const s of [yardstick, subject]) if (!subjects.includes(s)) subjects.push(s);
  pairs.push({ yardstick, subject, what, rounds: [] });
};
const bareMatched = bare("bare, keyvane's settings");
for (const build of builds) {
  for (const keys of sizes) {
    pair(bareMatched, { label: `keyvane ${build.label}, ${keys} keys`, build: build.label, program: build.program, args: [], keys }, "");
  }
}
const newest = builds.at(-1);
const variantSize = sizes[Math.min(1, sizes.length - 1)];
if (options.variants || options.jsc) {
  const variants = [
    ["JIT off", { JSC_useJIT: "0" }],
    ["DFG off", { JSC_useDFGJIT: "0" }],
    ["JSC's own thresholds", { JSC_thresholdForJITAfterWarmUp: "500", JSC_thresholdForJITSoon: "100" }],
    ...options.jsc
      .split(";")
      .filter(Boolean)
      .map((list) => [list, Object.fromEntries(list.split(",").map((setting) => {
        const [name, value] = setting.split("=");
        if (!name || value === undefined) {
          console.error(`bench: --jsc takes NAME=VALUE settings, not ${JSON.stringify(setting)}`);
          process.exit(2);
        }
        return [`JSC_${name}`, value];
      }))]),
  ];
  for (const [what, env] of variants) {
    pair(
      bare(`bare, keyvane's settings, ${what}`, env),
      { label: `keyvane ${newest.label}, ${what}, ${variantSize} keys`, build: `${newest.label}, ${what}`, program: newest.program, args: [], keys: variantSize, env },
      what,
    );
  }
}
for (const s of subjects) Object.assign(s, { cold: [], warm: [], pss: [], anon: [], load: [], byProcess: [], webByMapping: [], timelines: { cold: [], warm: [] } });

async function startOnce(subject, home, measure) {
  const { child, startupMs, timeline } = await launchProbed(harness, subject.program, subject.args, home, PROBE_TEXT, subject.env);
  const figures = { startupMs, timeline, pss: NaN, anon: NaN, byProcess: null, webByMapping: null };
  if (measure) {
    await sleep(options.idleMs);
    figures.anon = treeAnonymousMiB(child.pid);
    figures.pss = treePssMiB(child.pid);
    figures.byProcess = {};
    for (const pid of processTree(child.pid)) {
      const name = processName(pid);
      figures.byProcess[name] = (figures.byProcess[name] ?? 0) + pssKiB(pid) / 1024;
      if (name === "WebKitWebProcess") figures.webByMapping = pssByMappingKiB(pid);
    }
  }
  await stopTree(child);
  return figures;
}

// Cold and warm starts of one subject in a fresh home; the figures of a measured round.
async function measureSubject(subject, measured) {
  const home = await harness.makeHome();
  try {
    await writeCatalogue(harness, home, subject.keys);
    const load = loadAverage();
    const cold = await startOnce(subject, home, false);
    const warm = await startOnce(subject, home, measured);
    if (!measured) return null;
    const figures = { cold: cold.startupMs, warm: warm.startupMs, anon: warm.anon, pss: warm.pss, load, timelines: { cold: cold.timeline, warm: warm.timeline } };
    subject.cold.push(figures.cold);
    subject.warm.push(figures.warm);
    subject.anon.push(figures.anon);
    subject.pss.push(figures.pss);
    subject.load.push(load);
    subject.timelines.cold.push(cold.timeline);
    subject.timelines.warm.push(warm.timeline);
    if (warm.byProcess) subject.byProcess.push(warm.byProcess);
    if (warm.webByMapping) subject.webByMapping.push(warm.webByMapping);
    return figures;
  } finally {
    await fsp.rm(home.root, { recursive: true, force: true });
  }
}

await harness.startDisplay();
for (let round = 0; round <= options.rounds; ++round) {
  const measured = round > 0;
  // A different order each round, so no pair always follows the same one.
  const order = pairs.map((_, i) => i);
  for (let i = order.length - 1; i > 0; --i) {
    const j = (round * 7 + i * 13) % (i + 1);
    [order[i], order[j]] = [order[j], order[i]];
  }
  for (const index of order) {
    const p = pairs[index];
    const a = await measureSubject(p.yardstick, measured);
    const b = await measureSubject(p.subject, measured);
    if (measured) p.rounds.push({ a, b });
  }
  if (measured) console.error(`round ${round}/${options.rounds} done (load average ${fmt(loadAverage(), 1)})`);
}

const drawnMs = (figures, when) => figures.timelines[when]?.drawn ?? NaN;
const allLoads = subjects.flatMap((s) => s.load);
console.log(
  `start-up (exec -> first frame) and memory after ${options.idleMs} ms idle (warm start), medians (range) of ${options.rounds} rounds;` +
    ` host load average (1 min) during the run ${spread(allLoads, 1)}`,
);
printTable([
  ["", "cold ms", "warm ms", "nav -> frame warm ms", "anonymous MiB", "PSS MiB (noisy)", "load avg", "PSS by process MiB"],
  ...subjects.map((s) => [
    s.label,
    spread(s.cold),
    spread(s.warm),
    spread(s.timelines.warm.map((t) => t.drawn ?? NaN).filter(Number.isFinite)),
    spread(s.anon, 1),
    spread(s.pss, 1),
    spread(s.load, 1),
    [...new Set(s.byProcess.flatMap(Object.keys))]
      .map((name) => `${name.replace(/^WebKit/, "")} ${fmt(median(s.byProcess.map((p) => p[name] ?? 0)), 1)}`)
      .join(", "),
  ]),
]);

// Each figure against the bare window started just before it, median (range) over rounds.
const within = (p, f) => p.rounds.map(({ a, b }) => f(a, b));
const ratioSpread = (values) => spread(values, 2).replace(/(\d\.\d\d)/g, "$1x");
const goalOf = (p) => {
  if (p.what) return "";
  const goals = [];
  if (p.subject.keys === 100) goals.push("start-up <= 1.2x, nav -> frame <= bare + 60 ms");
  if (p.subject.keys === 10000) goals.push("start-up <= 1.3x");
  if (p.subject.keys <= 1000) goals.push("anonymous <= bare + 12 MiB");
  return goals.join("; ");
};
console.log("\nagainst the bare window started just before, within each pair: median (range) over rounds");
printTable([
  ["", "cold", "warm", "nav -> frame over bare ms, cold", "warm", "anonymous over bare MiB", "anonymous", "PSS (noisy)", "load avg", "goal"],
  ...pairs.map((p) => [
    p.subject.label,
    ratioSpread(within(p, (a, b) => b.cold / a.cold)),
    ratioSpread(within(p, (a, b) => b.warm / a.warm)),
    spread(within(p, (a, b) => drawnMs(b, "cold") - drawnMs(a, "cold")).filter(Number.isFinite)),
    spread(within(p, (a, b) => drawnMs(b, "warm") - drawnMs(a, "warm")).filter(Number.isFinite)),
    spread(within(p, (a, b) => b.anon - a.anon), 1),
    ratioSpread(within(p, (a, b) => b.anon / a.anon)),
    ratioSpread(within(p, (a, b) => b.pss / a.pss)),
    spread(within(p, (a, b) => (a.load + b.load) / 2), 1),
    goalOf(p),
  ]),
]);

// How the anonymous memory over the bare window grows with the catalogue, per 1,000 keys.
const growth = [];
for (const build of builds) {
  const ofBuild = pairs.filter((p) => p.subject.build === build.label);
  for (let i = 1; i < ofBuild.length; ++i) {
    const [from, to] = [ofBuild[i - 1], ofBuild[i]];
    if (from.subject.keys < 1000) continue;
    const perThousand = from.rounds.map(({ a, b }, r) => {
      const later = to.rounds[r];
      return ((later.b.anon - later.a.anon - (b.anon - a.anon)) * 1000) / (to.subject.keys - from.subject.keys);
    });
    growth.push([`keyvane ${build.label}: ${from.subject.keys} -> ${to.subject.keys} keys`, spread(perThousand, 2), "<= 1.5 MiB up to 10,000 keys"]);
  }
}
if (growth.length) {
  console.log("\nanonymous memory over the bare window, growth per further 1,000 keys (MiB, same round)");
  printTable([["", "MiB per 1,000 keys", "goal"], ...growth]);
}

// The phases of each start.
const PHASES = [
  ["to navigation", "navigationStart"],
  ["document", "responseEnd"],
  ["DOMContentLoaded", "domContentLoaded"],
  ["text in page", "seen"],
  ["styled", "styled"],
  ["laid out", "laidOut"],
  ["first frame", "drawn"],
];
const marks = [...new Set(subjects.flatMap((s) => [...s.timelines.cold, ...s.timelines.warm].flatMap(Object.keys)))].filter((k) => k.startsWith("mark "));
console.log(`\nwhere the start-up goes: exec -> navigation start, then ms since it, and the page's own marks (medians of ${options.rounds} rounds)`);
printTable([
  ["", ...PHASES.map(([name]) => name), ...marks.map((k) => k.slice(5))],
  ...subjects.flatMap((s) =>
    ["cold", "warm"].map((when) => [
      `${s.label}, ${when}`,
      ...[...PHASES.map(([, key]) => key), ...marks].map((key) => fmt(median(s.timelines[when].map((t) => t[key] ?? NaN).filter(Number.isFinite)))),
    ]),
  ),
]);
console.log(`\nthe web process's PSS by kind of mapping, MiB (warm start, after ${options.idleMs} ms idle)`);
printTable([
  ["", "heap", "JIT code", "engine code", "other files"],
  ...subjects
    .filter((s) => s.webByMapping.length)
    .map((s) => [s.label, ...["heap", "jit", "code", "files"].map((k) => spread(s.webByMapping.map((m) => m[k] / 1024), 1))]),
]);

const results = {
  options,
  loadAverage: allLoads,
  subjects: subjects.map(({ label, build, keys, cold, warm, anon, pss, load, timelines, byProcess, webByMapping }) => ({ label, build, keys, cold, warm, anon, pss, load, timelines, byProcess, webByMapping })),
  pairs: pairs.map((p) => ({ yardstick: p.yardstick.label, subject: p.subject.label, rounds: p.rounds })),
};
console.log(`\nresults in ${await saveResults("startup", results)}`);
