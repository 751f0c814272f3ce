// The page ships 7.css trimmed to the rules that can match what it draws, and holds a focused
// button's look still. Here the real engine draws the page in many states and both themes,
// once with the shipped sheet and once with the untrimmed one (all of 7.css, then the page's
// own sheets as written): every computed style of every element and pseudo-element, and the
// screenshot, must be the same. Nothing may animate while nothing changes.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { beforeEach, test } from "node:test";
import { promisify } from "node:util";

import { E2E_DIR, makeHome, sessionsClosedAfterAll, sharedSession, waitFor } from "./harness.mjs";
import { differingPixels } from "./png.mjs";
import {
  NOTICE_MS,
  Key,
  button,
  fillField,
  find,
  groupRow,
  holdTimers,
  keyLink,
  pressShortcut,
  renameField,
  rightClick,
  storeText,
  styleOf,
  typeKeys,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const run = promisify(execFile);
const UI_DIR = path.join(E2E_DIR, "..", "..", "ui");
// The sheets in the order the page's entry imports them, as their sources have them.
const FULL_SHEET = [
  path.join(UI_DIR, "node_modules", "7.css", "dist", "7.css"),
  path.join(UI_DIR, "src", "app.css"),
  path.join(UI_DIR, "src", "fonts-linux.css"),
]
  .map((file) => fs.readFileSync(file, "utf8"))
  .join("\n");

function catalogue() {
  const groups = [
    {
      id: "g-servers",
      name: "Servers",
      keys: [
        { id: "k-web", name: "Web", authKey: `hskey-auth-${"0123456789abcdef".repeat(6)}` },
        { id: "k-bad", name: "Revoked", authKey: "bad-revoked-key" },
      ],
    },
    { id: "g-empty", name: "Empty", keys: [] },
  ];
  for (let g = 1; g <= 30; ++g) {
    groups.push({
      id: `g${g}`,
      name: `Group ${g}`,
      keys: [1, 2].map((k) => ({ id: `g${g}k${k}`, name: `Key ${g}.${k}`, authKey: "hskey-auth-x" })),
    });
  }
  return { groups };
}

const start = sessionsClosedAfterAll();
let session;
const shared = sharedSession(async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue()));
  const started = await start({ home });
  await waitForTree(started);
  return started;
});
beforeEach(async () => {
  session = await shared();
});

// Every element's and pseudo-element's computed style, custom properties left out (their text
// keeps the source's spacing; what they set shows in the properties that read them). Kept in
// the page as `window.__sheetStyles`; with `compare`, the differences from the kept ones.
const COMPUTED = `
  const [compare] = arguments;
  const styles = new Map();
  const all = [document.documentElement, ...document.querySelectorAll("*")].filter(
    (element) => !element.closest("[data-sheet-check]"),
  );
  all.forEach((element, index) => {
    for (const pseudo of [null, "::before", "::after", "::marker", "::placeholder"]) {
      const style = getComputedStyle(element, pseudo);
      const values = new Map();
      for (let i = 0; i < style.length; ++i) {
        if (!style[i].startsWith("--")) values.set(style[i], style.getPropertyValue(style[i]));
      }
      const name = element.tagName.toLowerCase() + (element.className ? "." + element.className : "");
      styles.set(index + " " + name + (pseudo ?? ""), values);
    }
  });
  if (!compare) {
    window.__sheetStyles = styles;
    window.__sheetPage = document.body.innerHTML;
    return styles.size;
  }
  const differences = [];
  for (const [element, values] of styles) {
    const kept = window.__sheetStyles.get(element);
    for (const [property, value] of values) {
      const was = kept?.get(property);
      if (was !== value) differences.push(element + " " + property + ": " + was + " (shipped) vs " + value);
    }
  }
  return differences.slice(0, 40);`;

// Swaps the shipped sheet for the untrimmed one (or back) and waits until the engine has
// drawn with it.
async function useFullSheet(full) {
  await session.evaluate(
    `const [full, text] = args;
     const shipped = [...document.styleSheets].find((s) => s.ownerNode.tagName === "LINK");
     let mine = document.querySelector("style[data-sheet-check=full]");
     if (full && !mine) {
       mine = document.createElement("style");
       mine.dataset.sheetCheck = "full";
       mine.textContent = text;
       document.head.append(mine);
     }
     shipped.disabled = full;
     if (!full && mine) mine.remove();
     await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`,
    full,
    FULL_SHEET,
  );
  await settled();
}

// 7.css fades hovers and borders in and out; a style is read once they have ended.
const settled = () =>
  waitFor("transitions to end", () => session.script("return document.getAnimations().length === 0"));

// Both screenshots are taken just after a sheet has been put in place, so the engine has
// redrawn everything for each alike. The page may change meanwhile (a status poll's answer, a
// notice that goes): such a comparison says nothing and is taken again.
async function compareSheets(state) {
  for (let attempt = 1; !(await compareOnce(state)); ++attempt) {
    assert.ok(attempt < 3, `${state}: the page changed during each comparison`);
  }
}

// Every font family the compared states' computed styles name, generic families (and the
// engine's own, such as -webkit-standard, which stands for its default sans-serif) left out.
const namedFamilies = new Set();
const FAMILIES = `
  const families = new Set();
  for (const element of [document.documentElement, ...document.querySelectorAll("*")]) {
    if (element.closest("[data-sheet-check]")) continue;
    for (const pseudo of [null, "::before", "::after", "::marker", "::placeholder"]) {
      for (const family of getComputedStyle(element, pseudo).fontFamily.split(",")) {
        families.add(family.trim().replace(/^["']|["']$/g, ""));
      }
    }
  }
  return [...families];`;
const GENERIC_FAMILIES = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"]);

// Found and clicked in one script: a notice may go by itself at any moment, its timer let go.
const dismissNotice = async () => {
  await session.script("document.querySelector('.corner-notice')?.click()");
  await waitFor("the notice to go", async () => await session.script("return !document.querySelector('.corner-notice')"));
};

// False when the page changed while it was compared.
async function compareOnce(state) {
  await settled();
  assert.ok((await session.script(COMPUTED, false)) > 0);
  for (const family of await session.script(FAMILIES)) {
    if (!GENERIC_FAMILIES.has(family) && !family.startsWith("-webkit-")) namedFamilies.add(family);
  }
  await useFullSheet(true);
  let differences;
  let fullShot;
  try {
    differences = await session.script(COMPUTED, true);
    await hideCaret(true);
    fullShot = fs.readFileSync(await session.screenshot(`sheet-${state}-full`));
  } finally {
    await useFullSheet(false);
  }
  let shippedShot;
  try {
    shippedShot = fs.readFileSync(await session.screenshot(`sheet-${state}-shipped`));
  } finally {
    await hideCaret(false);
  }
  if (!(await session.script("return document.body.innerHTML === window.__sheetPage"))) return false;
  assert.deepEqual(differences, [], `${state}: computed styles differ`);
  assert.equal(
    differingPixels(shippedShot, fullShot, { threshold: SHADE, exclude: await scrollbarStrips() }),
    0,
    `${state}: the screenshots differ`,
  );
  return true;
}

// A focused field's caret blinks on a clock of its own: the screenshots leave it out.
const hideCaret = (hidden) =>
  session.script(
    `let style = document.querySelector("style[data-sheet-check=caret]");
     if (arguments[0] && !style) {
       style = document.createElement("style");
       style.dataset.sheetCheck = "caret";
       style.textContent = "* { caret-color: transparent !important; }";
       document.head.append(style);
     }
     if (!arguments[0]) style?.remove();`,
    hidden,
  );

// The engine redraws an image or a glyph's edge a shade apart now and then; a rule lost or
// changed shows far more (and the computed styles above are compared exactly).
const SHADE = 32;

// The engine's overlay scroll bars fade in whenever a box is laid out anew, on a clock of their
// own: the screenshots leave out the strip each scrolling box keeps for one.
const scrollbarStrips = () =>
  session.script(`
    return [...document.querySelectorAll("*")]
      .filter((e) => e.scrollHeight > e.clientHeight && /auto|scroll/.test(getComputedStyle(e).overflowY))
      .map((e) => {
        const r = e.getBoundingClientRect();
        return { left: Math.floor(r.right) - 14, top: Math.floor(r.top), right: Math.ceil(r.right), bottom: Math.ceil(r.bottom) };
      });`);

const theme = () => session.script("return document.documentElement.dataset.theme");
async function setTheme(name) {
  if ((await theme()) !== name) await pressShortcut(session, "d");
  assert.equal(await theme(), name);
}
// Nothing keeps the focus or the pointer: a hover fades in and out over 7.css's transitions.
async function restPointer() {
  await session.driver.actions().move({ x: 790, y: 590 }).perform();
}

test("the shipped sheet is smaller than 7.css alone and leaves out what the page never draws", async () => {
  const shipped = await session.evaluate(
    "const link = document.querySelector('link[rel=stylesheet]'); return (await fetch(link.href)).text();",
  );
  const sevenCss = fs.readFileSync(path.join(UI_DIR, "node_modules", "7.css", "dist", "7.css"), "utf8");
  assert.ok(shipped.length < sevenCss.length / 2, `${shipped.length} bytes`);
  assert.doesNotMatch(shipped, /\.title-bar|\[role=tablist\]|progressbar|::-webkit-slider-thumb/);
  // Its custom properties stay, for the dark theme to override.
  assert.match(shipped, /--w7-el-grad-h:/);
});

for (const name of ["light", "dark"]) {
  test(`the ${name} theme looks the same with the whole of 7.css`, async () => {
    await setTheme(name);
    await restPointer();
    await (await keyLink(session, "Web")).click();
    await waitForText(session, ".detail-content h2", "Web");
    await (await button(session, "Reveal")).click();
    await restPointer();
    await compareSheets(`${name}-key`);

    await (await button(session, "Edit")).click();
    await find(session, ".edit-key-form");
    await compareSheets(`${name}-edit`);
    await typeKeys(session, Key.ESCAPE);

    await (await groupRow(session, "Servers")).click();
    await waitForText(session, ".detail-content h2", "Servers");
    await fillField(session, "Key name", "Laptop");
    await compareSheets(`${name}-group`);

    await rightClick(session, await keyLink(session, "Revoked"));
    await find(session, ".context-menu");
    await compareSheets(`${name}-menu`);
    await typeKeys(session, Key.ESCAPE);

    await (await keyLink(session, "Key 1.1")).click();
    await typeKeys(session, Key.F2);
    await renameField(session);
    await compareSheets(`${name}-rename`);
    await typeKeys(session, Key.ESCAPE);

    // A focused button, a notice in the corner, the status tooltip and the tree's filter.
    await (await keyLink(session, "Revoked")).click();
    await (await button(session, "Connect")).click();
    await waitForText(session, ".key-status", /invalid pre auth key/);
    // On a loaded machine both screenshots can take longer than the notice's 6 s: its timer is
    // held back while the state is compared.
    const releaseNotice = await holdTimers(session, NOTICE_MS);
    for (let attempt = 1; ; ++attempt) {
      await rightClick(session, await keyLink(session, "Revoked"));
      await (await find(session, ".context-menu a")).click();
      await waitForText(session, ".corner-notice", /invalid pre auth key/);
      await restPointer();
      await session.script("document.querySelector('.status-details').hidden = false");
      const compared = await compareOnce(`${name}-notice`);
      await session.script("document.querySelector('.status-details').hidden = true");
      if (compared) break;
      assert.ok(attempt < 3, "the page changed each time before both screenshots were taken");
      await dismissNotice();
    }
    await releaseNotice();
    await dismissNotice();

    await (await find(session, ".tree-filter")).click();
    await typeKeys(session, "zzz");
    await waitForText(session, ".tree-no-matches", /./);
    await compareSheets(`${name}-filter`);
    await typeKeys(session, Key.ESCAPE);
  });
}

// A family that is not installed costs the engine a fontconfig search each time a style names
// it, and draws nothing.
test("every font family the compared states name is installed", async () => {
  assert.ok(namedFamilies.size > 0);
  for (const family of namedFamilies) {
    const { stdout } = await run("fc-list", [`:family=${family}`, "family"]);
    assert.notEqual(stdout.trim(), "", `"${family}" is named but not installed`);
  }
});

test("a focused button holds its look still: nothing animates while nothing changes", async () => {
  await setTheme("light");
  await (await keyLink(session, "Web")).click();
  await (await button(session, "Connect")).click();
  await waitForText(session, ".key-status", "Connected successfully.");
  // The focus comes back to Connect once it is drawn again, which may be a frame after the
  // result line.
  await waitFor("the focus back on Connect", async () =>
    (await session.script("return document.activeElement.textContent")) === "Connect",
  );
  await restPointer();
  // 7.css's pulse, held at its first frame.
  assert.equal(
    (await styleOf(session, ".connect-button", ["box-shadow"]))["box-shadow"],
    "rgba(52, 222, 255, 0.867) 0px 0px 3px 1px inset",
  );
  // Transitions end; an animation without end never would.
  await waitFor("no animation left running", () =>
    session.script("return document.getAnimations().length === 0"),
  );
  await session.invoke("disconnect");
});
