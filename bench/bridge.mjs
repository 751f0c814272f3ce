// node bench/bridge.mjs [--build-dir DIR] [--baseline-dir DIR] [--sizes LIST] [--calls N] [--quick]
//
// The store commands' round trip through the page's bridge, in the real window: from the
// page's call to the settled promise, for catalogues of each size in --sizes (keys, in groups
// of five). The yardstick, measured in the same page right after, is what the page could not
// do without: JSON.parse of the file's text for load_store, JSON.stringify of the catalogue
// for save_store. --baseline-dir adds an older build to the same run; its windows and the new
// build's take turns.
import fsp from "node:fs/promises";

import { fmt, loadAverage, loadBuilds, median, parseOptions, printTable, ratio, saveResults, spread, times, writeCatalogue } from "./support.mjs";

const options = parseOptions(
  "node bench/bridge.mjs [--build-dir DIR] [--baseline-dir DIR] [--sizes 10000,100000] [--calls N] [--quick]",
  { buildDir: "build", baselineDir: "", sizes: "10000,100000", calls: 9, quick: false },
);
if (options.quick) Object.assign(options, { sizes: "1000", calls: 2 });
const sizes = options.sizes.split(",").map(Number);
const { builds, harness } = await loadBuilds(options);

// One call of each command and its yardstick, in the page.
const ROUND = `
  const [fileText] = args;
  const invoke = window.__keyvaneInvoke;
  let t = performance.now();
  const store = await invoke("load_store");
  const load = performance.now() - t;
  t = performance.now();
  const parsed = JSON.parse(fileText);
  const parse = performance.now() - t;
  if (parsed.groups.length !== store.groups.length) throw new Error("load_store gave another catalogue");
  t = performance.now();
  await invoke("save_store", { store });
  const save = performance.now() - t;
  t = performance.now();
  JSON.stringify({ store });
  const stringify = performance.now() - t;
  return { load, parse, save, stringify };
`;

const windows = [];
// The host's load average (1 min), read at every round of calls.
const loads = [];
try {
  for (const keys of sizes) {
    for (const build of builds) {
      const home = await harness.makeHome();
      const { text } = await writeCatalogue(harness, home, keys);
      const session = await harness.startSession({ home, program: build.program });
      await session.driver.manage().setTimeouts({ script: 300000 });
      windows.push({ build: build.label, keys, text, home, session, rounds: [] });
    }
  }
  for (let call = 0; call <= options.calls; ++call) {
    if (call > 0) loads.push(loadAverage());
    for (const w of windows) {
      const round = await w.session.evaluate(ROUND, w.text);
      if (call > 0) w.rounds.push(round); // the first call of each warms the page's code
    }
  }
} finally {
  for (const w of windows) {
    await w.session.close().catch(() => {});
    await fsp.rm(w.home.root, { recursive: true, force: true });
  }
}

const summary = windows.map((w) => {
  const m = (field) => median(w.rounds.map((r) => r[field]));
  return { build: w.build, keys: w.keys, load: m("load"), parse: m("parse"), save: m("save"), stringify: m("stringify") };
});
console.log(`store commands through the bridge, medians of ${options.calls} calls (ms); host load average (1 min) during the run ${spread(loads, 1)}`);
printTable([
  ["", "load_store", "JSON.parse", "ratio", "save_store", "JSON.stringify", "ratio"],
  ...summary.map((s) => [
    `keyvane ${s.build}, ${s.keys} keys`,
    fmt(s.load, 1),
    fmt(s.parse, 1),
    times(ratio(s.load, s.parse)),
    fmt(s.save, 1),
    fmt(s.stringify, 1),
    times(ratio(s.save, s.stringify)),
  ]),
]);
console.log(`results in ${await saveResults("bridge", { options, summary, loadAverage: loads, rounds: windows.map(({ session, text, home, ...w }) => w) })}`);
