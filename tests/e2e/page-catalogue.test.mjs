// The catalogue through the real window: first start, building it with the footer, the menus and
// the panes, what lands in store.json, and an unreadable file left alone.
import assert from "node:assert/strict";
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { makeHome, sessionsClosedAfterAll, sha256, sleep, waitFor } from "./harness.mjs";
import {
  UUID,
  Key,
  button,
  fillField,
  find,
  findAll,
  groupRow,
  keyLink,
  menuItem,
  pressShortcut,
  readStore,
  renameField,
  renameInTree,
  storeText,
  rightClick,
  styleOf,
  textOf,
  textsOf,
  typeKeys,
  typeText,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const startsWith = (text) => new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`);

const start = sessionsClosedAfterAll();

const menuLabels = (session) => textsOf(session, ".context-menu [role=menuitem]");

test("first start without a file: empty tree, guidance, and no file written", async () => {
  const session = await start();
  await waitForTree(session);
  assert.deepEqual(await textsOf(session, ".tree-view > li"), []);
  assert.deepEqual(await textsOf(session, ".detail-empty p"), [
    "Select a group or key from the list on the left.",
    "Right-click the list to add a group.",
  ]);
  await waitForText(session, ".status-text", "Not logged in");
  await sleep(300);
  assert.equal(fs.existsSync(session.storeFile()), false, "nothing changed, so nothing is saved");
});

test("builds a catalogue with the footer, the menus and the panes, saving every change", async () => {
  const session = await start();
  await waitForTree(session);

  // Footer button: a new group in rename mode.
  await (await button(session, "Add group")).click();
  assert.equal(await session.script("return document.activeElement.value"), "New group");
  await renameInTree(session, "Office");
  await groupRow(session, "Office");

  // Empty-area menu.
  await rightClick(session, await find(session, ".tree-view"));
  assert.deepEqual(await menuLabels(session), ["Add group"]);
  await (await menuItem(session, "Add group")).click();
  await renameInTree(session, "Home");

  // Group menu, with its separator and its red item.
  await rightClick(session, await groupRow(session, "Office"));
  assert.deepEqual(await menuLabels(session), ["Add key", "Rename group", "Delete group"]);
  assert.deepEqual(await textsOf(session, ".context-menu .has-divider"), ["Rename group"]);
  assert.equal(
    (await styleOf(session, ".context-menu-danger", ["color"])).color,
    "rgb(185, 28, 28)",
  );
  await (await menuItem(session, "Add key")).click();
  await renameInTree(session, "Laptop");
  await keyLink(session, "Laptop");

  // Key pane: the new key has no auth key yet; give it one.
  assert.equal(await textOf(session, ".detail-content h2"), "Laptop");
  assert.equal(await textOf(session, ".key-value"), "");
  await (await button(session, "Edit")).click();
  await fillField(session, "Auth key", "hskey-auth-laptop-0123456789abcdef");
  await (await button(session, "Save")).click();
  await waitForText(session, ".key-value", "hskey-auth…cdef");

  // Group pane: add a key through its form; the new key's pane takes its place.
  await (await groupRow(session, "Office")).click();
  assert.equal(await textOf(session, ".detail-content fieldset legend"), "1 key");
  await fillField(session, "Key name", "Phone");
  await fillField(session, "Auth key (hskey-auth-...)", "hskey-auth-phone-42");
  await typeKeys(session, Key.ENTER);
  await waitForText(session, ".detail-content h2", "Phone");

  // Key menu, then rename in place.
  await rightClick(session, await keyLink(session, "Laptop"));
  assert.deepEqual(await menuLabels(session), ["Connect", "Copy key", "Rename", "Delete"]);
  assert.deepEqual(await textsOf(session, ".context-menu .has-divider"), ["Rename"]);
  assert.deepEqual(await textsOf(session, ".context-menu .context-menu-danger"), ["Delete"]);
  await (await menuItem(session, "Rename")).click();
  await renameInTree(session, "Laptop 2");
  await keyLink(session, "Laptop 2");

  // Escape leaves the name alone.
  await rightClick(session, await groupRow(session, "Home"));
  await (await menuItem(session, "Rename group")).click();
  await renameField(session);
  await typeText(session, "Garden");
  await typeKeys(session, Key.ESCAPE);
  await groupRow(session, "Home");

  // Group pane rename, then delete the group from its menu.
  await (await button(session, "Rename")).click();
  await fillField(session, "Group name", "House");
  await (await button(session, "Save")).click();
  await groupRow(session, "House");
  await rightClick(session, await groupRow(session, "House"));
  await (await menuItem(session, "Delete group")).click();
  await waitFor("House to go", async () => !(await textsOf(session, "summary")).includes("House"));

  // Escape and a press outside close a menu without acting.
  await rightClick(session, await groupRow(session, "Office"));
  await typeKeys(session, Key.ESCAPE);
  assert.equal((await findAll(session, ".context-menu")).length, 0);
  await rightClick(session, await groupRow(session, "Office"));
  await (await find(session, ".detail-pane")).click();
  assert.equal((await findAll(session, ".context-menu")).length, 0);

  const store = await waitFor("the last save", async () => {
    const text = await readStore(session).catch(() => "");
    const parsed = text ? JSON.parse(text) : null;
    return parsed?.groups.length === 1 ? { text, parsed } : null;
  });
  const [office] = store.parsed.groups;
  assert.match(office.id, UUID);
  assert.deepEqual(
    office.keys.map((k) => [k.name, k.authKey]),
    [
      ["Laptop 2", "hskey-auth-laptop-0123456789abcdef"],
      ["Phone", "hskey-auth-phone-42"],
    ],
  );
  assert.ok(office.keys.every((k) => UUID.test(k.id)));
  assert.equal(store.text, JSON.stringify(store.parsed, null, 2), "the store's own file layout");

  // The store's folder holds the catalogue only; the web view keeps its data elsewhere.
  assert.deepEqual(await fsp.readdir(path.dirname(session.storeFile())), ["store.json"]);

  // And the catalogue comes back after a restart.
  await session.restart();
  await waitForTree(session);
  assert.deepEqual(await textsOf(session, ".tree-sidebar summary"), ["Office"]);
  assert.deepEqual(await textsOf(session, ".tree-sidebar a"), ["Laptop 2", "Phone"]);
});

test("a store.json that does not parse stays byte for byte, and the page says why", async () => {
  const home = await makeHome();
  const bytes = Buffer.from('{\n  "groups": [ {"id": "g1", "name": "Office", "keys": [] ]\n}');
  const file = await writeStore(home, bytes);
  const before = { hash: sha256(bytes), mtime: fs.statSync(file).mtimeMs };
  const session = await start({ home });
  try {
    // The reason names the file in full, for the user to find it.
    const reason = await waitForText(
      session,
      ".load-error",
      startsWith(`could not parse store: ${file}: `),
    );
    assert.match(reason, / at line 2 column \d+$/);
    assert.equal(await textOf(session, ".app-shell p"), "Loading…");
    assert.equal((await findAll(session, ".tree-sidebar")).length, 0);

    // The page keeps working behind the loading screen but never saves.
    const theme = await session.script("return document.documentElement.dataset.theme");
    await pressShortcut(session, "d");
    assert.notEqual(await session.script("return document.documentElement.dataset.theme"), theme);
    await sleep(1000);
    await session.restart();
    await waitForText(session, ".load-error", reason);
  } finally {
    await session.close();
    const after = fs.readFileSync(file);
    assert.equal(sha256(after), before.hash);
    assert.equal(fs.statSync(file).mtimeMs, before.mtime);
    await fsp.rm(home.root, { recursive: true, force: true });
  }
});

test("Try again on the loading screen reads a store.json repaired meanwhile", async () => {
  const home = await makeHome();
  const file = await writeStore(home, "{");
  const session = await start({ home });
  await waitForText(session, ".load-error", startsWith(`could not parse store: ${file}: `));
  await writeStore(home, storeText({ groups: [{ id: "g1", name: "Office", keys: [] }] }));
  await (await button(session, "Try again")).click();
  await groupRow(session, "Office");
  assert.equal((await findAll(session, ".load-error")).length, 0);
});
