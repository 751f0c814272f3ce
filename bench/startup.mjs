// node bench/startup.mjs [--build-dir DIR] [--baseline-dir DIR] [--rounds N] [--sizes LIST]
//                        [--idle-ms MS] [--quick] [--jsc NAME=VALUE,...;NAME=VALUE,...]
//
// Start-up time and memory of keyvane against two bare WebKitGTK windows (bench/bare_window.c):
// one at WebKit's defaults, one with keyvane's engine settings (no GPU compositing, the
// document-viewer cache model, a persistent data manager, the same WebKitSettings), all in
// one run on one display. --baseline-dir adds an older build of keyvane to the same run.
//
// Start-up is exec to the first frame drawn with "Bench group 1" on screen (the loaded
// catalogue's first group, or the bare page's list), reported by the programs' own probe.
// Every round gives each program a fresh home (cold: no web view data yet) and then starts
// it a second time in that home (warm); the two are reported apart. Keyvane is started with
// catalogues of each size in --sizes (keys, in groups of five). Memory is the PSS of every
// process of the program after --idle-ms of idling, on the warm start of the smallest size.
// Round 0 only warms the file cache. Figures are medians with the range over rounds; ratios
// are taken within this run. The newest build also runs with JavaScriptCore's settings
// changed (JSC_useJIT=0: the interpreter only; JSC_useDFGJIT=0: no optimising JIT tiers; the
// engine's own tier-up thresholds in place of keyvane's SCRIPT_ENGINE_DEFAULTS), which the web
// process takes from the environment, to show what each costs and saves, each against the bare
// window with the same setting (the engine's own share of a setting is no saving of the page's)
// as well as against keyvane as built; and the PSS
// is split by process (the UI process, WebKitWebProcess, WebKitNetworkProcess), and the web
// process's by kind of mapping (support.mjs pssByMappingKiB: heap, JIT code, engine code,
// other files). --jsc adds more such variants of the newest build, separated by ";", each a
// list of settings (thresholdForJITAfterWarmUp=5000 becomes JSC_thresholdForJITAfterWarmUp=5000).
// The anonymous memory of all processes (support.mjs anonymousKiB) is reported beside the PSS:
// on a machine where other programs run WebKit too, the PSS of the shared libraries moves with
// them, by tens of MiB, while the anonymous memory is the program's own.
// Where the start-up time goes is read from each page's own timeline, which the probe reports
// with its line: exec to the navigation's start (the processes starting), then, in ms since
// that start, the document's arrival, DOMContentLoaded (the page's script has run), the text
// in the document, its style resolved, its layout done (the probe forces both as soon as the
// text is in, so the engine's two steps are told apart from the painting that follows), and
// the first frame showing it (medians over rounds), and the page's own performance marks
// (ui/src/main.tsx: the script starting, the catalogue arriving, React's first drawing done).
import fsp from "node:fs/promises";

import {
  benchProgram,
  fmt,
  launchProbed,
  loadBuilds,
  median,
  parseOptions,
  printTable,
  processName,
  processTree,
  pssByMappingKiB,
  pssKiB,
  ratio,
  saveResults,
  sleep,
  spread,
  stopTree,
  times,
  treeAnonymousMiB,
  treePssMiB,
  writeCatalogue,
} from "./support.mjs";

const options = parseOptions(
  "node bench/startup.mjs [--build-dir DIR] [--baseline-dir DIR] [--rounds N] [--sizes 100,10000] [--idle-ms MS] [--quick] [--jsc NAME=VALUE,...;...]",
  { buildDir: "build", baselineDir: "", rounds: 5, sizes: "100,10000,100000", idleMs: 5000, quick: false, jsc: "" },
);
if (options.quick) Object.assign(options, { rounds: 1, sizes: "100", idleMs: 500 });
const sizes = options.sizes.split(",").map(Number).sort((a, b) => a - b);
const { builds, harness } = await loadBuilds(options);
const PROBE_TEXT = "Bench group 1";

// Every program and catalogue size measured, in one list.
const subjects = [
  { label: "bare, WebKit defaults", program: benchProgram("bare_window"), args: [], keys: sizes[0] },
  { label: "bare, keyvane's settings", program: benchProgram("bare_window"), args: ["--matched"], keys: sizes[0] },
];
for (const build of builds) {
  for (const keys of sizes) {
    subjects.push({ label: `keyvane ${build.label}, ${keys} keys`, build: build.label, program: build.program, args: [], keys });
  }
}
const newest = builds.at(-1);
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
// Each setting reaches the bare window's web process as well: much of what a setting saves is
// the engine's own, and a ratio against the bare window without it would credit that to the page.
for (const [what, env] of variants) {
  subjects.push({ label: `keyvane ${newest.label}, ${what}, ${sizes[0]} keys`, build: `${newest.label}, ${what}`, program: newest.program, args: [], keys: sizes[0], env });
  subjects.push({ label: `bare, keyvane's settings, ${what}`, build: `bare, ${what}`, program: benchProgram("bare_window"), args: ["--matched"], keys: sizes[0], env });
}
for (const s of subjects) Object.assign(s, { cold: [], warm: [], pss: [], anon: [], byProcess: [], webByMapping: [], timelines: { cold: [], warm: [] } });

async function startOnce(subject, home, measurePss) {
  const { child, startupMs, timeline } = await launchProbed(harness, subject.program, subject.args, home, PROBE_TEXT, subject.env);
  let pss = NaN;
  let anon = NaN;
  let byProcess = null;
  let webByMapping = null;
  if (measurePss) {
    await sleep(options.idleMs);
    pss = treePssMiB(child.pid);
    anon = treeAnonymousMiB(child.pid);
    byProcess = {};
    for (const pid of processTree(child.pid)) {
      const name = processName(pid);
      byProcess[name] = (byProcess[name] ?? 0) + pssKiB(pid) / 1024;
      if (name === "WebKitWebProcess") webByMapping = pssByMappingKiB(pid);
    }
  }
  await stopTree(child);
  return { startupMs, timeline, pss, anon, byProcess, webByMapping };
}

await harness.startDisplay();
for (let round = 0; round <= options.rounds; ++round) {
  // A different order each round, so no program always follows the same one.
  const order = subjects.map((_, i) => i);
  for (let i = order.length - 1; i > 0; --i) {
    const j = (round * 7 + i * 13) % (i + 1);
    [order[i], order[j]] = [order[j], order[i]];
  }
  for (const index of order) {
    const subject = subjects[index];
    const home = await harness.makeHome();
    try {
      await writeCatalogue(harness, home, subject.keys);
      const cold = await startOnce(subject, home, false);
      const warm = await startOnce(subject, home, round > 0 && subject.keys === sizes[0]);
      if (round > 0) {
        subject.cold.push(cold.startupMs);
        subject.warm.push(warm.startupMs);
        subject.timelines.cold.push(cold.timeline);
        subject.timelines.warm.push(warm.timeline);
        if (warm.webByMapping) subject.webByMapping.push(warm.webByMapping);
        if (Number.isFinite(warm.pss)) subject.pss.push(warm.pss);
        if (Number.isFinite(warm.anon)) subject.anon.push(warm.anon);
        if (warm.byProcess) subject.byProcess.push(warm.byProcess);
      }
    } finally {
      await fsp.rm(home.root, { recursive: true, force: true });
    }
  }
  if (round > 0) console.error(`round ${round}/${options.rounds} done`);
}

const summary = subjects.map((s) => ({
  label: s.label,
  build: s.build,
  keys: s.keys,
  coldMs: median(s.cold),
  warmMs: median(s.warm),
  pssMiB: median(s.pss),
  anonMiB: median(s.anon),
  pssByProcess: Object.fromEntries(
    [...new Set(s.byProcess.flatMap(Object.keys))].map((name) => [name, median(s.byProcess.map((p) => p[name] ?? 0))]),
  ),
}));
const find = (build, keys) => summary.find((s) => s.build === build && s.keys === keys);
const [bareDefault, bareMatched] = summary;

console.log(`start-up (exec -> first frame), medians of ${options.rounds} rounds; PSS after ${options.idleMs} ms idle`);
printTable([
  ["", "cold ms", "warm ms", "PSS MiB", "anonymous MiB", "PSS by process MiB"],
  ...subjects.map((s, i) => [
    s.label,
    spread(s.cold),
    spread(s.warm),
    spread(s.pss, 1),
    spread(s.anon, 1),
    Object.entries(summary[i].pssByProcess)
      .map(([name, mib]) => `${name.replace(/^WebKit/, "")} ${fmt(mib, 1)}`)
      .join(", "),
  ]),
]);

// The phases of each start, for the programs measured at the smallest size.
const PHASES = [
  ["to navigation", "navigationStart"],
  ["document", "responseEnd"],
  ["DOMContentLoaded", "domContentLoaded"],
  ["text in page", "seen"],
  ["styled", "styled"],
  ["laid out", "laidOut"],
  ["first frame", "drawn"],
];
console.log(`\nwhere the start-up goes: exec -> navigation start, then ms since it (medians of ${options.rounds} rounds)`);
printTable([
  ["", ...PHASES.map(([name]) => name)],
  ...subjects
    .filter((s) => s.keys === sizes[0])
    .flatMap((s) =>
      ["cold", "warm"].map((when) => [
        `${s.label}, ${when}`,
        ...PHASES.map(([, key]) => fmt(median(s.timelines[when].map((t) => t[key] ?? NaN).filter(Number.isFinite)))),
      ]),
    ),
]);
// The page's own performance marks, where it makes any.
const marks = [...new Set(subjects.flatMap((s) => [...s.timelines.cold, ...s.timelines.warm].flatMap(Object.keys)))].filter((k) => k.startsWith("mark "));
if (marks.length) {
  console.log("\nthe page's own marks, ms since navigation start (medians)");
  printTable([
    ["", ...marks.map((k) => k.slice(5))],
    ...subjects
      .filter((s) => s.timelines.warm.some((t) => marks[0] in t))
      .flatMap((s) =>
        ["cold", "warm"].map((when) => [`${s.label}, ${when}`, ...marks.map((k) => fmt(median(s.timelines[when].map((t) => t[k] ?? NaN).filter(Number.isFinite))))]),
      ),
  ]);
}
console.log(`\nthe web process's PSS by kind of mapping, MiB (warm start, after ${options.idleMs} ms idle)`);
printTable([
  ["", "heap", "JIT code", "engine code", "other files"],
  ...subjects
    .filter((s) => s.webByMapping.length)
    .map((s) => [s.label, ...["heap", "jit", "code", "files"].map((k) => spread(s.webByMapping.map((m) => m[k] / 1024), 1))]),
]);

const ratios = [];
for (const build of builds) {
  const small = find(build.label, sizes[0]);
  const row = (what, a, b, goal) =>
    ratios.push({ build: build.label, what, cold: ratio(a.coldMs, b.coldMs), warm: ratio(a.warmMs, b.warmMs), pss: ratio(a.pssMiB, b.pssMiB), anon: ratio(a.anonMiB, b.anonMiB), goal });
  row(`${sizes[0]} keys / bare, keyvane's settings`, small, bareMatched, "start-up <= 1.2, PSS <= 1.05");
  row(`${sizes[0]} keys / bare, WebKit defaults`, small, bareDefault, "");
  for (const keys of sizes.slice(1)) {
    row(`${keys} keys / ${sizes[0]} keys`, find(build.label, keys), small, keys <= 10000 ? "<= 1.3" : "<= 2");
  }
}
for (const [what] of variants) {
  const variant = find(`${newest.label}, ${what}`, sizes[0]);
  const bareVariant = find(`bare, ${what}`, sizes[0]);
  ratios.push({ build: newest.label, what: `${what} / bare, keyvane's settings, ${what}`, cold: ratio(variant.coldMs, bareVariant.coldMs), warm: ratio(variant.warmMs, bareVariant.warmMs), pss: ratio(variant.pssMiB, bareVariant.pssMiB), anon: ratio(variant.anonMiB, bareVariant.anonMiB), goal: "" });
  const plain = find(newest.label, sizes[0]);
  ratios.push({ build: newest.label, what: `${what} / as built`, cold: ratio(variant.coldMs, plain.coldMs), warm: ratio(variant.warmMs, plain.warmMs), pss: ratio(variant.pssMiB, plain.pssMiB), anon: ratio(variant.anonMiB, plain.anonMiB), goal: "" });
}
console.log("\nratios (this run)");
printTable([
  ["", "cold", "warm", "PSS", "anonymous", "goal"],
  ...ratios.map((r) => [`${r.build}: ${r.what}`, times(r.cold), times(r.warm), times(r.pss), times(r.anon), r.goal]),
]);
console.log(`\nresults in ${await saveResults("startup", { options, subjects, summary, ratios })}`);
