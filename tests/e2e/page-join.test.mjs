// A join that takes long, followed and cancelled through the real window.
import assert from "node:assert/strict";
import { test } from "node:test";

import { LAPTOP, officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";
import {
  button,
  ended,
  find,
  keyLink,
  loginServerUrl,
  storeText,
  textsOf,
  toolRun,
  waitForText,
  waitForTree,
  writeStore,
  buildWarning,
  textOf,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
let session;

test("Cancel stops the tool a join runs, and the pane says so", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue({ keys: [LAPTOP], home: false })));
  // Every run of the tool takes a minute, so only the cancel can end the join in time.
  session = await start({ home, env: { KEYVANE_FAKE_DELAY_MS: "60000" } });
  await waitForTree(session);

  await (await keyLink(session, "Laptop")).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(session, ".join-progress", "Joining with \u201cLaptop\u201d\u2026");
  const tool = await waitFor("the join's tool run", () => toolRun(session.programPid, "up"));
  assert.equal(await (await find(session, ".connect-button")).getText(), "Connecting…");

  await (await button(session, "Cancel")).click();
  await waitForText(session, ".key-status.key-status-error", "Join cancelled.");
  assert.ok(ended(tool), "the tool was left running");
  assert.deepEqual(await textsOf(session, ".join-progress"), []);
  assert.equal(await (await find(session, ".connect-button")).getText(), "Connect");

  // The status line opens what its tooltip tells as a pane of its own.
  await (await find(session, ".status-pill")).click();
  await waitForText(session, ".detail-content h2", "This machine");
  const facts = await textsOf(session, ".machine-facts dt, .machine-facts dd");
  assert.deepEqual(facts.slice(0, 2), ["Tailnet", "\u2014"]);
  assert.deepEqual(facts.slice(-4, -2), ["Control server", loginServerUrl()]);
  assert.deepEqual(facts.at(-2), "Program");
  assert.match(facts.at(-1), /^Keyvane \d+\.\d+\.\d+$/);
  assert.equal(await textOf(session, ".placeholder-warning"), buildWarning());
});
