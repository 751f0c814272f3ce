#!/usr/bin/env node
// Benchmark of the tree's filter in the real window (not a test):
//   node bench/page-filter.mjs [--build-dir DIR] [--rounds N] [--slowest N] [--jsc NAME=VALUE,...]
// Loads a catalogue of 1,000 groups with 10 keys each (10,000 keys) and types queries into the
// filter one key at a time, then takes them back with Backspace. For every keystroke it times
// the page's own work: from the input event to the field showing the character, to React's
// drawing of the filtered tree with its style and layout done (the tree follows the field a
// task or more later), and that plus the work of the frame that shows it. Two yardsticks are
// measured in the same run: the display's frame interval (the work should fit in one frame)
// and the same keystroke into a plain text field of the page, whose only work is showing its
// own value, typed into in rounds alternating with the filter's (5 by default). Figures go to stdout and to
// bench/results/page-filter.json; --slowest N lists the N slowest keystrokes. --jsc passes
// JavaScriptCore settings to the web process (useJIT=0 becomes JSC_useJIT=0), to show what an
// engine setting costs here.
import fsp from "node:fs/promises";
import path from "node:path";

import { loadAverage, parseOptions, saveResults, spread } from "./support.mjs";

const options = parseOptions("node bench/page-filter.mjs [--build-dir DIR] [--rounds N] [--slowest N] [--jsc NAME=VALUE,...]", {
  buildDir: "build",
  rounds: 5,
  slowest: 0,
  jsc: "",
});
const engineEnv = Object.fromEntries(
  options.jsc
    .split(",")
    .filter(Boolean)
    .map((setting) => {
      const [name, value] = setting.split("=");
      return [`JSC_${name}`, value];
    }),
);
process.env.KEYVANE_BUILD_DIR = path.resolve(options.buildDir);
const ROUNDS = options.rounds;
const SLOWEST = options.slowest;
const GROUPS = 1000;
const KEYS = 10;
// Queries as a user types them: many matches, a few, accents, a group's name, none at all.
const QUERIES = ["device 4", "café", "router 99", "group 12", "zzz"];

const { makeHome, startDisplay, startSession, storeFile } = await import("../tests/e2e/harness.mjs");

const hex = (n, width) => n.toString(16).padStart(width, "0");
const uuid = (n) => `${hex(n, 8)}-0000-4000-8000-${hex(n, 12)}`;

function bigCatalogue() {
  const groups = [];
  for (let g = 0; g < GROUPS; ++g) {
    const keys = [];
    for (let k = 0; k < KEYS; ++k) {
      const n = g * KEYS + k;
      // Some names carry accents, so folding is part of the work.
      const name = k % 3 === 0 ? `Café router ${g}.${k}` : `Device ${g}.${k}`;
      keys.push({ id: uuid(100000 + n), name, authKey: `hskey-auth-${hex(n, 40)}` });
    }
    groups.push({ id: uuid(g + 1), name: g % 5 === 0 ? `Équipe ${g}` : `Group ${g}`, keys });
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

// Types `text` into the field one character at a time and then deletes it again, timing each
// keystroke three ways: to the field showing it (the input event and React's drawing of the
// field, which it queues for the microtask that follows; the tree's filtering is left for a
// later task, so this is what decides whether typing keeps up), to the tree drawn for it with
// its style and layout, and that plus the work of the frame that shows it. A frame passes
// between keystrokes, as it would between a user's.
const TYPE_SCRIPT = `
  const [selector, text, check] = args;
  const field = document.querySelector(selector);
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const task = () => new Promise((resolve) => setTimeout(resolve, 0));
  const fold = (s) => s.normalize("NFKD").replace(/\\p{M}+/gu, "").toLowerCase();
  const sidebar = document.querySelector(".tree-sidebar-wrapper");
  // Whether the tree drawn is the one for this query: every row shown matches it, or its
  // group does, and something is shown (or "No matches").
  const treeShows = (value) => {
    const query = fold(value.trim());
    const groups = document.querySelectorAll(".tree-view > li[role=treeitem]");
    if (query && groups.length === 0) return !!document.querySelector(".tree-no-matches");
    if (!query) return !document.querySelector(".tree-no-matches") && groups.length > 0;
    for (const group of groups) {
      const name = fold(group.querySelector("summary").textContent);
      if (name.includes(query)) continue;
      for (const key of group.querySelectorAll("a")) {
        if (!fold(key.textContent).includes(query)) return false;
      }
    }
    return true;
  };
  field.focus();
  const times = [];
  const values = [];
  for (let i = 1; i <= text.length; ++i) values.push(text.slice(0, i));
  for (let i = text.length - 1; i >= 0; --i) values.push(text.slice(0, i));
  for (const value of values) {
    await frame();
    const t0 = performance.now();
    setValue.call(field, value);
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: value.slice(-1) }));
    await null;
    await null;
    if (field.value !== value) throw new Error(\`the field shows "\${field.value}" for "\${value}"\`);
    const toField = performance.now() - t0;
    // The tree follows in tasks of its own; each is let run until the tree shows the query.
    let waited = 0;
    while (check && !treeShows(value)) {
      if (++waited > 2000) throw new Error(\`the tree never showed "\${value}"\`);
      await task();
    }
    sidebar.getBoundingClientRect();
    void sidebar.offsetHeight;
    const t1 = performance.now();
    // The frame that shows the result: what runs in it (measuring the new rows, drawing again
    // for them) is work of this keystroke too. A message posted from the frame's callback
    // arrives once that frame's rendering is done.
    const rendered = await new Promise((resolve) =>
      requestAnimationFrame(() => {
        const start = performance.now();
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now() - start);
        channel.port2.postMessage(null);
      }),
    );
    times.push([t1 - t0, t1 - t0 + rendered, toField]);
    const drawn = document.querySelectorAll(".tree-view [role=treeitem]").length;
    window.__keystrokes?.push({ value, ms: times.at(-1), drawn });
  }
  return times;
`;

const FRAME_SCRIPT = `
  const [frames] = args;
  const times = [];
  await new Promise((resolve) => {
    const tick = (time) => {
      times.push(time);
      if (times.length > frames) resolve();
      else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return times.slice(1).map((t, i) => t - times[i]);
`;

async function main() {
  const home = await makeHome();
  const file = storeFile(home);
  await fsp.mkdir(path.dirname(file), { recursive: true });
  await fsp.writeFile(file, JSON.stringify(bigCatalogue(), null, 2));

  const session = await startSession({ home, env: engineEnv });
  await session.driver.manage().setTimeouts({ script: 300000 });
  try {
    await session.evaluate(`
      for (;;) {
        if (document.querySelector(".tree-view > li summary")) return;
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }`);

    // The plain field, a group's "Key name" field in its pane, stays shown while the tree is
    // filtered, so the two are typed into in alternate rounds.
    await session.evaluate(`document.querySelector(".tree-view summary").click();`);
    await session.evaluate(`
      for (;;) {
        if (document.querySelector('input[placeholder="Key name"]')) return;
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }`);
    if (SLOWEST > 0) await session.script("window.__keystrokes = []");
    // Warm-up: the first pass folds every name once; later passes find them folded.
    const firstPass = await session.evaluate(TYPE_SCRIPT, ".tree-filter", QUERIES[0], true);
    if (SLOWEST > 0) await session.script("window.__keystrokes = []");
    const filter = [];
    const plain = [];
    const filterRounds = [];
    const plainRounds = [];
    // The host's load average (1 min), read at every round.
    const loads = [];
    for (let round = 0; round < ROUNDS; ++round) {
      loads.push(loadAverage());
      const filterRound = [];
      for (const query of QUERIES) {
        filterRound.push(...(await session.evaluate(TYPE_SCRIPT, ".tree-filter", query, true)));
      }
      const plainRound = [];
      for (const query of QUERIES) {
        plainRound.push(
          ...(await session.evaluate(TYPE_SCRIPT, 'input[placeholder="Key name"]', query, false)),
        );
      }
      filter.push(...filterRound);
      plain.push(...plainRound);
      filterRounds.push(filterRound);
      plainRounds.push(plainRound);
    }

    if (SLOWEST > 0) {
      const keystrokes = await session.script("return window.__keystrokes");
      keystrokes.sort((a, b) => b.ms[1] - a.ms[1]);
      console.log(`slowest keystrokes (query, ms to field / to layout / with frame, tree items drawn):`);
      for (const { value, ms: [toLayout, withFrame, toField], drawn } of keystrokes.slice(0, SLOWEST)) {
        console.log(
          `  ${JSON.stringify(value).padEnd(12)} ${toField.toFixed(1)} / ${toLayout.toFixed(0)} / ${withFrame.toFixed(0)}  ${drawn}`,
        );
      }
    }
    const frames = await session.evaluate(FRAME_SCRIPT, 300);

    const frame = stats(frames);
    const layout = (pairs) => stats(pairs.map(([toLayout]) => toLayout));
    const withFrame = (pairs) => stats(pairs.map(([, withItsFrame]) => withItsFrame));
    const toField = (pairs) => stats(pairs.map(([, , shown]) => shown));
    // Each round's median keystroke-to-field time, filter and plain field alternating.
    const roundMedians = (rounds) => rounds.map((round) => toField(round).median);
    const fieldRounds = {
      filter: roundMedians(filterRounds),
      plainField: roundMedians(plainRounds),
    };
    const medianOf = (values) => stats(values).median;
    const keystroke = withFrame(filter);
    const plainStats = withFrame(plain);
    const results = {
      catalogue: { groups: GROUPS, keysPerGroup: KEYS },
      queries: QUERIES,
      rounds: ROUNDS,
      // From the input event to the filtered tree drawn, styled and laid out.
      filterToLayoutMs: layout(filter),
      // The same plus the work of the frame that shows it.
      filterWithItsFrameMs: keystroke,
      firstPassWithItsFrameMs: withFrame(firstPass),
      plainFieldToLayoutMs: layout(plain),
      plainFieldWithItsFrameMs: plainStats,
      frameIntervalMs: frame,
      // From the input event to the field showing the character.
      filterToFieldMs: toField(filter),
      plainFieldToFieldMs: toField(plain),
      toFieldRoundMediansMs: fieldRounds,
      loadAverage: loads,
      ratios: {
        filterToFieldMedianToPlainField:
          medianOf(fieldRounds.filter) / medianOf(fieldRounds.plainField),
        filterMedianToFrame: keystroke.median / frame.median,
        filterP95ToFrame: keystroke.p95 / frame.median,
        filterMedianToPlainField: keystroke.median / plainStats.median,
      },
    };

    console.log(
      `catalogue: ${GROUPS} groups x ${KEYS} keys; queries ${QUERIES.join(", ")}; ${ROUNDS} rounds`,
    );
    const line = (label, s) =>
      console.log(
        `${label.padEnd(38)} median ${ms(s.median)}  p95 ${ms(s.p95)}  max ${ms(s.max)}  (n=${s.n})`,
      );
    line("filter keystroke to layout", results.filterToLayoutMs);
    line("filter keystroke with its frame", keystroke);
    line("  the same, first pass (names unfolded)", results.firstPassWithItsFrameMs);
    line("plain field keystroke to layout", results.plainFieldToLayoutMs);
    line("plain field keystroke with its frame", plainStats);
    line("frame interval", frame);
    line("filter keystroke to the field", results.filterToFieldMs);
    line("plain field keystroke to the field", results.plainFieldToFieldMs);
    const range = (values) =>
      `${medianOf(values).toFixed(2)} ms (rounds ${Math.min(...values).toFixed(2)}..${Math.max(...values).toFixed(2)})`;
    console.log(
      `to the field, median of ${ROUNDS} alternating rounds: filter ${range(fieldRounds.filter)}, ` +
        `plain field ${range(fieldRounds.plainField)}, ratio ` +
        `${results.ratios.filterToFieldMedianToPlainField.toFixed(2)}; host load average (1 min) ` +
        `during the run ${spread(loads, 1)}`,
    );
    const r = results.ratios;
    console.log(
      `filter with its frame / frame interval: median ${r.filterMedianToFrame.toFixed(2)}, ` +
        `p95 ${r.filterP95ToFrame.toFixed(2)}; / plain field (median) ${r.filterMedianToPlainField.toFixed(1)}x`,
    );
    await saveResults("page-filter", results);
  } finally {
    await session.close();
    await fsp.rm(home.root, { recursive: true, force: true });
    (await startDisplay()).process.kill();
  }
}

await main();
