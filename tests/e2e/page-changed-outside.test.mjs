// Two windows on one data folder, and a window beside keyvane-invoke: a window never writes
// over what another program saved since it last read the file; it says so and lets the user
// reload the file or overwrite it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fsp from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { buildDir, homeEnv, makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";
import {
  NOTICE_MS,
  button,
  byText,
  groupRow,
  holdTimers,
  menuItem,
  renameInTree,
  rightClick,
  storeText,
  textsOf,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
const run = promisify(execFile);

const CHANGED =
  "could not write store: store.json was changed by another program since Keyvane last read it";

const groupsOnDisk = async (home) =>
  JSON.parse(await fsp.readFile(path.join(home.dataHome, "com.brontel.keyvane", "store.json")))
    .groups.map((g) => g.name);
const groupsShown = (session) => textsOf(session, ".tree-sidebar summary");

async function addGroup(session, name) {
  await (await button(session, "Add group")).click();
  await renameInTree(session, name);
  await groupRow(session, name);
}

// WebKit's own processes outlive the program by a moment and may still be writing there.
const removeHome = (home) =>
  fsp.rm(home.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });

// The marker's own buttons, not the notice's of the same name.
const markerChoice = (session, label) => byText(session, ".save-choices button", label);

test("two windows on one folder: the second does not erase the first one's group", async () => {
  const home = await makeHome();
  await writeStore(home, storeText({ groups: [] }));
  const first = await start({ home });
  const second = await start({ home });
  await waitForTree(first);
  await waitForTree(second);

  await addGroup(first, "From the first");
  await waitFor("the first window's save", async () =>
    (await groupsOnDisk(home)).includes("From the first"),
  );
  await addGroup(second, "From the second");
  await waitForText(second, ".save-failed", "Not saved");
  await waitForText(second, ".corner-notice", new RegExp(CHANGED));
  assert.deepEqual(await groupsOnDisk(home), ["From the first"]);

  // Reload shows the file as it is now; the next change goes on top of it.
  await (await markerChoice(second, "Reload")).click();
  await waitFor("the reloaded tree", async () =>
    JSON.stringify(await groupsShown(second)) === JSON.stringify(["From the first"]),
  );
  assert.equal(await textsOf(second, ".save-failed").then((t) => t.length), 0);
  await addGroup(second, "From the second");
  await waitFor("both groups on disk", async () =>
    JSON.stringify(await groupsOnDisk(home)) ===
      JSON.stringify(["From the first", "From the second"]),
  );
  await first.close();
  await second.close();
  await removeHome(home);
});

test("a window beside keyvane-invoke: a script's save stays until the user overwrites it", async () => {
  const home = await makeHome();
  await writeStore(home, storeText({ groups: [{ id: "g1", name: "Office", keys: [] }] }));
  const session = await start({ home });
  await waitForTree(session);

  const script = { groups: [{ id: "s1", name: "From a script", keys: [] }] };
  const invoke = await run(
    path.join(buildDir(), "keyvane-invoke"),
    ["save_store", JSON.stringify({ store: script })],
    { env: homeEnv(home), timeout: 15000 },
  );
  assert.equal(invoke.stdout.trim(), '{"ok":null}');

  // The notice's Overwrite is clicked after several steps, which a loaded machine can stretch
  // past the notice's time: its timer is held back until then.
  const releaseNotice = await holdTimers(session, NOTICE_MS);
  await rightClick(session, await groupRow(session, "Office"));
  await (await menuItem(session, "Rename group")).click();
  await renameInTree(session, "Lab");
  await waitForText(session, ".save-failed", "Not saved");
  assert.deepEqual(await groupsOnDisk(home), ["From a script"]);

  // Overwrite, from the notice this time.
  await (await byText(session, ".corner-notice-actions button", "Overwrite")).click();
  await releaseNotice();
  await waitFor("the window's catalogue on disk", async () =>
    JSON.stringify(await groupsOnDisk(home)) === JSON.stringify(["Lab"]),
  );
  await waitFor("the marker to go", async () => (await textsOf(session, ".save-failed")).length === 0);
  await session.close();
  await removeHome(home);
});

test("a change made while Reload reads the file does not write the old catalogue over it", async () => {
  const home = await makeHome();
  await writeStore(home, storeText({ groups: [{ id: "g1", name: "Office", keys: [] }] }));
  // Opening store.json is slow while the flag file exists: a Reload's reading then takes long
  // enough for a change to be made meanwhile.
  const slow = path.join(home.root, "slow-disk");
  const session = await start({
    home,
    env: {
      LD_PRELOAD: path.join(buildDir(), "tests", "fakes", "fault_inject.so"),
      KEYVANE_FAULT_PROGRAM: "keyvane",
      KEYVANE_FAULT_OPEN_NAME: "store.json",
      KEYVANE_FAULT_OPEN_MS: "2000",
      KEYVANE_FAULT_OPEN_WHILE: slow,
    },
  });
  await waitForTree(session);
  const script = { groups: [{ id: "s1", name: "From a script", keys: [] }] };
  await run(path.join(buildDir(), "keyvane-invoke"), ["save_store", JSON.stringify({ store: script })], {
    env: homeEnv(home),
    timeout: 15000,
  });
  await addGroup(session, "Lab");
  await waitForText(session, ".save-failed", "Not saved");

  await fsp.writeFile(slow, "");
  await (await markerChoice(session, "Reload")).click();
  // While the Reload is still reading: a change of the catalogue the Reload is about to drop.
  await (await button(session, "Add group")).click();
  await fsp.rm(slow);
  await waitFor("the reloaded tree", async () =>
    JSON.stringify(await groupsShown(session)) === JSON.stringify(["From a script"]),
  );
  // Every save handed over so far has been answered.
  await session.evaluate("await window.__keyvaneFlushSaves();");
  assert.deepEqual(await groupsOnDisk(home), ["From a script"], "the old catalogue was written");
  assert.equal((await textsOf(session, ".save-failed")).length, 0);
  await session.close();
  await removeHome(home);
});
