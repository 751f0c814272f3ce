// A copied auth key leaves the clipboard a minute later if the clipboard still holds it, as
// another program reads the clipboard (the X server's CLIPBOARD selection); anything copied
// since stays. The page's minute is held back and then let run (holdTimers).
import assert from "node:assert/strict";
import { test } from "node:test";

import { LAPTOP, officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";
import {
  button,
  find,
  holdTimers,
  keyLink,
  storeText,
  typeKeys,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";
import { clipboardText, xInput } from "./x-input.mjs";

const start = sessionsClosedAfterAll();
const CLEAR_MS = 60000;

test("a copied auth key is cleared a minute later, unless something else was copied since", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue()));
  const session = await start({ home });
  await waitForTree(session);
  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  const copy = await button(session, "Copy");
  assert.match(await copy.getAttribute("title"), /cleared after 60 s if it still holds it/);

  let release = await holdTimers(session, CLEAR_MS);
  await copy.click();
  await waitFor("the key on the clipboard", async () => (await clipboardText(session)) === LAPTOP.authKey);
  await release();
  await waitFor("the clipboard cleared", async () => (await clipboardText(session)) === "");

  // Copied again, then other text copied over it: that text stays.
  release = await holdTimers(session, CLEAR_MS);
  // The button reads "Copied" for a moment and is drawn anew as "Copy" again.
  await waitFor("Copy pressed again", () =>
    button(session, "Copy")
      .then((again) => again.click())
      .then(
        () => true,
        () => false,
      ),
  );
  await waitFor("the key on the clipboard again", async () => (await clipboardText(session)) === LAPTOP.authKey);
  await (await find(session, ".tree-filter")).click();
  await typeKeys(session, "a note");
  await xInput(session, "key", "Control_L+a", "Control_L+c");
  await waitFor("the note on the clipboard", async () => (await clipboardText(session)) === "a note");
  await release();
  // The clearing is asked for at once; the clipboard's answer takes a moment.
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.equal(await clipboardText(session), "a note");
});
