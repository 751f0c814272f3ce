// The page's look in the real engine: one style sheet with 7.css first, the layout rules, the
// selection and dark-theme colours, and the theme remembered across a restart. Keeps a
// screenshot of each theme in artifacts/.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { beforeEach, test } from "node:test";

import { onTestTree } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, sharedSession } from "./harness.mjs";
import {
  boxOf,
  button,
  find,
  keyLink,
  menuItem,
  pressShortcut,
  rightClick,
  scrollToGroup,
  storeText,
  styleOf,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const LONG_KEY = `hskey-auth-${"0123456789abcdef".repeat(20)}`;

function catalogue() {
  const groups = [];
  groups.push({
    id: "g-long",
    name: "Servers",
    keys: [
      { id: "k-long", name: "Long key", authKey: LONG_KEY },
      { id: "k-bad", name: "Revoked", authKey: "bad-revoked-key" },
    ],
  });
  for (let g = 1; g <= 40; ++g) {
    groups.push({
      id: `g${g}`,
      name: `Group ${g}`,
      keys: [1, 2, 3].map((k) => ({ id: `g${g}k${k}`, name: `Key ${g}.${k}`, authKey: "hskey-auth-x" })),
    });
  }
  groups.push({
    id: "g-big",
    name: "Many keys",
    keys: Array.from({ length: 80 }, (_, i) => ({ id: `big${i}`, name: `Device ${i}`, authKey: "k" })),
  });
  return { groups };
}

const start = sessionsClosedAfterAll();
let session;
let home;
const shared = sharedSession(async () => {
  home = await makeHome();
  await writeStore(home, storeText(onTestTree(catalogue())));
  const started = await start({ home });
  await waitForTree(started);
  return started;
});
beforeEach(async () => {
  session = await shared();
});

const theme = () => session.script("return document.documentElement.dataset.theme");
const stored = () => session.script("return localStorage.getItem('theme')");

test("one style sheet, 7.css first and the page's own rules after it", async () => {
  const order = await session.script(`
    const sheets = [...document.styleSheets];
    const rules = [...sheets[0].cssRules].map((r) => r.cssText);
    return {
      sheets: sheets.length,
      first: rules[0],
      own: rules.findIndex((r) => r.startsWith(".tree-sidebar-wrapper")),
      tree: rules.findIndex((r) => r.startsWith("ul.tree-view.has-container")),
    };`);
  assert.equal(order.sheets, 1);
  assert.match(order.first, /--w7-font/);
  assert.ok(order.tree >= 0 && order.own > order.tree, JSON.stringify(order));
});

test("the theme starts from the system, follows Ctrl+Shift+D and survives a restart", async () => {
  const systemDark = await session.script(
    "return matchMedia('(prefers-color-scheme: dark)').matches",
  );
  const start = systemDark ? "dark" : "light";
  assert.equal(await theme(), start);
  assert.equal(await stored(), start);

  const other = start === "dark" ? "light" : "dark";
  await pressShortcut(session, "d");
  assert.equal(await theme(), other);
  assert.equal(await stored(), other);
  await session.restart();
  await waitForTree(session);
  assert.equal(await theme(), other);

  // The button toggles too, and its face follows.
  await (await find(session, ".theme-toggle")).click();
  assert.equal(await theme(), start);
  const face = await session.script(
    "const b = document.querySelector('.theme-toggle'); return [b.textContent, b.title, b.ariaLabel];",
  );
  assert.deepEqual(
    face,
    start === "dark"
      ? ["☀", "Switch to light theme (Ctrl+Shift+D)", "Switch to light theme"]
      : ["🌙", "Switch to dark theme (Ctrl+Shift+D)", "Switch to dark theme"],
  );
  await session.restart();
  await waitForTree(session);
  assert.equal(await theme(), start);

  // The web view keeps its storage in a folder of its own beside the catalogue's.
  assert.ok(fs.readdirSync(home.dataHome).includes("com.brontel.keyvane.webview"));
  assert.deepEqual(fs.readdirSync(path.dirname(session.storeFile())), ["store.json"]);
});

async function setTheme(name) {
  if ((await theme()) !== name) await (await find(session, ".theme-toggle")).click();
  assert.equal(await theme(), name);
}

const rgb = (css, property) => styleOf(session, css, [property]).then((s) => s?.[property]);

for (const name of ["light", "dark"]) {
  test(`the ${name} theme's colours`, async () => {
    await setTheme(name);
    await (await keyLink(session, "Key 1.2")).click();
    await waitForText(session, ".detail-content h2", "Key 1.2");
    // The selection and the Connect button are the same in both.
    assert.equal(await rgb(".tree-node-selected", "background-color"), "rgb(49, 106, 197)");
    assert.equal(await rgb(".tree-node-selected", "color"), "rgb(255, 255, 255)");
    assert.equal(await rgb(".connect-button", "background-color"), "rgb(57, 108, 216)");
    assert.equal(await rgb(".connect-button", "color"), "rgb(255, 255, 255)");

    const disabled = await styleOf(session, ".disconnect-button", [
      "background-color",
      "color",
      "border-top-color",
      "opacity",
    ]);
    const page = await styleOf(session, "body", ["background-color", "color"]);
    if (name === "dark") {
      assert.deepEqual(disabled, {
        "background-color": "rgb(42, 42, 42)",
        color: "rgb(110, 110, 110)",
        "border-top-color": "rgb(61, 61, 61)",
        opacity: "1",
      });
      assert.deepEqual(page, { "background-color": "rgb(30, 30, 30)", color: "rgb(232, 232, 232)" });
      assert.equal(await rgb(":root", "color-scheme"), "dark");
      assert.equal(await rgb(".key-value", "background-color"), "rgb(43, 43, 43)");
      assert.equal(await rgb(".tree-view", "background-color"), "rgb(37, 37, 37)");
    } else {
      assert.deepEqual(disabled, {
        "background-color": "rgb(244, 244, 244)",
        color: "rgb(131, 131, 131)",
        "border-top-color": "rgb(173, 178, 181)",
        opacity: "1",
      });
      assert.deepEqual(page, { "background-color": "rgb(240, 240, 240)", color: "rgb(0, 0, 0)" });
      assert.equal(await rgb(".key-value", "background-color"), "rgb(255, 255, 255)");
      assert.equal(await rgb(".tree-view", "background-color"), "rgb(255, 255, 255)");
    }

    await session.screenshot(`page-${name}`);

    await rightClick(session, await keyLink(session, "Key 1.2"));
    assert.equal(await rgb(".context-menu", "position"), "fixed");
    // The dark menu has a lighter red of its own: #b91c1c reads at only 2.2:1 on it.
    assert.equal(
      await rgb(".context-menu-danger", "color"),
      name === "dark" ? "rgb(248, 113, 113)" : "rgb(185, 28, 28)",
    );
    assert.equal(
      await rgb(".context-menu", "background-color"),
      name === "dark" ? "rgb(43, 43, 43)" : "rgb(240, 240, 240)",
    );
    await session.screenshot(`page-${name}-menu`);
    await (await find(session, ".detail-pane")).click();
  });
}

test("the tree and the detail pane scroll on their own; the footer stays in view", async () => {
  const viewport = await session.script("return { width: innerWidth, height: innerHeight }");
  assert.deepEqual(await styleOf(session, ".tree-sidebar-wrapper", ["width", "flex-shrink"]), {
    width: "180px",
    "flex-shrink": "0",
  });

  const footerBefore = await boxOf(session, ".sidebar-footer");
  assert.ok(footerBefore.bottom <= viewport.height);
  await session.script("document.querySelector('.tree-view').scrollTop = 1e6");
  const tree = await boxOf(session, ".tree-view");
  assert.ok(tree.scrollHeight > tree.clientHeight && tree.scrollTop > 0, JSON.stringify(tree));
  assert.deepEqual(await boxOf(session, ".sidebar-footer"), footerBefore);
  assert.equal(await session.script("return document.scrollingElement.scrollTop"), 0);
  await (await scrollToGroup(session, "Many keys")).click();

  const sidebar = await boxOf(session, ".tree-sidebar-wrapper");
  await session.script("document.querySelector('.detail-pane').scrollTop = 1e6");
  const detail = await boxOf(session, ".detail-pane");
  assert.ok(detail.scrollHeight > detail.clientHeight && detail.scrollTop > 0, JSON.stringify(detail));
  assert.deepEqual(await boxOf(session, ".tree-sidebar-wrapper"), sidebar);
  assert.equal(await session.script("return document.scrollingElement.scrollTop"), 0);
});

test("a long status label ends in an ellipsis and the full text stays in the tooltip", async () => {
  assert.deepEqual((await session.invoke("connect_key", { authKey: "hskey-auth-good" })).ok, "Connected successfully.");
  await waitForText(session, ".status-text", "Connected — example.ts.net");
  const label = await boxOf(session, ".status-text");
  assert.ok(label.scrollWidth > label.clientWidth, "the label is longer than the sidebar");
  assert.deepEqual(await styleOf(session, ".status-text", ["text-overflow", "white-space"]), {
    "text-overflow": "ellipsis",
    "white-space": "nowrap",
  });
  assert.ok((await boxOf(session, ".status-pill")).right <= 180);
  assert.match(
    await session.script("return document.querySelector('.status-pill').title"),
    /\nTailnet: example\.ts\.net\n/,
  );
  await session.invoke("disconnect");
});

test("a long auth key wraps inside the pane; notices stay at most 320px wide", async () => {
  // Earlier tests leave the tree scrolled to its foot, where a windowed tree draws no Servers.
  await scrollToGroup(session, "Servers");
  await (await keyLink(session, "Long key")).click();
  await (await button(session, "Reveal")).click();
  await waitForText(session, ".key-value", LONG_KEY);
  const value = await boxOf(session, ".key-value");
  const pane = await boxOf(session, ".detail-pane");
  assert.ok(value.right <= pane.right && value.height > 40, JSON.stringify(value));
  assert.ok(pane.scrollWidth <= pane.clientWidth, "nothing widens the pane");

  await rightClick(session, await keyLink(session, "Revoked"));
  await (await menuItem(session, "Connect")).click();
  await waitForText(session, ".corner-notice.corner-notice-error", /backend error: invalid pre auth key/);
  const notice = await boxOf(session, ".corner-notice");
  const viewport = await session.script("return { width: innerWidth, height: innerHeight }");
  assert.ok(notice.width <= 320, JSON.stringify(notice));
  assert.ok(notice.height > 30, "the long message wraps onto more lines");
  assert.equal(Math.round(viewport.width - notice.right), 16);
  assert.equal(Math.round(viewport.height - notice.bottom), 16);
  await session.screenshot("page-notice");
});

test("the detail contents stop growing at 760px in a wide window", async () => {
  await session.driver.manage().window().setRect({ width: 1250, height: 700 });
  await (await scrollToGroup(session, "Group 2")).click();
  const content = await boxOf(session, ".detail-content");
  assert.equal(content.width, 760);
  assert.ok((await boxOf(session, ".detail-pane")).width > 1000);
});

test("nothing in a pane moves when one of its fields takes the focus", async () => {
  const tops = () =>
    session.script(
      `return [...document.querySelectorAll(".detail-content *")].map(
         (e) => e.tagName + " " + e.getBoundingClientRect().top)`,
    );
  // A group's pane, whose add-key form a quick second click must find where it was.
  await (await scrollToGroup(session, "Servers")).click();
  await waitForText(session, ".detail-content h2", "Servers");
  const groupPane = await tops();
  await (await find(session, '.add-key-form input[placeholder="Key name"]')).click();
  assert.deepEqual(await tops(), groupPane);

  // A key's edit form, drawn when Edit opens it.
  await (await keyLink(session, "Revoked")).click();
  await (await button(session, "Edit")).click();
  await find(session, ".edit-key-form");
  const editForm = await tops();
  await (await find(session, '.edit-key-form input[placeholder="Auth key"]')).click();
  assert.deepEqual(await tops(), editForm);
  await (await button(session, "Cancel edit")).click();
});
