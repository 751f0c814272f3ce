// What a screen reader hears, read where it reads it: the real window with its accessibility
// bridge on a private session bus (at-spi-bus-launcher, the registry) under the test's Xvfb,
// and atspi-probe.py reading the tree over AT-SPI with the main loop running, as Orca does, so
// a name or description the program changes without telling is heard stale here too.
//
// From tables: each named element's role, name, description and states, in the states a user
// meets them in. Then the events of the readers that speak live regions: a live region's new
// child (object:children-changed:add on a region that carries container-live, which the live
// region manager of Orca's web script reads; WebKitGTK 2.50 raises no text-changed or
// announcement for these) for a join result, a failed join, the status line's change, a
// leave's notice and a deletion's notice with its Undo. Orca 43 routes a WebKitGTK window
// through its toolkit script instead, which never reads a live region: what it speaks is heard
// by page-orca.test.mjs, from Orca itself.
import assert from "node:assert/strict";
import fs from "node:fs";
import fsp from "node:fs/promises";
import { after, beforeEach, test } from "node:test";

import { check, nodes, screenReader, startAccessibilityBus, startProbe } from "./atspi.mjs";
import { onTestTree } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, sharedSession, storeFile, waitFor } from "./harness.mjs";
import {
  COPIED_MS,
  Key,
  button,
  byText,
  fillField,
  find,
  groupRow,
  holdTimers,
  keyLink,
  loginServerUrl,
  menuItem,
  renameInTree,
  rightClick,
  storeText,
  textOf,
  typeKeys,
  waitForText,
  waitForTree,
  writeStore,
  buildWarning,
  programVersion,
} from "./page-support.mjs";

const APP = "com.brontel.keyvane";
const catalogue = onTestTree({
  groups: [
    {
      id: "g1",
      name: "Demo office",
      keys: [
        { id: "k1", name: "Laptop", authKey: "hskey-auth-0123456789abcdef" },
        { id: "k2", name: "Phone", authKey: "hskey-auth-phone" },
      ],
    },
    {
      id: "g2",
      name: "Home",
      keys: [
        { id: "k3", name: "Old tablet", authKey: "bad-key" },
        { id: "k4", name: "Spare", authKey: "" },
      ],
    },
  ],
});
const GROUPS = String(catalogue.groups.length);

let bus;
let probe;
let home;
const start = sessionsClosedAfterAll();
let session;
const shared = sharedSession(async () => {
  // A start that failed leaves its bus and reader to this one's.
  await probe?.close().catch(() => {});
  await bus?.close().catch(() => {});
  home = await makeHome();
  await writeStore(home, storeText(catalogue));
  bus = await startAccessibilityBus(home);
  // The screen reader is there before the program, as it is on a desktop.
  probe = await startProbe(bus);
  const started = await start({ home, env: bus.env });
  await waitForTree(started);
  await probe.waitForApp(APP);
  await waitForText(started, ".status-text", "Not logged in");
  reader = screenReader(probe);
  return started;
});
beforeEach(async () => {
  session = await shared();
});
after(async () => {
  await probe?.close().catch(() => {});
  await bus?.close().catch(() => {});
});

// What the screen reader holds and hears (atspi.mjs).
let reader;
const tree = () => reader.tree();
const heard = (text, politeness) => reader.heard(text, politeness);
const mark = () => reader.mark();

// ---- the tests --------------------------------------------------------------------------------

const click = (label) => async () => (await button(session, label)).click();

test("the program's bridge reaches the private accessibility bus", async () => {
  const environ = fs.readFileSync(`/proc/${session.programPid}/environ`, "utf8").split("\0");
  assert.ok(environ.includes(`DBUS_SESSION_BUS_ADDRESS=${bus.env.DBUS_SESSION_BUS_ADDRESS}`));
  for (const off of ["NO_AT_BRIDGE", "GTK_A11Y"]) {
    assert.ok(!environ.some((line) => line.startsWith(`${off}=`)), `${off} is not set`);
  }
  const root = await tree();
  assert.equal(root.name, APP);
  check(root, { role: "document web", name: "keyvane" });
});

test("a key's pane, the footer and the tree read as they look", async () => {
  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  const root = await tree();
  const rows = [
    { role: "landmark", name: "Laptop", attributes: { "xml-roles": "region" } },
    { role: "heading", name: "Laptop", attributes: { level: "2" }, within: "Laptop" },
    { role: "push button", name: "Edit", within: "Laptop" },
    {
      role: "entry",
      name: "Auth key, shortened",
      text: "hskey-auth…cdef",
      states: ["focusable", "read only"],
      notStates: ["editable"],
      within: "Laptop",
    },
    { role: "push button", name: "Reveal", within: "Laptop" },
    { role: "push button", name: "Copy", within: "Laptop" },
    { role: "push button", name: "Connect", states: ["enabled"], within: "Laptop" },
    { role: "push button", name: "Delete", within: "Laptop" },
    {
      role: "status bar",
      name: "Not logged in",
      description: "State: NeedsLogin",
      states: ["focusable"],
    },
    {
      role: "push button",
      name: "Disconnect",
      description: "Nothing to disconnect",
      notStates: ["enabled", "focusable"],
    },
    { role: "push button", name: "Add group", states: ["enabled"] },
    { role: "push button", name: "Switch to dark theme", description: "Switch to dark theme (Ctrl+Shift+D)" },
    { role: "tree", name: "Groups and keys" },
    // A group by its name alone, each node with its level and position.
    {
      role: "tree item",
      name: "Demo office",
      states: ["expandable", "expanded", "selectable"],
      attributes: { level: "1", posinset: "1", setsize: GROUPS },
    },
    {
      role: "tree item",
      name: "Laptop",
      states: ["selectable"],
      attributes: { level: "2", posinset: "1", setsize: "2" },
    },
    {
      role: "tree item",
      name: "Phone",
      states: ["selectable"],
      attributes: { level: "2", posinset: "2", setsize: "2" },
    },
    { role: "tree item", name: "Home", attributes: { level: "1", posinset: "2", setsize: GROUPS } },
    { role: "entry", name: "Filter", description: "Filter the groups and keys by name (Ctrl+F)" },
  ];
  for (const row of rows) check(root, row);

  // Revealed, the value is whole and says so.
  await (await button(session, "Reveal")).click();
  await waitForText(session, ".key-value", "hskey-auth-0123456789abcdef");
  check(await tree(), { role: "entry", name: "Auth key", text: "hskey-auth-0123456789abcdef" });
  await (await button(session, "Hide")).click();
});

test("a context menu's items are named, the first one focused, and its node is outlined", async () => {
  await rightClick(session, await keyLink(session, "Phone"));
  await find(session, ".context-menu");
  const root = await tree();
  const menu = [...nodes(root)].find(({ node }) => node.role === "menu")?.node;
  assert.ok(menu, "a menu in the tree");
  const items = [...nodes(menu)].filter(({ node }) => node.role === "menu item").map(({ node }) => node);
  assert.deepEqual(
    items.map((item) => item.name),
    ["Connect", "Copy key", "Rename", "Delete"],
  );
  assert.ok(items[0].states.includes("focused"), `the first item has the focus: ${items[0].states}`);
  // The eye finds the node the menu acts on: it has the focus's dotted outline, and the
  // selection stays where it was.
  const outline = () =>
    session.script(
      `const row = [...document.querySelectorAll(".tree-sidebar [role=treeitem] > a")]
         .find((a) => a.textContent === "Phone");
       return getComputedStyle(row).outlineStyle;`,
    );
  assert.equal(await outline(), "dotted");
  assert.deepEqual(
    await session.script(
      "return [...document.querySelectorAll('[role=treeitem][aria-selected=true]')].map((e) => e.textContent)",
    ),
    ["Laptop"],
  );
  // Escape hands the focus back to the node, which keeps the outline as the focus's own.
  await typeKeys(session, Key.ESCAPE);
  assert.equal(await session.script("return document.querySelector('.tree-node-menu-target')"), null);
  assert.equal(await session.script("return document.activeElement.textContent"), "Phone");
  assert.equal(await outline(), "dotted");
});

test("a key without an auth key says so where its buttons are", async () => {
  await (await keyLink(session, "Spare")).click();
  await waitForText(session, ".detail-content h2", "Spare");
  const root = await tree();
  check(root, { role: "entry", name: "Auth key", text: "", within: "Spare" });
  check(root, { role: "paragraph", text: "No auth key yet. Edit it to paste one.", within: "Spare" });
  check(root, { role: "push button", name: "Connect", states: ["enabled"], within: "Spare" });
});

test("the tree's selection reaches a screen reader that caches, as it moves", async () => {
  const items = ["Demo office", "Laptop", "Phone", "Home", "Old tablet", "Spare"];
  const held = {};
  for (const name of items) held[name] = await reader.read("tree item", name);
  const moves = [
    { to: "Phone", move: async () => (await keyLink(session, "Phone")).click() },
    { to: "Home", move: () => typeKeys(session, Key.ARROW_DOWN) },
    { to: "Old tablet", move: () => typeKeys(session, Key.ARROW_DOWN) },
    { to: "Home", move: () => typeKeys(session, Key.ARROW_UP) },
    { to: "Demo office", move: () => typeKeys(session, Key.HOME) },
  ];
  for (const { to, move } of moves) {
    await mark();
    await move();
    // WebKitGTK raises the focus first, then the selection: an aria-selected change made
    // after a style change in the same task (here the rows' classes, which React sets before
    // their items' attributes) waits for the next layout, while the focus is reported at once.
    // At the focus a reader holds the item not yet selected (Orca speaks no selection there for
    // a tree item), and it holds it selected from the events that follow.
    await reader.focusedOn("tree item", to);
    // The item says it is selected, and the tree that its selection changed ...
    await reader.waitForEvent(
      `${to} to become selected`,
      (e) => e.type === "object:state-changed:selected" && e.detail1 === 1 && e.source?.name === to,
      "object:state-changed",
    );
    await reader.waitForEvent(
      "the tree's selection to change",
      (e) => e.type === "object:selection-changed" && e.source?.role === "tree",
      "object:selection",
    );
    // ... so what the reader holds has it, and it alone, selected.
    await waitFor(`the reader to hold ${to} alone selected`, async () => {
      const selected = [];
      for (const name of items) if ((await reader.held(held[name])).states?.includes("selected")) selected.push(name);
      return selected.length === 1 && selected[0] === to;
    });
  }
});

test("words that change are heard anew, and the focus goes along", async () => {
  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  const renameNode = (find, menu, name) => async () => {
    await rightClick(session, await find());
    await (await menuItem(session, menu)).click();
    await renameInTree(session, name);
  };
  // "Copied" goes back after COPIED_MS, which a loaded machine can spend before the reader has
  // read it: its timer is held until the row that waits for "Copy" lets it run.
  let releaseCopied;
  const holdingCopied = (action) => async () => {
    releaseCopied = await holdTimers(session, COPIED_MS);
    await action();
  };
  const rows = [
    { role: "push button", before: "Reveal", after: "Hide", action: click("Reveal"), focused: true },
    { role: "push button", before: "Hide", after: "Reveal", action: click("Hide"), focused: true },
    // Edit hands the focus to the form's name field.
    { role: "push button", before: "Edit", after: "Cancel edit", action: click("Edit") },
    { role: "push button", before: "Cancel edit", after: "Edit", action: click("Cancel edit"), focused: true },
    { role: "push button", before: "Copy", after: "Copied", action: holdingCopied(click("Copy")), focused: true },
    // Back on its own after a moment, the focus still on it.
    { role: "push button", before: "Copied", after: "Copy", action: () => releaseCopied(), focused: true },
    {
      role: "tree item",
      before: "Phone",
      after: "Work phone",
      action: renameNode(() => keyLink(session, "Phone"), "Rename", "Work phone"),
      focused: true,
    },
    {
      role: "tree item",
      before: "Work phone",
      after: "Phone",
      action: renameNode(() => keyLink(session, "Work phone"), "Rename", "Phone"),
    },
    {
      role: "tree item",
      before: "Home",
      after: "Home lab",
      action: renameNode(() => groupRow(session, "Home"), "Rename group", "Home lab"),
      focused: true,
    },
    {
      role: "tree item",
      before: "Home lab",
      after: "Home",
      action: renameNode(() => groupRow(session, "Home lab"), "Rename group", "Home"),
    },
  ];
  for (const row of rows) {
    await mark();
    await reader.followsChange(row);
    if (row.focused) await reader.focusedOn(row.role, row.after);
  }

  // The panes are named by their headings, the group's list by its count.
  const renameInPane = (edit, field, name) => async () => {
    await (await button(session, edit)).click();
    await fillField(session, field, name);
    await (await button(session, "Save")).click();
  };
  const undo = () =>
    session.driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
  const panes = [
    { pane: "Laptop" },
    { role: "landmark", before: "Laptop", after: "Laptop 2", action: renameInPane("Edit", "Key name", "Laptop 2") },
    { role: "landmark", before: "Laptop 2", after: "Laptop", action: renameInPane("Edit", "Key name", "Laptop") },
    { pane: "Home" },
    { role: "landmark", before: "Home", after: "Home lab", action: renameInPane("Rename", "Group name", "Home lab") },
    { role: "landmark", before: "Home lab", after: "Home", action: renameInPane("Rename", "Group name", "Home") },
    {
      role: "panel",
      before: "2 keys",
      after: "1 key",
      action: async () => {
        await rightClick(session, await keyLink(session, "Spare"));
        await (await menuItem(session, "Delete")).click();
      },
    },
  ];
  for (const row of panes) {
    if (row.pane) {
      await (await byText(session, ".tree-sidebar a, .tree-sidebar summary", row.pane)).click();
      await waitForText(session, ".detail-content h2", row.pane);
    } else {
      await reader.followsChange(row);
    }
  }
  // Put back (and selected).
  await undo();
  await waitForText(session, ".detail-content h2", "Spare");
  // The focus stays on the button that sent the form.
  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  await mark();
  await renameInPane("Edit", "Key name", "Laptop 2")();
  await reader.focusedOn("push button", "Edit");
  await renameInPane("Edit", "Key name", "Laptop")();
  // A batch of keys in the add-key form: its button says how many it adds.
  const KEY = (n) => `hskey-auth-abcdefghijk${n}-${String(n).repeat(64)}`;
  await (await groupRow(session, "Home")).click();
  await waitForText(session, ".detail-content h2", "Home");
  await reader.followsChange({
    role: "push button",
    before: "Add key",
    after: "Add 2 keys",
    action: () => fillField(session, "Auth key (hskey-auth-...)", `${KEY(1)} ${KEY(2)}`),
  });
  await fillField(session, "Auth key (hskey-auth-...)", "");

  // Several keys pasted into one key's edit form: the refusal is spoken as it appears.
  await (await keyLink(session, "Laptop")).click();
  await (await button(session, "Edit")).click();
  // The form's live region is in the tree before anything is said in it.
  await find(session, ".edit-key-form .live-region");
  await tree();
  await mark();
  await session.script(
    `const data = new DataTransfer();
     data.setData("text/plain", arguments[0]);
     document.querySelector('.edit-key-form input[placeholder="Auth key"]')
       .dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));`,
    `${KEY(1)}\n${KEY(2)}`,
  );
  await heard("Paste one key here; add the others with Add key.", "polite");
  await (await button(session, "Cancel edit")).click();
});

test("a join's result, the status change, this machine and the notices are spoken", async () => {
  // A screen reader reads the Disconnect button while there is nothing to disconnect ...
  const { handle } = await probe.request({ op: "find", role: "push button", name: "Disconnect" });
  assert.notEqual(handle, null);
  assert.equal((await probe.request({ op: "cached", handle })).description, "Nothing to disconnect");

  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  await mark();
  // The tree item gains the joined marker, and says so.
  await reader.followsChange({
    role: "tree item",
    before: "Laptop",
    after: "Laptop joined",
    action: click("Connect"),
  });
  await heard("Connected successfully.", "polite");
  await heard("Connected — example.ts.net", "polite");

  // ... and, once connected, must not keep hearing that: either the button it read says the
  // new thing, or it has gone and the one in its place does.
  const cached = await probe.request({ op: "cached", handle });
  const expected = `Run tailscale down — disconnects this machine from ${loginServerUrl()}`;
  if (!cached.gone) assert.equal(cached.description, expected, "the Disconnect button read before");
  check(await tree(), { role: "push button", name: "Disconnect", description: expected, states: ["enabled"] });

  // This machine at a glance, from the status line.
  await (await find(session, ".status-pill")).click();
  await waitForText(session, ".detail-content h2", "This machine");
  const root = await tree();
  const rows = [
    { role: "landmark", name: "This machine", attributes: { "xml-roles": "region" } },
    { role: "heading", name: "This machine", attributes: { level: "2" }, within: "This machine" },
    { role: "paragraph", text: "This machine is on the network.", within: "This machine" },
    { role: "description term", text: "Tailnet", within: "This machine" },
    { role: "description value", text: "example.ts.net", within: "This machine" },
    { role: "description value", text: "keyvane-test.example.ts.net", within: "This machine" },
    { role: "panel", name: "Addresses", within: "This machine" },
    { role: "push button", name: "Copy 100.64.0.7", states: ["enabled"], within: "This machine" },
    { role: "push button", name: "Copy fd7a:115c:a1e0::7", within: "This machine" },
    { role: "description value", text: loginServerUrl(), within: "This machine" },
    { role: "description term", text: "Program", within: "This machine" },
    { role: "description value", text: programVersion(), within: "This machine" },
  ];
  if (buildWarning()) rows.push({ role: "section", text: buildWarning(), within: "This machine" });
  for (const row of rows) check(root, row);
  await mark();
  // "Copied" is read from the whole tree, which can take longer than the label stays on a
  // loaded machine: its timer is held back until it has been read.
  const releaseCopied = await holdTimers(session, COPIED_MS);
  await reader.followsChange({
    role: "push button",
    before: "Copy 100.64.0.7",
    after: "Copied 100.64.0.7",
    action: click("Copy"),
  });
  await reader.focusedOn("push button", "Copied 100.64.0.7");
  await releaseCopied();

  await mark();
  await (await button(session, "Disconnect")).click();
  await heard(await waitFor("the leave's notice", () => textOf(session, ".corner-notice")), "polite");
  await heard("Disconnected", "polite");

  // A deletion's notice, Undo included.
  await (await keyLink(session, "Phone")).click();
  await waitForText(session, ".detail-content h2", "Phone");
  await mark();
  await (await button(session, "Delete")).click();
  const deleted = await waitFor("the deletion's notice", () =>
    session.script(
      "return document.querySelector('.corner-notice-undo') && document.querySelector('.corner-notice-message').textContent",
    ),
  );
  await heard(`${deleted} Undo`, "polite");

  // A failed join interrupts.
  await (await keyLink(session, "Old tablet")).click();
  await waitForText(session, ".detail-content h2", "Old tablet");
  await mark();
  await (await button(session, "Connect")).click();
  await waitFor("the failure line", () => textOf(session, ".key-status-error"));
  await heard(await textOf(session, ".key-status-error"), "assertive");
});

test("a save that does not reach the disk is spoken as its marker appears", async () => {
  // Refused for root too, who could write it.
  await fsp.chmod(storeFile(home), 0o400);
  try {
    await mark();
    await (await keyLink(session, "Laptop")).click();
    await waitForText(session, ".detail-content h2", "Laptop");
    await (await button(session, "Delete")).click();
    await waitForText(session, ".save-failed", "Not saved");
    // Its warning sign is part of what is read.
    await heard("\u26a0\ufe0e Not saved", "assertive");
    // The deletion's notice turns into the failure, with its Undo still there.
    await heard(
      `could not write store: ${storeFile(home)}: Permission denied (os error 13) Undo`,
      "assertive",
    );
    check(await tree(), {
      role: "status bar",
      name: "Not saved",
      description: `could not write store: ${storeFile(home)}: Permission denied (os error 13)`,
      states: ["focusable"],
    });
  } finally {
    await fsp.chmod(storeFile(home), 0o600);
  }
  await waitFor("the marker to go", async () => (await textOf(session, ".save-failed")) === null, {
    timeout: 12000,
  });
});

test("a catalogue that cannot be read says why, and Try again is a button", async () => {
  await writeStore(home, "{");
  await session.restart();
  await probe.waitForApp(APP);
  await waitForText(session, ".load-error", /^could not parse store: /);
  const root = await tree();
  check(root, { role: "push button", name: "Try again", states: ["enabled", "focusable"] });
  const reason = await textOf(session, ".load-error");
  check(root, { role: "paragraph", text: reason });

  await writeStore(home, storeText(catalogue));
  await (await button(session, "Try again")).click();
  await waitForTree(session);
  check(await tree(), { role: "tree", name: "Groups and keys" });
});
