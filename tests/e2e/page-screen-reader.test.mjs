// What a screen reader hears, read where it reads it: the real window with its accessibility
// bridge on a private session bus (at-spi-bus-launcher, the registry) under the test's Xvfb,
// and atspi-probe.py reading the tree over AT-SPI with the main loop running, as Orca does, so
// a name or description the program changes without telling is heard stale here too.
//
// From tables: each named element's role, name, description and states, in the states a user
// meets them in. Then the events a screen reader speaks: a live region's new child
// (object:children-changed:add on a region that carries container-live, the event Orca's live
// region support reads; WebKitGTK 2.50 raises no text-changed or announcement for these) for a
// join result, a failed join, the status line's change, a leave's notice and a deletion's
// notice with its Undo.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, test } from "node:test";

import { startAccessibilityBus, startProbe } from "./atspi.mjs";
import { makeHome, startSession, waitFor } from "./harness.mjs";
import {
  Key,
  button,
  find,
  keyLink,
  loginServerUrl,
  rightClick,
  storeText,
  textOf,
  typeKeys,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const APP = "com.brontel.keyvane";
const catalogue = {
  groups: [
    {
      id: "g1",
      name: "Demo office",
      keys: [
        { id: "k1", name: "Laptop", authKey: "hskey-auth-0123456789abcdef" },
        { id: "k2", name: "Phone", authKey: "hskey-auth-phone" },
      ],
    },
    { id: "g2", name: "Home", keys: [{ id: "k3", name: "Old tablet", authKey: "bad-key" }] },
  ],
};

let bus;
let probe;
let session;
before(async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue));
  bus = await startAccessibilityBus(home);
  // The screen reader is there before the program, as it is on a desktop.
  probe = await startProbe(bus);
  session = await startSession({ home, env: bus.env });
  await waitForTree(session);
  await probe.waitForApp(APP);
  await waitForText(session, ".status-text", "Not logged in");
});
after(async () => {
  await session?.close().catch(() => {});
  await probe?.close().catch(() => {});
  await bus?.close().catch(() => {});
});

// ---- reading the tree -------------------------------------------------------------------------

const tree = async () => (await probe.request({ op: "tree" })).tree;

function* nodes(node, ancestors = []) {
  yield { node, ancestors };
  for (const child of node.children) yield* nodes(child, [...ancestors, node]);
}

// The one object with this role and name; the failure lists what the tree has of that role.
function only(root, role, name) {
  const found = [...nodes(root)].filter(({ node }) => node.role === role && node.name === name);
  const same = [...nodes(root)].filter(({ node }) => node.role === role).map(({ node }) => node.name);
  assert.equal(found.length, 1, `one ${role} named ${JSON.stringify(name)}; the tree has ${JSON.stringify(same)}`);
  return found[0];
}

// A row: role and name find the object; description, the states it must have and must not
// have, attributes, text and the named landmark it stands in are checked when given.
function check(root, row) {
  const { node, ancestors } = only(root, row.role, row.name);
  const what = `${row.role} ${JSON.stringify(row.name)}`;
  if ("description" in row) assert.equal(node.description, row.description, `${what}: description`);
  for (const state of row.states ?? []) assert.ok(node.states.includes(state), `${what}: ${state} in ${node.states}`);
  for (const state of row.notStates ?? []) {
    assert.ok(!node.states.includes(state), `${what}: no ${state} in ${node.states}`);
  }
  for (const [key, value] of Object.entries(row.attributes ?? {})) {
    assert.equal(node.attributes[key], value, `${what}: attribute ${key}`);
  }
  if ("text" in row) assert.equal(node.text, row.text, `${what}: text`);
  if (row.within) {
    assert.ok(
      ancestors.some((a) => a.role === "landmark" && a.name === row.within),
      `${what} stands in the landmark ${JSON.stringify(row.within)}: ${ancestors.map((a) => `${a.role} ${JSON.stringify(a.name)}`).join(" > ")}`,
    );
  }
  return node;
}

// ---- the events -------------------------------------------------------------------------------

let seen = 0;
const mark = async () => (seen = (await probe.request({ op: "events", from: 0 })).next);

// The live-region message that carries `text`, from the events since the last mark: a child
// added to a live region, as Orca's live region manager speaks it.
async function heard(text, politeness) {
  let recent = [];
  const words = (value) => value?.replace(/\s+/g, " ").trim();
  const match = (event) =>
    event.type === "object:children-changed:add" &&
    event.source?.attributes["container-live"] === politeness &&
    words(event.child?.text) === words(text);
  try {
    return await waitFor(
      `the ${politeness} live region to say ${JSON.stringify(text)}`,
      async () => {
        recent = (await probe.request({ op: "events", from: seen })).events;
        return recent.find(match);
      },
      { timeout: 20000, interval: 100 },
    );
  } catch (error) {
    const live = recent.filter((e) => e.type.startsWith("object:children-changed"));
    error.message += `\nchildren-changed since: ${JSON.stringify(live, null, 1)}`;
    throw error;
  }
}

// ---- the tests --------------------------------------------------------------------------------

test("the program's bridge reaches the private accessibility bus", async () => {
  const environ = fs.readFileSync(`/proc/${session.programPid}/environ`, "utf8").split("\0");
  assert.ok(environ.includes(`DBUS_SESSION_BUS_ADDRESS=${bus.env.DBUS_SESSION_BUS_ADDRESS}`));
  for (const off of ["NO_AT_BRIDGE", "GTK_A11Y"]) {
    assert.ok(!environ.some((line) => line.startsWith(`${off}=`)), `${off} is not set`);
  }
  const root = await tree();
  assert.equal(root.name, APP);
  only(root, "document web", "keyvane");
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
      attributes: { level: "1", posinset: "1", setsize: "2" },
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
    { role: "tree item", name: "Home", attributes: { level: "1", posinset: "2", setsize: "2" } },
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

test("a join's result, the status change and the notices are spoken", async () => {
  // A screen reader reads the Disconnect button while there is nothing to disconnect ...
  const { handle } = await probe.request({ op: "find", role: "push button", name: "Disconnect" });
  assert.notEqual(handle, null);
  assert.equal((await probe.request({ op: "cached", handle })).description, "Nothing to disconnect");

  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  await mark();
  await (await button(session, "Connect")).click();
  await heard("Connected successfully.", "polite");
  await heard("Connected — example.ts.net", "polite");

  // ... and, once connected, must not keep hearing that: either the button it read says the
  // new thing, or it has gone and the one in its place does.
  const cached = await probe.request({ op: "cached", handle });
  const expected = `Run tailscale down — disconnects this machine from ${loginServerUrl()}`;
  if (!cached.gone) assert.equal(cached.description, expected, "the Disconnect button read before");
  check(await tree(), { role: "push button", name: "Disconnect", description: expected, states: ["enabled"] });

  await mark();
  await (await button(session, "Disconnect")).click();
  await waitFor("the leave's notice", () => textOf(session, ".corner-notice"));
  await heard(await textOf(session, ".corner-notice"), "polite");
  await heard("Disconnected", "polite");

  // A deletion's notice, Undo included.
  await (await keyLink(session, "Phone")).click();
  await waitForText(session, ".detail-content h2", "Phone");
  await mark();
  await (await button(session, "Delete")).click();
  await waitFor("the deletion's notice", () => session.script("return !!document.querySelector('.corner-notice-undo')"));
  const deleted = await textOf(session, ".corner-notice-message");
  await heard(`${deleted} Undo`, "polite");

  // A failed join interrupts.
  await (await keyLink(session, "Old tablet")).click();
  await waitForText(session, ".detail-content h2", "Old tablet");
  await mark();
  await (await button(session, "Connect")).click();
  await waitFor("the failure line", () => textOf(session, ".key-status-error"));
  await heard(await textOf(session, ".key-status-error"), "assertive");
});
