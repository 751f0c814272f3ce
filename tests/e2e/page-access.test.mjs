// Accessibility in the real window: an axe-core audit in both themes of the empty page, a
// catalogue with a selected group and with a selected key, an open menu, a rename field and the
// status details, failing on any violation of impact serious or critical; and the contrast of
// the Connect button and the red menu item read from the computed styles while hovered and
// while focused. The rules that ran are kept in artifacts/axe-rules.json.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { beforeEach, test } from "node:test";

import { officeCatalogue } from "./fixtures.mjs";
import { ARTIFACTS_DIR, makeHome, sessionsClosedAfterAll, sharedSession, sleep } from "./harness.mjs";
import {
  Key,
  find,
  groupRow,
  keyLink,
  renameField,
  rightClick,
  storeText,
  typeKeys,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
// WCAG 2.0 to 2.2, A and AA, and axe's best practices.
const TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"];
const BLOCKING = new Set(["serious", "critical"]);

const start = sessionsClosedAfterAll();
let session;
let home;
const shared = sharedSession(async () => {
  home = await makeHome();
  const started = await start({ home });
  await waitForTree(started);
  return started;
});
beforeEach(async () => {
  session = await shared();
});

const rulesSeen = new Map();

async function audit(state) {
  const result = await session.evaluate(
    `if (!window.axe) (0, eval)(args[0]);
     const r = await axe.run(document, { runOnly: { type: "tag", values: args[1] } });
     const brief = (list) => list.map((v) => ({ id: v.id, impact: v.impact,
       nodes: v.nodes.map((n) => n.target.join(" ") + ": " + n.failureSummary) }));
     return { violations: brief(r.violations), ran: [...r.passes, ...r.violations, ...r.incomplete].map((v) => v.id),
              inapplicable: r.inapplicable.map((v) => v.id) };`,
    axeSource,
    TAGS,
  );
  for (const id of result.ran) rulesSeen.set(id, "applied");
  for (const id of result.inapplicable) if (!rulesSeen.has(id)) rulesSeen.set(id, "not applicable");
  const blocking = result.violations.filter((v) => BLOCKING.has(v.impact));
  assert.deepEqual(blocking, [], `${state}: ${JSON.stringify(blocking, null, 2)}`);
  return result;
}

const theme = () => session.script("return document.documentElement.dataset.theme");
async function setTheme(name) {
  if ((await theme()) !== name) {
    await session.script("document.querySelector('.theme-toggle').click()");
  }
  assert.equal(await theme(), name);
}

async function auditBothThemes(state) {
  for (const name of ["light", "dark"]) {
    await setTheme(name);
    await sleep(400); // 7.css fades its hover layers
    await audit(`${state} (${name})`);
  }
}

test("axe finds nothing serious or critical in any state of the page, in both themes", async (t) => {
  await auditBothThemes("the empty page");

  await writeStore(home, storeText(officeCatalogue()));
  await session.restart();
  await waitForTree(session);
  await (await groupRow(session, "Office")).click();
  await waitForText(session, ".detail-content h2", "Office");
  await auditBothThemes("a selected group");

  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  await auditBothThemes("a selected key");

  await rightClick(session, await keyLink(session, "Old"));
  await find(session, ".context-menu");
  await auditBothThemes("an open menu");
  await typeKeys(session, Key.ESCAPE);

  await (await keyLink(session, "Laptop")).click();
  await typeKeys(session, Key.F2);
  await renameField(session);
  await auditBothThemes("a rename field");
  await typeKeys(session, Key.ESCAPE);

  // The status's details, shown while the keyboard is on it.
  await typeKeys(session, Key.TAB);
  assert.equal(await session.script("return document.querySelector('.status-details').hidden"), false);
  await auditBothThemes("the status details");

  const rules = Object.fromEntries([...rulesSeen].sort());
  fs.mkdirSync(ARTIFACTS_DIR, { recursive: true });
  fs.writeFileSync(path.join(ARTIFACTS_DIR, "axe-rules.json"), JSON.stringify({ tags: TAGS, rules }, null, 2));
  const applied = Object.keys(rules).filter((id) => rules[id] === "applied");
  t.diagnostic(`axe rules applied: ${applied.join(", ")}`);
  assert.ok(applied.includes("color-contrast") && applied.includes("aria-required-children"));
});

// The relative luminance and contrast of WCAG 2.
const channel = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const luminance = ([r, g, b]) =>
  0.2126 * channel(r / 255) + 0.7152 * channel(g / 255) + 0.0722 * channel(b / 255);
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
// The colours in a computed value; a translucent one is laid over `base`.
const colours = (css, base = [255, 255, 255]) =>
  [...css.matchAll(/rgba?\(([^)]*)\)/g)].map((m) => {
    const [r, g, b, a = 1] = m[1].split(",").map(Number);
    return [r, g, b].map((c, i) => a * c + (1 - a) * base[i]);
  });

// Every colour a label can stand on in its present state: a button's hover layer while it
// shows, else the element's own background image, else its background colour.
const layerColours = (css) =>
  session.script(
    `const e = document.querySelector(arguments[0]);
    const own = getComputedStyle(e);
    const hover = getComputedStyle(e, "::before");
    const layer = e.tagName === "BUTTON" && Number(hover.opacity) === 1 ? hover.backgroundImage
      : own.backgroundImage !== "none" ? own.backgroundImage : own.backgroundColor;
    return { text: own.color, layer };`,
    css,
  );

async function assertLegible(css, state, base) {
  const { text, layer } = await layerColours(css);
  const [fg] = colours(text);
  const backs = colours(layer, base);
  assert.ok(backs.length > 0, `${state}: no background in ${layer}`);
  for (const back of backs) {
    const ratio = contrast(fg, back);
    assert.ok(ratio >= 4.5, `${state}: ${text} on ${back} is ${ratio.toFixed(2)}:1`);
  }
}

// How far a colour is from grey: the spread of its channels.
const saturation = (rgb) => Math.max(...rgb) - Math.min(...rgb);

test("in the dark theme Connect keeps its blue at rest, hovered and focused, unlike Delete", async () => {
  await (await keyLink(session, "Laptop")).click();
  await setTheme("dark");
  const blueness = async (css) => Math.min(...colours((await layerColours(css)).layer).map(saturation));
  const deleteButton = ".detail-actions .connect-button ~ button:last-child";
  const states = {
    "at rest": async () => {},
    hovered: async (css) =>
      session.driver.actions().move({ origin: await find(session, css) }).perform(),
    focused: async (css) => session.script("document.querySelector(arguments[0]).focus()", css),
  };
  for (const [state, enter] of Object.entries(states)) {
    for (const [css, blue] of [[".connect-button", true], [deleteButton, false]]) {
      await enter(css);
      await sleep(1200); // the layers fade in and out over up to a second
      const spread = await blueness(css);
      assert.ok(blue ? spread >= 100 : spread <= 16, `${css} ${state}: channel spread ${spread}`);
      await session.driver.actions().move({ x: 700, y: 560 }).perform();
      await session.script("document.activeElement.blur()");
    }
  }
});

for (const name of ["light", "dark"]) {
  test(`the Connect label reads at 4.5:1 hovered and focused (${name})`, async () => {
    await (await keyLink(session, "Laptop")).click();
    await setTheme(name);
    const connect = await find(session, ".connect-button");
    await session.driver.actions().move({ origin: connect }).perform();
    await sleep(1200); // the layers fade in and out over up to a second
    await assertLegible(".connect-button", `hovered (${name})`);
    await session.driver.actions().move({ x: 700, y: 560 }).perform();
    await session.script("document.querySelector('.connect-button').focus()");
    await sleep(1200);
    await assertLegible(".connect-button", `focused (${name})`);
    await session.script("document.activeElement.blur()");
  });

  test(`the grey status dot stands out at 3:1 from the footer (${name})`, async () => {
    await setTheme(name);
    // A state the page has no colour of its own for, drawn beside the real status line.
    const { dot, surface } = await session.script(
      `const pill = document.createElement("div");
      pill.className = "status-pill status-nostate";
      pill.innerHTML = '<span class="status-dot"></span>';
      document.querySelector(".sidebar-footer").append(pill);
      const dot = getComputedStyle(pill.firstChild).backgroundColor;
      pill.remove();
      return { dot, surface: getComputedStyle(document.querySelector(".tree-sidebar-wrapper")).backgroundColor };`,
    );
    const ratio = contrast(colours(dot)[0], colours(surface)[0]);
    assert.ok(ratio >= 3, `${dot} on ${surface} is ${ratio.toFixed(2)}:1`);
  });

  test(`the red Delete item reads at 4.5:1 on the menu and on its highlight (${name})`, async () => {
    await setTheme(name);
    await rightClick(session, await keyLink(session, "Laptop"));
    await find(session, ".context-menu");
    const danger = ".context-menu .context-menu-danger";
    // The menu's own surface stands behind the item at rest.
    const { text } = await layerColours(danger);
    const surface = colours((await layerColours(".context-menu")).layer)[0];
    assert.ok(contrast(colours(text)[0], surface) >= 4.5, `${text} on ${surface}`);
    await typeKeys(session, Key.END);
    await assertLegible(danger, `focused (${name})`, surface);
    await session.driver.actions().move({ origin: await find(session, danger) }).perform();
    await assertLegible(danger, `hovered (${name})`, surface);
    await typeKeys(session, Key.ESCAPE);
  });
}
