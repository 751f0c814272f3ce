// node bench/memory-floor.mjs [--build-dir DIR] [--rounds N] [--keys N] [--idle-ms MS]
//
// What keyvane's memory is made of, against the matched bare window (bench/bare_window.c
// --matched), all in one run on one display. Besides keyvane itself, the bare window shows two
// pages that keep one part of keyvane's page each and nothing else:
//   - "React alone": React and ReactDOM (the page's own copies, production build) drawing the
//     bare page's 20 lines, and nothing else: what the library costs before the page has any
//     code, state or styles of its own.
//   - "keyvane's drawing, no script": the document keyvane has drawn for the same catalogue,
//     taken from the running window through WebDriver, with its style sheet inline and its
//     script left out: what the elements, their styles and their layout cost without any
//     script behind them.
// Memory is the anonymous memory (support.mjs anonymousKiB) and the PSS of every process of
// each program after --idle-ms of idling, on a warm start (the second start in one home).
// Medians with the range over rounds, with the host's load average read at every start; ratios
// are to the bare window in this run. The PSS is reported but noisy: it moves with how many
// other processes on the machine map the engine's libraries.
import fs from "node:fs";
import fsp from "node:fs/promises";
import os from "node:os";
import path from "node:path";

import {
  BENCH_DIR,
  benchProgram,
  fmt,
  launchProbed,
  loadAverage,
  loadBuilds,
  median,
  parseOptions,
  printTable,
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

const options = parseOptions("node bench/memory-floor.mjs [--build-dir DIR] [--rounds N] [--keys N] [--idle-ms MS]", {
  buildDir: "build",
  baselineDir: "",
  rounds: 5,
  keys: 100,
  idleMs: 5000,
});
const { builds, buildDir, harness } = await loadBuilds(options);
const PROBE_TEXT = "Bench group 1";
const keys = Number(options.keys);
const work = await fsp.mkdtemp(path.join(os.tmpdir(), "keyvane-floor-"));

// The React page, built by the page's own Vite from the page's own node_modules, so the library
// is the very one the program carries.
async function buildReactPage() {
  const ui = path.join(BENCH_DIR, "..", "ui");
  const { build } = await import(path.join(ui, "node_modules", "vite", "dist", "node", "index.js"));
  const root = path.join(work, "react");
  await fsp.mkdir(root);
  await fsp.writeFile(path.join(root, "index.html"), '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>bare</title></head><body><div id="root"></div><script type="module" src="./main.js"></script></body></html>');
  await fsp.writeFile(
    path.join(root, "main.js"),
    'import { createElement } from "react";\nimport { createRoot } from "react-dom/client";\n' +
      'const items = [];\nfor (let i = 1; i <= 20; i++) items.push(createElement("li", { key: i }, "Bench group " + i));\n' +
      'createRoot(document.getElementById("root")).render(createElement("ul", null, items));\n',
  );
  const modules = path.join(ui, "node_modules");
  await build({
    root,
    configFile: false,
    logLevel: "warn",
    resolve: { alias: { react: path.join(modules, "react"), "react-dom": path.join(modules, "react-dom") } },
    build: { outDir: path.join(root, "dist"), modulePreload: false, rolldownOptions: { output: { charset: "ascii" } } },
  });
  const assets = path.join(root, "dist", "assets");
  const script = await fsp.readFile(path.join(assets, fs.readdirSync(assets).find((f) => f.endsWith(".js"))), "utf8");
  // One document: the bare window serves the same bytes for every address.
  const file = path.join(work, "react.html");
  await fsp.writeFile(
    file,
    '<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>bare</title></head><body><div id="root"></div>' +
      `<script type="module">${script.replaceAll("</script", "<\\/script")}</script></body></html>`,
  );
  return file;
}

// keyvane's drawing of the catalogue, as a document without script.
async function captureDrawing() {
  const home = await harness.makeHome();
  await writeCatalogue(harness, home, keys);
  const session = await harness.startSession({ home, program: builds.at(-1).program });
  let html;
  try {
    await harness.waitFor("the catalogue drawn", () => session.evaluate(`return document.body.innerText.includes(${JSON.stringify(PROBE_TEXT)})`));
    html = await session.evaluate("return document.documentElement.outerHTML");
  } finally {
    await session.close();
    await fsp.rm(home.root, { recursive: true, force: true });
  }
  const assets = path.join(buildDir, "ui", "dist", "assets");
  const css = await fsp.readFile(path.join(assets, fs.readdirSync(assets).find((f) => f.endsWith(".css"))), "utf8");
  const page =
    "<!doctype html>" +
    html
      .replace(/<script[\s\S]*?<\/script>/g, "")
      .replace(/<link[^>]*rel="icon"[^>]*>/g, "")
      .replace(/<link[^>]*rel="stylesheet"[^>]*>/g, () => `<style>${css}</style>`);
  if (!page.includes(PROBE_TEXT) || !page.includes("<style>")) throw new Error("bench: the captured drawing lacks the catalogue or its style sheet");
  const file = path.join(work, "drawing.html");
  await fsp.writeFile(file, page);
  return file;
}

await harness.startDisplay();
const reactPage = await buildReactPage();
const drawing = await captureDrawing();
const bare = benchProgram("bare_window");
const subjects = [
  { label: "bare, keyvane's settings", program: bare, args: ["--matched"] },
  { label: "bare: React alone", program: bare, args: ["--matched", "--page", reactPage] },
  { label: `bare: keyvane's drawing, no script (${keys} keys)`, program: bare, args: ["--matched", "--page", drawing] },
  { label: `keyvane, ${keys} keys`, program: builds.at(-1).program, args: [] },
];
for (const s of subjects) Object.assign(s, { anon: [], pss: [], load: [] });

for (let round = 0; round < options.rounds; ++round) {
  for (let i = 0; i < subjects.length; ++i) {
    const subject = subjects[(i + round) % subjects.length];
    const home = await harness.makeHome();
    try {
      await writeCatalogue(harness, home, keys);
      subject.load.push(loadAverage());
      await stopTree((await launchProbed(harness, subject.program, subject.args, home, PROBE_TEXT)).child);
      const { child } = await launchProbed(harness, subject.program, subject.args, home, PROBE_TEXT);
      await sleep(options.idleMs);
      subject.anon.push(treeAnonymousMiB(child.pid));
      subject.pss.push(treePssMiB(child.pid));
      await stopTree(child);
    } finally {
      await fsp.rm(home.root, { recursive: true, force: true });
    }
  }
}
await fsp.rm(work, { recursive: true, force: true });

const [base] = subjects;
console.log(
  `memory after ${options.idleMs} ms idle, warm start, medians of ${options.rounds} rounds; host load average (1 min) ${spread(subjects.flatMap((s) => s.load), 1)}`,
);
printTable([
  ["", "anonymous MiB", "PSS MiB (noisy)", "anonymous", "PSS", "anonymous over bare MiB"],
  ...subjects.map((s) => [
    s.label,
    spread(s.anon, 1),
    spread(s.pss, 1),
    times(ratio(median(s.anon), median(base.anon))),
    times(ratio(median(s.pss), median(base.pss))),
    fmt(median(s.anon) - median(base.anon), 1),
  ]),
]);
const [, react, still, program] = subjects.map((s) => median(s.anon) - median(base.anon));
console.log(
  `\nReact alone and the drawing without script add ${fmt(react + still, 1)} MiB together, keyvane ${fmt(program, 1)} MiB;` +
    ` a page within 1.05x of the bare window may add ${fmt(median(base.anon) * 0.05, 1)} MiB.`,
);
const file = await saveResults("memory-floor", { options, subjects: subjects.map(({ label, anon, pss, load }) => ({ label, anon, pss, load })) });
console.log(`\nresults in ${file}`);
process.exit(0);
