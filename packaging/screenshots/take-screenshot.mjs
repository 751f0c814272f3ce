// Takes the metainfo's screenshot from the real window of a build, with a small made-up
// catalogue and one key selected, in the light theme. Runs through the end-to-end runner:
//
//   node tests/e2e/run.mjs --build-dir build packaging/screenshots/take-screenshot.mjs
//
// and writes main-window.png beside this file.
import fsp from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { makeHome, startSession } from "../../tests/e2e/harness.mjs";
import { keyLink, storeText, waitForText, waitForTree, writeStore } from "../../tests/e2e/page-support.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const key = (id, name) => ({ id, name, authKey: `hskey-auth-${id.padEnd(40, "0")}` });
const catalogue = {
  groups: [
    {
      id: "office",
      name: "Office",
      keys: [key("a1b2c3", "Reception desk"), key("d4e5f6", "Build server"), key("a7b8c9", "Printer")],
    },
    { id: "lab", name: "Home lab", keys: [key("c0ffee", "NAS"), key("beef01", "Router")] },
    { id: "guests", name: "Guests", keys: [key("0a0b0c", "Visitor laptop")] },
  ],
};

test("the main window, one key selected", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(catalogue));
  const session = await startSession({ home });
  try {
    await waitForTree(session);
    await session.script("localStorage.setItem('theme', 'light')");
    await session.restart();
    await waitForTree(session);
    await (await keyLink(session, "Build server")).click();
    await waitForText(session, ".detail-content h2", "Build server");
    const file = path.join(here, "main-window.png");
    await fsp.copyFile(await session.screenshot("main-window"), file);
    console.log(`wrote ${file}`);
  } finally {
    await session.close();
  }
});
