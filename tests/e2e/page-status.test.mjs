// Joining and leaving through the real window, with the stateful fake tailscale first on PATH.
import assert from "node:assert/strict";
import { test } from "node:test";

import { officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll } from "./harness.mjs";
import {
  NOTICE_MS,
  button,
  find,
  holdTimers,
  keyLink,
  loginServerUrl,
  menuItem,
  rightClick,
  storeText,
  textOf,
  waitForText,
  waitForTree,
  writeStore,
  withBuildWarning,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
let session;

const title = (css) =>
  session.script("return document.querySelector(arguments[0]).title", css);
const disabled = (css) =>
  session.script("return document.querySelector(arguments[0]).disabled", css);

test("connects from the key pane, leaves from the footer, and reports a refused join", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue({ home: false })));
  session = await start({ home });
  await waitForTree(session);

  await waitForText(session, ".status-text", "Not logged in");
  assert.match(await title(".status-pill"), /^State: NeedsLogin/);
  assert.equal(await disabled(".disconnect-button"), true);
  assert.equal(await title(".disconnect-button"), "Nothing to disconnect");

  // Join from the pane: the outcome on the pane's own line, the pill follows.
  await (await keyLink(session, "Laptop")).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(session, ".key-status.key-status-ok", "Connected successfully.");
  await waitForText(session, ".status-text", "Connected — example.ts.net");
  assert.match(await textOf(session, ".status-pill.status-running"), /^Connected — /);
  assert.equal(
    await title(".status-pill"),
    withBuildWarning(
      "State: Running\nTailnet: example.ts.net\nThis machine: keyvane-test.example.ts.net\n" +
        "IP: 100.64.0.7, fd7a:115c:a1e0::7",
    ),
  );
  assert.equal(await disabled(".disconnect-button"), false);
  assert.equal(
    await title(".disconnect-button"),
    `Run tailscale down — disconnects this machine from ${loginServerUrl()}`,
  );
  const ups = (await session.tailscaleCalls()).filter((args) => args[0] === "up");
  assert.equal(ups.length, 1);
  assert.ok(ups[0].includes(`--login-server=${loginServerUrl()}`));

  // Leave from the footer: a notice in the corner, the pill back to Disconnected. The status
  // can come long after the notice on a loaded machine, so the notice's timer is held back
  // until the click has dismissed it.
  const releaseNotice = await holdTimers(session, NOTICE_MS);
  await (await button(session, "Disconnect")).click();
  await waitForText(session, ".corner-notice.corner-notice-ok", "Disconnected.");
  await waitForText(session, ".status-text", "Disconnected");
  assert.equal(await disabled(".disconnect-button"), true);
  await (await find(session, ".corner-notice")).click();
  assert.equal(await textOf(session, ".corner-notice"), null);
  await releaseNotice();

  // A refused join from the key menu: selected key, error notice, nothing on the pane's line.
  await rightClick(session, await keyLink(session, "Old"));
  await (await menuItem(session, "Connect")).click();
  await waitForText(
    session,
    ".corner-notice.corner-notice-error",
    "backend error: invalid key: unable to validate API key\n",
  );
  assert.equal(await textOf(session, ".tree-node-selected"), "Old");
  assert.equal(await textOf(session, ".key-status"), null);
  assert.equal(await textOf(session, ".detail-content h2"), "Old");
  await waitForText(session, ".status-text", "Disconnected");
});
