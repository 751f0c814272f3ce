// node bench/page-rename.mjs [--build-dir DIR] [--baseline-dir DIR] [--renames N] [--keys N]
//                            [--slow-fsync MS] [--quick]
//
// A real Enter in the tree's rename field until the renamed row is on screen, with a catalogue
// of --keys keys and always, beside it in the same run, a control of 100 keys; --baseline-dir
// adds an older build's pair. Every window stands on one wide display, side by side; each
// sample renames one key in every window in turn.
//
// The rename field is opened and filled through WebDriver (that part is not timed). Then
// bench/x_probe focuses the window, presses Enter through XTest, so the X server delivers it
// as a keyboard's press, and watches the screen (woken by DAMAGE reports) until the pixels of
// the row differ from what they were just before the press. The caret is made transparent
// first, so its blinking cannot pass for the change. After each sample the benchmark waits for
// the save to reach the file, so one rename's save never overlaps the next one's press.
//
// --slow-fsync MS preloads bench/slow_fsync.so into keyvane, so each fsync of its own takes
// MS milliseconds longer, as on a slow or busy disk.
import { execFile } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import { promisify } from "node:util";

import { benchProgram, fmt, loadAverage, loadBuilds, parseOptions, printTable, ratio, saveResults, sleep, spread, stats, times, writeCatalogue } from "./support.mjs";

const run = promisify(execFile);
const options = parseOptions(
  "node bench/page-rename.mjs [--build-dir DIR] [--baseline-dir DIR] [--renames N] [--keys N] [--slow-fsync MS] [--quick]",
  { buildDir: "build", baselineDir: "", renames: 25, keys: 10000, slowFsync: 0, quick: false },
);
if (options.quick) options.renames = 3;
const { builds, harness } = await loadBuilds(options);
for (const tool of ["x_probe", ...(options.slowFsync ? ["slow_fsync.so"] : [])]) {
  if (!fs.existsSync(benchProgram(tool))) {
    console.error(`bench: ${benchProgram(tool)} is missing (x_probe needs the X11, XTest and DAMAGE development files)`);
    process.exit(2);
  }
}

const CONTROL_KEYS = 100;
const windows = [];
// The host's load average (1 min), read at every round of renames.
const loads = [];
for (const build of builds) {
  for (const keys of [CONTROL_KEYS, options.keys]) windows.push({ build: build.label, program: build.program, keys, samples: [] });
}
const { name: display } = await harness.startDisplay({ screen: `${800 * windows.length}x700x24` });
const xEnv = { DISPLAY: display, PATH: "/usr/bin:/bin" };

// Opens the rename field on key `key` of group `group` (both in view at the top of the tree),
// types `name` into it and hides the caret; returns the row's box in the page.
const PREPARE = `
  const [group, key, name] = args;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  if (!document.getElementById("bench-no-caret")) {
    const style = document.createElement("style");
    style.id = "bench-no-caret";
    style.textContent = "* { caret-color: transparent !important; }";
    document.head.append(style);
  }
  const groups = [...document.querySelectorAll(".tree-view > li")].filter((li) => li.querySelector("summary"));
  const link = groups[group]?.querySelectorAll(":scope > details > ul > li > a")[key];
  if (!link) throw new Error("no such key in view");
  const box = link.getBoundingClientRect();
  link.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2,
    clientX: box.left + 5, clientY: box.top + 5 }));
  let item;
  for (let i = 0; i < 50 && !item; ++i) {
    await frame();
    item = [...document.querySelectorAll(".context-menu a")]
      .find((a) => a.textContent.trim() === "Rename");
  }
  if (!item) throw new Error("no Rename item");
  item.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  item.click();
  let input;
  for (let i = 0; i < 50 && !input; ++i) {
    await frame();
    input = document.querySelector(".tree-rename-input");
  }
  if (!input) throw new Error("no rename field");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, name);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  for (let i = 0; i < 3; ++i) await frame();
  const row = input.closest("li").getBoundingClientRect();
  return { x: row.left, y: row.top, width: row.width, height: row.height };
`;

const SHOWS = `
  const name = arguments[0];
  return [...document.querySelectorAll(".tree-view a")].some((a) => a.textContent === name) &&
    !document.querySelector(".tree-rename-input");
`;

async function xWindowOf(session) {
  const found = await session.xWindow();
  if (!found) throw new Error("the program's window was not found");
  return found.id;
}

try {
  for (const [i, w] of windows.entries()) {
    const home = await harness.makeHome();
    w.home = home;
    w.file = (await writeCatalogue(harness, home, w.keys)).file;
    const env = options.slowFsync
      ? { LD_PRELOAD: benchProgram("slow_fsync.so"), KEYVANE_BENCH_FSYNC_MS: String(options.slowFsync) }
      : {};
    w.session = await harness.startSession({ home, program: w.program, env });
    await w.session.driver.manage().setTimeouts({ script: 120000 });
    await harness.waitFor("the tree", () => w.session.script("return !!document.querySelector('.tree-view a')"), { timeout: 120000 });
    w.window = await xWindowOf(w.session);
    w.x = 800 * i;
    await run(benchProgram("x_probe"), ["move", w.window, String(w.x), "0"], { env: xEnv });
  }
  await sleep(500);

  for (let sample = 0; sample < options.renames; ++sample) {
    loads.push(loadAverage());
    for (const w of windows) {
      const name = `Renamed ${sample}`;
      const box = await w.session.evaluate(PREPARE, sample % 3, sample % 5, name);
      await sleep(100);
      const rect = [w.x + box.x, box.y, box.width, box.height].map((v) => String(Math.round(v)));
      const { stdout } = await run(benchProgram("x_probe"), ["key", w.window, "Return", ...rect, "20000"], { env: xEnv }).catch(
        (error) => ({ stdout: error.stdout ?? "" }),
      );
      const match = /^changed (\d+) (\d+)/.exec(stdout);
      if (!match) throw new Error(`${w.build} ${w.keys} keys: the row did not change on screen (${stdout.trim()})`);
      if (!(await w.session.script(SHOWS, name))) throw new Error(`${w.build} ${w.keys} keys: the tree does not show ${name}`);
      await harness.waitFor(`the save of ${name}`, async () => (await fsp.readFile(w.file, "utf8")).includes(`"${name}"`), {
        timeout: 60000,
        interval: 10,
      });
      w.samples.push({ ms: Number(match[1]) / 1000, damage: Number(match[2]) });
    }
  }
} finally {
  for (const w of windows) {
    await w.session?.close();
    if (w.home) await fsp.rm(w.home.root, { recursive: true, force: true });
  }
}

const summary = windows.map((w) => ({ build: w.build, keys: w.keys, ...stats(w.samples.map((s) => s.ms)) }));
console.log(
  `real Enter -> renamed row on screen, ${options.renames} renames per window` +
    (options.slowFsync ? `, fsync slowed by ${options.slowFsync} ms` : "") +
    `; host load average (1 min) during the run ${spread(loads, 1)}`,
);
printTable([
  ["", "median ms", "p90 ms", "min ms", "max ms"],
  ...summary.map((s) => [`keyvane ${s.build}, ${s.keys} keys`, fmt(s.median, 1), fmt(s.p90, 1), fmt(s.min, 1), fmt(s.max, 1)]),
]);
const damaged = windows.every((w) => w.samples.every((s) => s.damage > 0));
console.log(damaged ? "every sample was woken by DAMAGE" : "some samples were found by the 20 ms look, not by DAMAGE");
const ratios = builds.map((b) => {
  const [control, big] = summary.filter((s) => s.build === b.label);
  return { build: b.label, ratio: ratio(big.median, control.median) };
});
printTable([
  ["", "ratio", "goal"],
  ...ratios.map((r) => [`${r.build}: ${options.keys} keys / ${CONTROL_KEYS} keys`, times(r.ratio), "<= 1.5"]),
]);
console.log(`results in ${await saveResults(options.slowFsync ? "page-rename-slow-fsync" : "page-rename", { options, summary, ratios, loadAverage: loads, samples: windows.map((w) => ({ build: w.build, keys: w.keys, samples: w.samples })) })}`);
