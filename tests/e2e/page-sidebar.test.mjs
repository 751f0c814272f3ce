// The sidebar's border is a splitter: a real drag through the X server widens the sidebar
// without selecting text, the keyboard moves it, a double click puts it back, and the width
// chosen survives a restart.
import assert from "node:assert/strict";
import { test } from "node:test";

import { officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";
import { Key, boxOf, find, storeText, typeKeys, waitForTree, writeStore } from "./page-support.mjs";
import { xInput } from "./x-input.mjs";

const start = sessionsClosedAfterAll();

const sidebarWidth = async (session) => (await boxOf(session, ".tree-sidebar-wrapper")).width;
const valueNow = (session) =>
  session.script("return document.querySelector('.sidebar-splitter').getAttribute('aria-valuenow')");

test("the sidebar widens by a drag of its border, by the keyboard, and back by a double click", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue()));
  const session = await start({ home });
  await waitForTree(session);
  // 180px and its 1px border, as before.
  assert.equal(await sidebarWidth(session), 181);
  assert.equal(await valueNow(session), "180");

  // A real drag from the border across the pane's text.
  const splitter = await boxOf(session, ".sidebar-splitter");
  const x = Math.round(splitter.left + splitter.width / 2);
  const y = Math.round(splitter.top + 120);
  await xInput(session, "drag", x, y, x + 100, y + 40);
  await waitFor("the sidebar to widen", async () => (await sidebarWidth(session)) === 281);
  assert.equal(await valueNow(session), "280");
  assert.equal(await session.script("return String(getSelection())"), "");

  // At most half the window, whatever the drag.
  await xInput(session, "drag", x + 98, y, x + 600, y);
  const half = Math.floor((await session.script("return innerWidth")) / 2);
  await waitFor("the sidebar to stop at half the window", async () => (await sidebarWidth(session)) === half + 1);

  // The keyboard: Home goes to the narrowest, an arrow moves by 10px.
  await (await find(session, ".sidebar-splitter")).click();
  await typeKeys(session, Key.HOME);
  await waitFor("the narrowest sidebar", async () => (await valueNow(session)) === "140");
  await typeKeys(session, Key.ARROW_RIGHT);
  await waitFor("10px more", async () => (await valueNow(session)) === "150");

  // Kept across a restart.
  await session.restart();
  await waitForTree(session);
  assert.equal(await sidebarWidth(session), 151);

  // A double click puts it back.
  await session.driver
    .actions()
    .doubleClick(await find(session, ".sidebar-splitter"))
    .perform();
  await waitFor("the first width", async () => (await sidebarWidth(session)) === 181);
});
