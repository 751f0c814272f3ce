// A change made just before the window ends still reaches the disk: on its way out the window
// asks the page for the save it has not sent yet and waits for it. The title bar's close button
// is the window manager's WM_DELETE_WINDOW, sent here as it sends it (x-input.py).
import assert from "node:assert/strict";
import fsp from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { buildDir, makeHome, sessionsClosedAfterAll, sleep, waitFor } from "./harness.mjs";
import {
  button,
  ended,
  find,
  groupRow,
  menuItem,
  renameField,
  rightClick,
  storeText,
  typeText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";
import { middleOf, xInput } from "./x-input.mjs";

const start = sessionsClosedAfterAll();

const catalogue = (name) => ({ groups: [{ id: "g1", name, keys: [] }] });

// How long the window waits for the page's last saves on its way out (CloseRule::FLUSH_LIMIT).
const CLOSE_FLUSH_MS = 2000;

// Presses Enter in the rename field and answers the test at once; a task queued just before
// then keeps the page busy for a moment, as other work would on a slow machine: the rename is
// drawn, and its save still waits for its task when the window is told to end.
const COMMIT_THEN_STAY_BUSY = `
  const done = arguments[arguments.length - 1];
  setTimeout(() => {
    const until = performance.now() + 400;
    while (performance.now() < until);
  }, 0);
  const field = document.querySelector(".tree-rename-input");
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  done(document.querySelector(".tree-node-selected").textContent);
`;

// A window on "Office" with its rename field open and "Lab" typed in it, not yet confirmed.
async function renameTyped() {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue("Office")));
  const session = await start({ home });
  await waitForTree(session);
  await rightClick(session, await groupRow(session, "Office"));
  await (await menuItem(session, "Rename group")).click();
  await renameField(session);
  await typeText(session, "Lab");
  return { home, session };
}

const ways = {
  "the window closed": (session) => session.driver.close(),
  "the title bar's close button": (session) => xInput(session, "close"),
  SIGTERM: (session) => process.kill(session.programPid, "SIGTERM"),
};

for (const [way, end] of Object.entries(ways)) {
  for (const delay of [0, 10, 30]) {
    test(`${way} ${delay} ms after a rename: the new name is on disk`, async () => {
      const { home, session } = await renameTyped();

      assert.equal(await session.driver.executeAsyncScript(COMMIT_THEN_STAY_BUSY), "Lab");
      if (delay > 0) await sleep(delay);
      const program = session.programPid;
      await end(session);
      await waitFor("the program to end", () => ended(program));
      assert.deepEqual(JSON.parse(await fsp.readFile(session.storeFile(), "utf8")), catalogue("Lab"));
      // WebKit's own processes outlive the program by a moment and may still be writing there.
      await fsp.rm(home.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    });
  }
}

// Leaving the rename field keeps what it holds, and the window ending leaves it too: a name
// typed and not yet confirmed with Enter is not lost.
for (const [way, end] of Object.entries(ways)) {
  test(`${way} while a new name is typed: the new name is on disk`, async () => {
    const { home, session } = await renameTyped();

    const program = session.programPid;
    await end(session);
    await waitFor("the program to end", () => ended(program));
    assert.deepEqual(JSON.parse(await fsp.readFile(session.storeFile(), "utf8")), catalogue("Lab"));
    await fsp.rm(home.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  });
}

// As a user does it, with the pointer and keys of the X server rather than WebDriver's: a drag
// across the tree, the engine's own menu in the filter field, dismissed, and a rename from the
// tree's menu; nothing of it keeps the close button from ending the window, nor the rename from
// the disk.
test("after real clicks, a drag and a dismissed menu the title bar's close saves and ends", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue("Office")));
  const session = await start({ home });
  await waitForTree(session);
  const row = await middleOf(await groupRow(session, "Office"));
  await xInput(session, "drag", ...row, row[0] + 150, row[1] + 250);
  await xInput(session, "click", ...(await middleOf(await find(session, ".tree-filter"))), 3);
  await xInput(session, "menu", "open");
  await xInput(session, "key", "Escape");
  await xInput(session, "menu", "closed");
  await xInput(session, "click", ...row, 3);
  await xInput(session, "click", ...(await middleOf(await menuItem(session, "Rename group"))));
  await renameField(session);
  await xInput(session, "key", "Control_L+a", "Shift_L+l", "a", "b", "Return");

  const program = session.programPid;
  await xInput(session, "close");
  await waitFor("the program to end", () => ended(program));
  assert.deepEqual(JSON.parse(await fsp.readFile(session.storeFile(), "utf8")), catalogue("Lab"));
  await fsp.rm(home.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

// A disk so slow that the last save cannot finish: the window goes at its limit, and a second
// SIGTERM ends the program at once, saying so, and takes the half-written copy (keys inside)
// along; store.json keeps what it held.
test("a second SIGTERM while a slow disk writes the last save ends at once and says so", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue("Office")));
  const slow = path.join(home.root, "slow-disk");
  const session = await start({
    home,
    env: {
      LD_PRELOAD: path.join(buildDir(), "tests", "fakes", "fault_inject.so"),
      KEYVANE_FAULT_PROGRAM: "keyvane",
      KEYVANE_FAULT_FSYNC_MS: "60000",
      KEYVANE_FAULT_FSYNC_WHILE: slow,
    },
  });
  await waitForTree(session);
  await fsp.writeFile(slow, "");
  const folder = path.dirname(session.storeFile());
  const copies = async () => (await fsp.readdir(folder)).filter((name) => name.startsWith(".store.json."));
  await (await button(session, "Add group")).click();
  await waitFor("the save's copy", async () => (await copies()).length > 0);

  const program = session.programPid;
  process.kill(program, "SIGTERM");
  // Past the window's wait for the page, the window has gone and the save still flushes.
  await sleep(CLOSE_FLUSH_MS + 500);
  process.kill(program, "SIGTERM");
  await waitFor("the program to end", () => ended(program));
  assert.match(
    await fsp.readFile(session.programLogFile, "utf8"),
    /keyvane: ended before the last change was saved: it may be lost\n/,
  );
  assert.deepEqual(await copies(), []);
  assert.deepEqual(JSON.parse(await fsp.readFile(session.storeFile(), "utf8")), catalogue("Office"));
  await fsp.rm(home.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});
