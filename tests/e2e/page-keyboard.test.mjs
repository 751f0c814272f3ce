// The whole page by keyboard alone, through WebDriver key actions in the real window: a group
// with two keys built from nothing, the tree walked with the arrows, a rename with F2, a key's
// menu, a join and a delete, with the focus checked after every step.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { WINDOWED_TREE, onTestTree, withoutFillers } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, sharedSession, waitFor } from "./harness.mjs";
import {
  Key,
  groupRow,
  readStore,
  storeText,
  typeKeys,
  typeText,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
let session;
const shared = sharedSession(async () => {
  const home = await makeHome();
  // On a windowed tree the catalogue is built after the fillers, at the far end of the tree.
  if (WINDOWED_TREE) await writeStore(home, storeText(onTestTree({ groups: [] })));
  const started = await start({ home });
  await waitForTree(started);
  return started;
});
beforeEach(async () => {
  session = await shared();
});

// What holds the focus, in words: "tree", "node Office", "menu Add key", "rename New group",
// "button Add group", or the element's tag.
const focusNow = () =>
  session.script(`
    const e = document.activeElement;
    if (!e || e === document.body) return "body";
    const role = e.getAttribute("role");
    if (role === "tree") return "tree";
    if (role === "treeitem") return "node " + (e.querySelector("summary") ?? e).textContent;
    if (role === "menuitem") return "menu " + e.textContent;
    if (e.matches("input.tree-rename-input")) return "rename " + e.value;
    if (e.classList.contains("status-pill")) return "status";
    if (e.tagName === "BUTTON") return "button " + e.textContent;
    if (e.tagName === "INPUT") return "field " + e.placeholder;
    return e.tagName;`);

async function expectFocus(expected) {
  await waitFor(`the focus on ${expected}`, async () => (await focusNow()) === expected, {
    timeout: 5000,
  }).catch(async () => assert.equal(await focusNow(), expected));
}

const press = (...keys) => typeKeys(session, ...keys);
const shiftF10 = () => session.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
const shiftTab = () => session.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();

async function renameTo(name) {
  await typeText(session, name);
  await press(Key.ENTER);
}

test("a catalogue built, walked, renamed, joined with and pruned by keyboard alone", async () => {
  assert.equal(await focusNow(), "body");
  // The tree's filter comes first, then the tree as one Tab stop (the empty tree itself, or its
  // first node), the status with its details shown, then "Add group".
  await press(Key.TAB);
  await expectFocus("field Filter");
  await press(Key.TAB);
  await expectFocus(WINDOWED_TREE ? "node Zone 1" : "tree");
  await press(Key.TAB);
  await expectFocus("status");
  const details = await session.script(
    "const d = document.querySelector('.status-details'); return !d.hidden && d.textContent;",
  );
  assert.match(details, /^State: /);
  await press(Key.TAB);
  await expectFocus("button Add group");
  assert.equal(await session.script("return document.querySelector('.status-details').hidden"), true);
  await press(Key.ENTER);
  await expectFocus("rename New group");
  await renameTo("Office");
  await expectFocus("node Office");

  // Two keys through the group's menu.
  for (const name of ["Laptop", "Phone"]) {
    if (name === "Phone") {
      await press(Key.ARROW_LEFT);
      await expectFocus("node Office");
    }
    await shiftF10();
    await expectFocus("menu Add key");
    await press(Key.ENTER);
    await expectFocus("rename New key");
    await renameTo(name);
    await expectFocus(`node ${name}`);
  }

  // The arrows walk the tree and the pane follows.
  await press(Key.ARROW_UP);
  await expectFocus("node Laptop");
  await waitForText(session, ".detail-content h2", "Laptop");
  await press(Key.ARROW_UP);
  await expectFocus("node Office");
  await waitForText(session, ".detail-content h2", "Office");
  await press(Key.END);
  await expectFocus("node Phone");
  await press(Key.HOME);
  await expectFocus(WINDOWED_TREE ? "node Zone 1" : "node Office");
  await press(...(WINDOWED_TREE ? [Key.END, Key.ARROW_UP] : [Key.ARROW_DOWN]));
  await expectFocus("node Laptop");

  await press(Key.F2);
  await expectFocus("rename Laptop");
  await renameTo("Desk");
  await expectFocus("node Desk");

  // Into the key's pane and back: Tab leaves the tree, Shift+Tab returns to the selected node.
  await press(Key.TAB, Key.TAB);
  await expectFocus("button Add group");
  await press(Key.TAB, Key.TAB);
  await expectFocus("button Edit");
  // Edit opens on the name field; the auth key follows it, masked.
  await press(Key.ENTER);
  await expectFocus("field Key name");
  await press(Key.TAB);
  await expectFocus("field Auth key");
  await typeText(session, "hskey-auth-good");
  await press(Key.ENTER);
  await expectFocus("button Edit");
  for (let i = 0; i < 4; ++i) await shiftTab();
  await expectFocus("node Desk");

  // The key's menu: Escape returns to the node, "Connect" joins and leaves the focus there.
  await shiftF10();
  await expectFocus("menu Connect");
  await press(Key.ARROW_DOWN);
  await expectFocus("menu Copy key");
  await press(Key.ESCAPE);
  await expectFocus("node Desk");
  await shiftF10();
  await press(Key.ENTER);
  await expectFocus("node Desk");
  await waitForText(session, ".corner-notice.corner-notice-ok", "Connected successfully.");
  await waitForText(session, ".status-text", /^Connected/);

  // Leaving from the footer: the button has nothing left to do afterwards, so the focus goes
  // back to the tree.
  await press(Key.TAB, Key.TAB, Key.TAB);
  await expectFocus("button Disconnect");
  await press(Key.ENTER);
  await waitForText(session, ".status-text", "Disconnected");
  await expectFocus("node Desk");

  await press(Key.DELETE);
  await expectFocus("node Phone");
  const saved = await waitFor("the delete saved", async () => {
    const store = withoutFillers(JSON.parse(await readStore(session)));
    return store.groups[0].keys.length === 1 && store;
  });
  assert.deepEqual(
    saved.groups.map((g) => [g.name, g.keys.map((k) => k.name)]),
    [["Office", ["Phone"]]],
  );
});

test("a group taller than the tree: a click on its row never scrolls, the keyboard shows its row", async () => {
  const tall = (g) => ({
    id: `tall-${g}`,
    name: `Tall ${g}`,
    keys: Array.from({ length: 30 }, (_, k) => ({ id: `tall-${g}-${k}`, name: `Key ${g}.${k}`, authKey: "" })),
  });
  // A third one after it, so that closing the second leaves the scroll range as it was.
  await writeStore(session.home, storeText(onTestTree({ groups: [tall(0), tall(1), tall(2)] })));
  await session.restart();
  await waitForTree(session);
  // Where the group's row stands in the tree, and whether all of it is in view.
  const rowOf = (name) =>
    session.script(
      `const tree = document.querySelector(".tree-view");
      const row = [...tree.querySelectorAll("summary")].find((s) => s.textContent === arguments[0]);
      const r = row.getBoundingClientRect(), t = tree.getBoundingClientRect();
      return { top: r.top, scrollTop: tree.scrollTop, inView: r.top >= t.top && r.bottom <= t.bottom };`,
      name,
    );

  // The second group's row at the foot of the tree, its keys below: a click selects it where
  // it stands, so the second click lands on the same row and closes it.
  await session.script(`
    const tree = document.querySelector(".tree-view");
    const row = [...tree.querySelectorAll("summary")].find((s) => s.textContent === "Tall 1");
    tree.scrollTop += row.getBoundingClientRect().bottom - tree.getBoundingClientRect().bottom + 12;`);
  const before = await rowOf("Tall 1");
  assert.ok(before.inView, JSON.stringify(before));
  // Pointer actions, not an element click, which WebDriver scrolls to first by itself.
  const clickRow = async () =>
    session.driver.actions().move({ origin: await groupRow(session, "Tall 1") }).click().perform();
  await clickRow();
  await expectFocus("node Tall 1");
  assert.deepEqual(await rowOf("Tall 1"), before);
  await clickRow();
  await waitFor("the group closed", () =>
    session.script(`return document.activeElement.getAttribute("aria-expanded") === "false"`),
  );
  assert.deepEqual(await rowOf("Tall 1"), before);

  // From the far end of the first group back to its row, which lies above the view.
  await press(Key.ARROW_UP);
  await expectFocus("node Key 0.29");
  await press(Key.ARROW_LEFT);
  await expectFocus("node Tall 0");
  assert.ok((await rowOf("Tall 0")).inView, "the focused group's row is in view");
});
