#!/usr/bin/env node
// Benchmark of the page in the real window (not a test):
//   node bench/page-rename.mjs --build-dir DIR [--renames N] [--frames N]
// Loads a catalogue of 1,000 groups with 10 keys each, renames keys in place and times how
// long the page takes to redraw and send the save, scrolls the tree frame by frame, and
// reports the size of the page's script and style sheet. Figures go to stdout and to
// bench/results/page-rename.json.
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : fallback;
};
const buildDirArg = option("--build-dir", process.env.KEYVANE_BUILD_DIR);
if (!buildDirArg) {
  console.error("usage: node bench/page-rename.mjs --build-dir DIR [--renames N] [--frames N]");
  process.exit(2);
}
process.env.KEYVANE_BUILD_DIR = path.resolve(buildDirArg);
const RENAMES = Number(option("--renames", 41));
const FRAMES = Number(option("--frames", 600));
const GROUPS = 1000;
const KEYS = 10;

const { makeHome, pageBuildDir, sleep, startDisplay, startSession, storeFile, waitFor } =
  await import("../tests/e2e/harness.mjs");

const hex = (n, width) => n.toString(16).padStart(width, "0");
const uuid = (n) => `${hex(n, 8)}-0000-4000-8000-${hex(n, 12)}`;

function bigCatalogue() {
  const groups = [];
  for (let g = 0; g < GROUPS; ++g) {
    const keys = [];
    for (let k = 0; k < KEYS; ++k) {
      const n = g * KEYS + k;
      keys.push({ id: uuid(100000 + n), name: `Device ${g}.${k}`, authKey: `hskey-auth-${hex(n, 40)}` });
    }
    groups.push({ id: uuid(g + 1), name: `Group ${g}`, keys });
  }
  return { groups };
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return {
    n: sorted.length,
    median: sorted.length % 2
      ? sorted[(sorted.length - 1) / 2]
      : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2,
    p95: at(0.95),
    max: sorted[sorted.length - 1],
  };
};
const ms = (v) => `${v.toFixed(2)} ms`;

function bundleSizes() {
  const dir = path.join(pageBuildDir(), "assets");
  return fs.readdirSync(dir).map((name) => {
    const bytes = fs.readFileSync(path.join(dir, name));
    return {
      file: name,
      raw: bytes.length,
      gzip: zlib.gzipSync(bytes, { level: 9 }).length,
      brotli: zlib.brotliCompressSync(bytes, {
        params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 },
      }).length,
    };
  });
}

// Opens the key's menu, picks Rename, types the new name; then times Enter: React's commit with
// the save it posts, then the style and layout of the result, all before the next task.
const RENAME_SCRIPT = `
  const [group, key, name, hold = 0] = args;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // Large trees draw only the groups in view: scroll towards the group until it is drawn.
  const tree = document.querySelector(".tree-view");
  const groupOf = (li) => Number(li.querySelector("summary")?.textContent.replace("Group ", ""));
  const drawn = () => [...tree.querySelectorAll(":scope > li")].filter((li) => li.querySelector("summary"));
  const findRow = () => drawn().find((li) => groupOf(li) === group);
  for (let i = 0; i < 100 && !findRow(); ++i) {
    const numbers = drawn().map(groupOf);
    const below = group > Math.max(...numbers);
    const distance = below ? group - Math.max(...numbers) : Math.min(...numbers) - group;
    tree.scrollTop += (below ? 1 : -1) * Math.max(tree.clientHeight, distance * 200);
    await frame();
  }
  const row = findRow();
  const link = row.querySelectorAll("a")[key];
  link.scrollIntoView({ block: "center" });
  const box = link.getBoundingClientRect();
  link.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2,
    clientX: box.left + 5, clientY: box.top + 5 }));
  const item = () =>
    [...document.querySelectorAll(".context-menu a")].find((a) => a.textContent === "Rename");
  for (let i = 0; i < 100 && !item(); ++i) await null;
  const rename = item();
  if (!rename) {
    throw new Error(\`no Rename item: \${document.querySelector(".context-menu")?.textContent} \${link?.outerHTML}\`);
  }
  rename.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  rename.click();
  await frame();
  const input = document.activeElement;
  if (!input.classList.contains("tree-rename-input")) throw new Error("no rename field");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, name);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  await frame();
  await frame();

  // The bridge's call starts with String(name): that moment ends the page's own work and
  // starts the bridge's posting of the catalogue.
  const realString = window.String;
  let handed = null;
  window.String = new Proxy(realString, {
    apply(target, self, values) {
      if (values[0] === "save_store" && handed === null) handed = performance.now();
      return Reflect.apply(target, self, values);
    },
  });
  // React commits a keyboard update in a microtask queued by the event; the save leaves from
  // the effects it runs at the end of that commit.
  const shows = () => row.querySelectorAll("a")[key]?.textContent === name;
  const t0 = performance.now();
  try {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    for (let i = 0; i < 1000 && !shows(); ++i) await null;
  } finally {
    window.String = realString;
  }
  if (!shows()) throw new Error("the tree does not show the new name");
  const t1 = performance.now();
  if (handed === null) throw new Error("no save was sent");
  row.querySelectorAll("a")[key].getBoundingClientRect();
  const t2 = performance.now();
  const until = performance.now() + hold;
  while (performance.now() < until);
  await frame();
  const t3 = performance.now();
  return {
    dispatch: t1 - t0,
    handed: handed - t0,
    layout: t2 - t0,
    nextFrame: t3 - t0,
    start: performance.timeOrigin + t0,
  };
`;

const SCROLL_SCRIPT = `
  const [frames] = args;
  const tree = document.querySelector(".tree-view");
  tree.scrollTop = 0;
  const times = [];
  let step = 45;
  await new Promise((resolve) => {
    const tick = (time) => {
      times.push(time);
      if (tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1) step = -45;
      else if (tree.scrollTop <= 0) step = 45;
      tree.scrollTop += step;
      if (times.length > frames) resolve();
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return { times, scrollHeight: tree.scrollHeight, clientHeight: tree.clientHeight };
`;

async function main() {
  const home = await makeHome();
  const file = storeFile(home);
  await fsp.mkdir(path.dirname(file), { recursive: true });
  await fsp.writeFile(file, JSON.stringify(bigCatalogue(), null, 2));
  const fileBytes = fs.statSync(file).size;

  const session = await startSession({ home });
  await session.driver.manage().setTimeouts({ script: 120000 });
  try {
    const loaded = await session.evaluate(`
      for (;;) {
        if (document.querySelector(".tree-view > li summary")) return performance.now();
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }`);
    const drawnGroups = await session.script(
      "return document.querySelectorAll('.tree-view summary').length",
    );

    // Is the save posted inside the Enter's own task? Hold the page's thread for 1500 ms right
    // after it: the file can only change during that time if the post left before.
    const HOLD = 1500;
    const proof = await session.evaluate(RENAME_SCRIPT, 0, 0, "Proof rename", HOLD);
    const proofMtime = await waitFor("the proof save", async () => {
      const text = await fsp.readFile(file, "utf8");
      return text.includes('"Proof rename"') && fs.statSync(file).mtimeMs;
    });
    const savedWhileBlocked = proofMtime < proof.start + proof.layout + HOLD;

    const samples = [];
    for (let i = 0; i < RENAMES; ++i) {
      const group = 1 + Math.floor((i * (GROUPS - 2)) / RENAMES);
      const key = i % KEYS;
      const name = `Renamed ${i}`;
      const timing = await session.evaluate(RENAME_SCRIPT, group, key, name);
      const mtime = await waitFor(`save of ${name}`, async () => {
        const text = await fsp.readFile(file, "utf8");
        return text.includes(`"${name}"`) && fs.statSync(file).mtimeMs;
      });
      samples.push({ ...timing, onDisk: mtime - timing.start });
      await sleep(50);
    }

    // Where the save's time goes: handing the whole catalogue to the bridge (stringify and
    // post, on the page's thread), then the native side reading and writing it.
    const bridge = await session.evaluate(
      `const [text] = args;
       const store = JSON.parse(text);
       await new Promise(requestAnimationFrame);
       const t0 = performance.now();
       const saved = window.__keyvaneInvoke("save_store", { store });
       const t1 = performance.now();
       await saved;
       const t2 = performance.now();
       return { handOver: t1 - t0, reply: t2 - t0 };`,
      await fsp.readFile(file, "utf8"),
    );

    const scroll = await session.evaluate(SCROLL_SCRIPT, FRAMES);
    const intervals = scroll.times.slice(1).map((t, i) => t - scroll.times[i]);
    const frame = stats(intervals).median;
    const late = intervals.filter((d) => d > frame * 1.5);
    const dropped = late.reduce((sum, d) => sum + Math.round(d / frame) - 1, 0);

    const results = {
      catalogue: { groups: GROUPS, keysPerGroup: KEYS, fileBytes },
      treeShownAfterNavigationMs: loaded,
      groupsDrawn: drawnGroups,
      savePostedInsideEnterTask: savedWhileBlocked,
      rename: {
        enterToSaveHandedToBridgeMs: stats(samples.map((s) => s.handed)),
        enterToSavePostedMs: stats(samples.map((s) => s.dispatch)),
        enterToLayoutDoneMs: stats(samples.map((s) => s.layout)),
        enterToNextFrameMs: stats(samples.map((s) => s.nextFrame)),
        enterToFileWrittenMs: stats(samples.map((s) => s.onDisk)),
      },
      bridgeMs: bridge,
      scroll: {
        frames: intervals.length,
        frameIntervalMs: stats(intervals),
        lateFrames: late.length,
        droppedFrames: dropped,
        treeScrollHeight: scroll.scrollHeight,
      },
      bundle: bundleSizes(),
    };

    const r = results.rename;
    console.log(`catalogue: ${GROUPS} groups x ${KEYS} keys, store.json ${(fileBytes / 1024).toFixed(0)} KiB`);
    console.log(`tree shown ${ms(loaded)} after navigation start, ${drawnGroups} groups drawn`);
    console.log(`save posted inside the Enter's task: ${savedWhileBlocked ? "yes" : "NO"}`);
    for (const [label, s] of [
      ["Enter -> drawn, save handed over", r.enterToSaveHandedToBridgeMs],
      ["Enter -> save posted by bridge", r.enterToSavePostedMs],
      ["Enter -> style and layout done", r.enterToLayoutDoneMs],
      ["Enter -> next animation frame", r.enterToNextFrameMs],
      ["Enter -> store.json written", r.enterToFileWrittenMs],
    ]) {
      console.log(`${label.padEnd(32)} median ${ms(s.median)}  p95 ${ms(s.p95)}  max ${ms(s.max)}  (n=${s.n})`);
    }
    console.log(
      `bridge, whole catalogue: handed over in ${ms(bridge.handOver)}, ` +
        `native reply after ${ms(bridge.reply)}`,
    );
    const f = results.scroll.frameIntervalMs;
    console.log(
      `scroll: ${results.scroll.frames} frames, interval median ${ms(f.median)} p95 ${ms(f.p95)} ` +
        `max ${ms(f.max)}; late ${results.scroll.lateFrames}, dropped ${dropped}`,
    );
    for (const b of results.bundle) {
      console.log(`${b.file}: ${b.raw} B raw, ${b.gzip} B gzip, ${b.brotli} B brotli`);
    }
    await fsp.mkdir(path.join(here, "results"), { recursive: true });
    await fsp.writeFile(path.join(here, "results", "page-rename.json"), JSON.stringify(results, null, 2));
  } finally {
    await session.close();
    await fsp.rm(home.root, { recursive: true, force: true });
    (await startDisplay()).process.kill();
  }
}

await main();
