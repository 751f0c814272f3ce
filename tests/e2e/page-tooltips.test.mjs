// A tooltip goes with its element: the pointer rests on an element with a title until its
// tooltip is shown (an override-redirect window of the program, read through the X server),
// then the element goes without the pointer moving, and the tooltip must go too.
import fsp from "node:fs/promises";
import { test } from "node:test";

import { officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, storeFile } from "./harness.mjs";
import {
  Key,
  boxOf,
  button,
  byText,
  keyLink,
  menuItem,
  renameInTree,
  rightClick,
  storeText,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";
import { xInput } from "./x-input.mjs";

const start = sessionsClosedAfterAll();

async function startWith(env = {}) {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue()));
  const session = await start({ home, env });
  await waitForTree(session);
  return { home, session };
}

// Rests the real pointer on the element until its tooltip shows, then runs `remove`, which
// takes the element away without touching the pointer, and waits for the tooltip to go.
async function tooltipGoesWith(session, css, remove) {
  const box = await boxOf(session, css);
  await xInput(session, "move", Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2));
  await xInput(session, "menu", "open");
  await remove();
  await xInput(session, "menu", "closed");
}

test("Cancel's tooltip goes when the join it stops ends", async () => {
  const { session } = await startWith({ KEYVANE_FAKE_UP_DELAY_MS: "60000" });
  await (await keyLink(session, "Laptop")).click();
  await (await button(session, "Connect")).click();
  await byText(session, ".cancel-join-button", "Cancel");
  await tooltipGoesWith(session, ".cancel-join-button", () =>
    session.script("document.querySelector('.cancel-join-button').click()"),
  );
  // The rest of the line tells that Tailscale was stopped too.
  await waitForText(session, ".key-status-error", /^Join cancelled\./);
});

test("Undo's tooltip goes with its notice, and Not saved's when a save gets through", async () => {
  const { home, session } = await startWith();
  await fsp.chmod(storeFile(home), 0o400);
  await (await keyLink(session, "Laptop")).click();
  await (await button(session, "Delete")).click();
  await waitForText(session, ".save-failed", "Not saved");
  // Ctrl+Z puts the key back and takes the notice and its Undo away.
  await tooltipGoesWith(session, ".corner-notice-undo", () =>
    session.driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform(),
  );
  await fsp.chmod(storeFile(home), 0o600);
  await tooltipGoesWith(session, ".save-failed", async () => {});
});

test("Reload's tooltip goes once Reload has shown the file", async () => {
  const { home, session } = await startWith();
  await writeStore(home, storeText(officeCatalogue({ home: false })));
  await rightClick(session, await keyLink(session, "Laptop"));
  await (await menuItem(session, "Rename")).click();
  await renameInTree(session, "Desk");
  // The refusal comes with the save, a moment after the rename.
  await byText(session, ".save-choices button", "Reload");
  await tooltipGoesWith(session, ".save-choices button", () =>
    session.script("document.querySelector('.save-choices button').click()"),
  );
});
