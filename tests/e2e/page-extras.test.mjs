// The page's aids in the real window: the marker of the key this machine joined with across a
// restart, the Not saved marker healing once the catalogue's folder is repaired or a read-only
// store.json is writable again, the tree's filter and undo from the keyboard, and the look of
// empty and overlong values.
import assert from "node:assert/strict";
import fsp from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { officeCatalogue, onTestTree, withoutFillers } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";
import {
  Key,
  boxOf,
  button,
  find,
  groupRow,
  keyLink,
  menuItem,
  readStore,
  rightClick,
  storeText,
  textOf,
  textsOf,
  typeKeys,
  typeText,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
const catalogue = () => onTestTree(officeCatalogue());

// The names of the key rows that carry the joined marker, with the marker's accessible name.
const markedRows = (session) =>
  session.script(
    "return [...document.querySelectorAll('.tree-sidebar a')]" +
      ".filter((a) => a.querySelector('.tree-joined-marker'))" +
      ".map((a) => `${a.textContent}: ${a.querySelector('.tree-joined-marker').getAttribute('aria-label')}`)",
  );

test("marks the key this machine joined with, also after a restart, until it leaves", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue()));
  const session = await start({ home });
  await waitForTree(session);
  await waitForText(session, ".status-text", "Not logged in");
  assert.deepEqual(await markedRows(session), []);

  await (await keyLink(session, "Laptop")).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(session, ".status-text", "Connected — example.ts.net");
  await waitFor("the marker", async () => (await markedRows(session)).length === 1);
  assert.deepEqual(await markedRows(session), ["Laptop: joined"]);
  assert.equal(await textOf(session, ".key-joined"), "This machine joined with this key.");

  // A refused join with another key changes nothing.
  await rightClick(session, await keyLink(session, "Old"));
  await (await menuItem(session, "Connect")).click();
  await waitForText(session, ".corner-notice.corner-notice-error", /invalid pre auth key/);
  assert.deepEqual(await markedRows(session), ["Laptop: joined"]);
  assert.equal(await textOf(session, ".key-joined"), null);

  await session.restart();
  await waitForTree(session);
  await waitFor("the marker after the restart", async () => (await markedRows(session)).length === 1);
  assert.deepEqual(await markedRows(session), ["Laptop: joined"]);

  await (await button(session, "Disconnect")).click();
  await waitForText(session, ".status-text", "Disconnected");
  assert.deepEqual(await markedRows(session), []);
  await session.restart();
  await waitForTree(session);
  await waitForText(session, ".status-text", "Disconnected");
  assert.equal(await session.script("return localStorage.getItem('joinedKey')"), null);
});

test("a save that cannot reach the disk shows Not saved until the folder is repaired", async () => {
  const home = await makeHome();
  const file = await writeStore(home, storeText(catalogue()));
  const folder = path.dirname(file);
  const session = await start({ home });
  await waitForTree(session);

  // Root writes through permission bits, so the folder is made unusable by putting a plain
  // file in its place.
  const away = `${folder}.away`;
  await fsp.rename(folder, away);
  await fsp.writeFile(folder, "not a folder");
  await rightClick(session, await groupRow(session, "Home"));
  await (await menuItem(session, "Delete group")).click();
  await waitForText(session, ".save-failed", "Not saved");
  const reason = await session.script("return document.querySelector('.save-failed').title");
  assert.match(reason, /^could not /);

  await fsp.rm(folder);
  await fsp.rename(away, folder);
  // The next status poll sends the catalogue again: no edit is needed.
  await waitFor("the marker to go", async () => (await textOf(session, ".save-failed")) === null, {
    timeout: 12000,
  });
  assert.deepEqual(withoutFillers(JSON.parse(await readStore(session))).groups.map((g) => g.name), ["Office"]);
});

test("a store.json marked read-only is not replaced: Not saved says why", async () => {
  const home = await makeHome();
  const file = await writeStore(home, storeText(catalogue()));
  const session = await start({ home });
  await waitForTree(session);

  // Refused for root too, who could write it.
  await fsp.chmod(file, 0o400);
  await rightClick(session, await groupRow(session, "Home"));
  await (await menuItem(session, "Delete group")).click();
  await waitForText(session, ".save-failed", "Not saved");
  assert.equal(
    await session.script("return document.querySelector('.save-failed').title"),
    // Named, so the user knows which file to make writable again.
    `could not write store: ${file}: Permission denied (os error 13)`,
  );
  assert.deepEqual(JSON.parse(await fsp.readFile(file, "utf8")), catalogue());

  await fsp.chmod(file, 0o600);
  await waitFor("the marker to go", async () => (await textOf(session, ".save-failed")) === null, {
    timeout: 12000,
  });
  assert.deepEqual(withoutFillers(JSON.parse(await readStore(session))).groups.map((g) => g.name), ["Office"]);
});

test("filters the tree from the keyboard, undoes a deletion with Ctrl+Z, and shows whole names", async () => {
  const home = await makeHome();
  const store = officeCatalogue();
  const long = "Branch office in the old harbour";
  store.groups.push({ id: "g3", name: long, keys: [] });
  await writeStore(home, storeText(onTestTree(store)));
  const session = await start({ home });
  await waitForTree(session);
  const focused = () =>
    session.script(
      "const e = document.activeElement; return e.labels?.[0]?.textContent || e.getAttribute('aria-label') || e.textContent",
    );

  await (await keyLink(session, "Old")).click();
  await session.driver.actions().keyDown(Key.CONTROL).sendKeys("f").keyUp(Key.CONTROL).perform();
  assert.equal(await focused(), "Filter");
  await typeText(session, "LAP");
  await waitFor("the filtered tree", async () =>
    (await textsOf(session, ".tree-sidebar summary, .tree-sidebar a")).join() === "Office,Laptop",
  );
  await typeText(session, "x");
  await waitForText(session, ".tree-no-matches", "No matches");
  await typeKeys(session, Key.ESCAPE);
  assert.equal(await session.script("return document.querySelector('.tree-filter').value"), "");
  assert.equal(await focused(), "Old");
  const groupNames = await textsOf(session, ".tree-sidebar summary");
  assert.deepEqual(groupNames.slice(0, 3), ["Office", "Home", long]);
  assert.ok(groupNames.slice(3).every((name) => name.startsWith("Zone ")), groupNames.join());

  await (await button(session, "Delete")).click();
  await waitForText(session, ".corner-notice", "Deleted key “Old”.Undo");
  await waitFor("the deletion on disk", async () => !(await readStore(session)).includes('"Old"'));
  await session.driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
  await waitFor("the key back on disk", async () =>
    JSON.parse(await readStore(session)).groups[0].keys.map((k) => k.name).join() === "Laptop,Old",
  );
  assert.equal(await textOf(session, ".tree-node-selected"), "Old");
  assert.equal(await textOf(session, ".corner-notice"), null);

  // An empty auth key's box is as high as a filled one.
  const filled = (await boxOf(session, ".key-value")).height;
  await rightClick(session, await groupRow(session, "Home"));
  await (await menuItem(session, "Add key")).click();
  await typeKeys(session, Key.ENTER);
  await waitForText(session, ".detail-content h2", "New key");
  assert.equal(await textOf(session, ".key-value"), "");
  assert.equal((await boxOf(session, ".key-value")).height, filled);

  // A name cut off by the sidebar shows whole as the tooltip; one that fits has none.
  const name = async (text) => {
    const element = await waitFor(`the row of ${text}`, async () => {
      for (const e of await session.driver.findElements({ css: ".tree-node-name" })) {
        if ((await e.getAttribute("textContent")) === text) return e;
      }
      return null;
    });
    await session.driver.actions().move({ origin: element }).perform();
    return element.getAttribute("title");
  };
  assert.equal(await name(long), long);
  assert.ok(!(await name("Home")));
});
