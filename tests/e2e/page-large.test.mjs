// A catalogue too large to draw whole: the tree draws the groups in view, in the right places,
// and everything still works at both ends of it.
import assert from "node:assert/strict";
import { beforeEach, test } from "node:test";

import { makeHome, sessionsClosedAfterAll, sharedSession, waitFor } from "./harness.mjs";
import {
  Key,
  boxOf,
  button,
  find,
  groupRow,
  keyLink,
  menuItem,
  readStore,
  renameField,
  renameInTree,
  rightClick,
  storeText,
  textOf,
  typeKeys,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
let session;

const GROUPS = 400;
const catalogue = {
  groups: Array.from({ length: GROUPS }, (_, g) => ({
    id: `group-${g}`,
    name: `Group ${g}`,
    keys: Array.from({ length: 5 }, (_, k) => ({
      id: `key-${g}-${k}`,
      name: `Key ${g}.${k}`,
      authKey: `hskey-auth-${g}-${k}`,
    })),
  })),
};

// The drawn groups, in order, with their boxes; they must neither overlap nor leave gaps.
const drawnGroups = () =>
  session.script(`
    return [...document.querySelectorAll(".tree-view > li[data-window-key]")].map((li) => {
      const r = li.getBoundingClientRect();
      return { name: li.querySelector("summary").textContent, top: r.top, bottom: r.bottom };
    });`);

async function settle() {
  await session.evaluate("for (let i = 0; i < 5; ++i) await new Promise(requestAnimationFrame);");
}

function assertStacked(rows) {
  for (let i = 1; i < rows.length; ++i) {
    const gap = rows[i].top - rows[i - 1].bottom;
    assert.ok(Math.abs(gap - 4) < 1, `${rows[i - 1].name} -> ${rows[i].name}: gap ${gap}`);
  }
}

const shared = sharedSession(async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue));
  const started = await start({ home });
  await waitForTree(started);
  return started;
});
beforeEach(async () => {
  session = await shared();
});

test("draws the groups in view, stacked as 7.css would, down to the last one", async () => {
  await settle();

  let rows = await drawnGroups();
  assert.equal(rows[0].name, "Group 0");
  assert.ok(rows.length < 60, `${rows.length} groups drawn`);
  assertStacked(rows);

  const footer = await boxOf(session, ".sidebar-footer");
  await session.script("document.querySelector('.tree-view').scrollTop = 1e7");
  await settle();
  rows = await drawnGroups();
  assert.equal(rows.at(-1).name, `Group ${GROUPS - 1}`);
  assertStacked(rows);
  const tree = await boxOf(session, ".tree-view");
  assert.ok(rows.at(-1).bottom <= tree.bottom, "the last group is in view at the bottom");
  assert.deepEqual(await boxOf(session, ".sidebar-footer"), footer);

  // Rename a key of the last group from its menu; the file follows.
  await rightClick(session, await keyLink(session, `Key ${GROUPS - 1}.4`));
  await (await menuItem(session, "Rename")).click();
  await renameInTree(session, "Last key");
  await keyLink(session, "Last key");
  const saved = await waitFor("the renamed key on disk", async () => {
    const text = await readStore(session).catch(() => "");
    return text.includes('"Last key"') && JSON.parse(text);
  });
  assert.equal(saved.groups[GROUPS - 1].keys[4].name, "Last key");
  assert.equal(saved.groups.length, GROUPS);
});

test("a new group at the far end is brought into view with its rename field", async () => {
  await session.script("document.querySelector('.tree-view').scrollTop = 0");
  await settle();
  await (await button(session, "Add group")).click();
  const field = await renameField(session);
  assert.equal(await session.script("return document.activeElement.className"), "tree-rename-input");
  await settle();
  const box = await field.getRect();
  const tree = await boxOf(session, ".tree-view");
  assert.ok(box.y >= tree.top && box.y + box.height <= tree.bottom, JSON.stringify({ box, tree }));
  await renameInTree(session, "Newest");
  await groupRow(session, "Newest");

  // Selected, it stays drawn while scrolled away, and its pane stays.
  await session.script("document.querySelector('.tree-view').scrollTop = 0");
  await settle();
  assert.ok((await drawnGroups()).some((row) => row.name === "Newest"));
  await typeKeys(session, Key.ESCAPE);
  const saved = await waitFor("the new group on disk", async () => {
    const text = await readStore(session).catch(() => "");
    return text.includes('"Newest"') && JSON.parse(text);
  });
  assert.equal(saved.groups.at(-1).name, "Newest");
});

test("the keyboard reaches nodes out of the drawing: Tab, End and Delete", async () => {
  const focusedNode = () =>
    session.script(`
      const e = document.activeElement;
      if (e.getAttribute("role") !== "treeitem") return e.tagName;
      const box = e.getBoundingClientRect(), tree = document.querySelector(".tree-view").getBoundingClientRect();
      return { name: (e.querySelector("summary") ?? e).textContent, inView: box.top >= tree.top && box.top < tree.bottom };`);
  // Delete the selected newest group from the keyboard: nothing is selected afterwards.
  await (await groupRow(session, "Newest")).click();
  await typeKeys(session, Key.DELETE);
  // The focus goes back to the node before it, the key renamed above.
  await waitFor("the previous node focused", async () => (await focusedNode())?.name === "Last key");
  assert.deepEqual(await focusedNode(), { name: "Last key", inView: true });
  assert.equal(await textOf(session, ".tree-node-selected"), null);
  await session.script("document.querySelector('.add-group-button').focus()");

  // The first node, where Tab enters an unselected tree, is far out of the drawing.
  await session.script("document.querySelector('.tree-view').scrollTop = 1e7");
  await settle();
  assert.ok(!(await drawnGroups()).some((row) => row.name === "Group 0"));
  // Back past the status line into the tree.
  for (let i = 0; i < 2; ++i) {
    await session.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
  }
  await waitFor("Group 0 focused", async () => (await focusedNode())?.name === "Group 0");
  assert.deepEqual(await focusedNode(), { name: "Group 0", inView: true });

  await typeKeys(session, Key.END);
  await waitFor("the last node focused", async () => (await focusedNode())?.name === "Last key");
  assert.deepEqual(await focusedNode(), { name: "Last key", inView: true });
});
