// Joining and leaving through the real window, with the stateful fake tailscale first on PATH.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";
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
    "State: Running\nTailnet: example.ts.net\n" +
      "This machine: keyvane-test.example.ts.net\nIP: 100.64.0.7, fd7a:115c:a1e0::7",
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
  // The pane's line tells of its last join, and only its next one replaces it.
  assert.equal(await textOf(session, ".key-status"), "Connected successfully.");
  await (await find(session, ".corner-notice")).click();
  assert.equal(await textOf(session, ".corner-notice"), null);
  await releaseNotice();

  // A refused join from the key menu: selected key, error notice, nothing on the pane's line.
  await rightClick(session, await keyLink(session, "Old"));
  await (await menuItem(session, "Connect")).click();
  await waitForText(
    session,
    ".corner-notice.corner-notice-error",
    "The server refused this key: it does not know it.\nbackend error: invalid pre auth key\n",
  );
  assert.equal(await textOf(session, ".tree-node-selected"), "Old");
  assert.equal(await textOf(session, ".key-status"), null);
  assert.equal(await textOf(session, ".detail-content h2"), "Old");
  await waitForText(session, ".status-text", "Disconnected");
});

// A status question that read the state before a join may answer after a newer one: the window
// keeps the newer answer instead of showing the machine as it was before the join.
test("a slow status answer from before a join does not undo the newer one", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue({ home: false })));
  const lagging = path.join(home.root, "lagging");
  session = await start({
    home,
    env: { KEYVANE_FAKE_STATUS_LAG_MS: "4000", KEYVANE_FAKE_STATUS_LAG_WHILE: lagging },
  });
  await waitForTree(session);
  await waitForText(session, ".status-text", "Not logged in");

  const statusRuns = () =>
    fs
      .readFileSync(path.join(home.fakeStateDir, "calls.jsonl"), "utf8")
      .split("\n")
      .filter((line) => line.startsWith('["status"')).length;
  const before = statusRuns();
  fs.writeFileSync(lagging, "");
  // The next poll reads "Not logged in" and holds its answer back.
  await waitFor("a poll to begin", () => statusRuns() > before, { timeout: 15000 });
  fs.rmSync(lagging);
  await (await keyLink(session, "Laptop")).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(session, ".status-text", "Connected \u2014 example.ts.net");

  await waitFor("the slow answer", () => fs.existsSync(`${lagging}.answered`), { timeout: 15000 });
  // Answers reach the page in the order the window hands them on: one asked for now comes after.
  await session.invoke("tailscale_status");
  assert.equal(await textOf(session, ".status-text"), "Connected \u2014 example.ts.net");
});
