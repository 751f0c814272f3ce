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
  // The service's login takes a minute, so only the cancel can end the join in time.
  session = await start({ home, env: { KEYVANE_FAKE_JOIN_MS: "60000" } });
  await waitForTree(session);

  await (await keyLink(session, "Laptop")).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(session, ".join-progress", "Joining with \u201cLaptop\u201d\u2026");
  const tool = await waitFor("the join's tool run", () => toolRun(session.programPid, "up"));
  assert.equal(await (await find(session, ".connect-button")).getText(), "Connecting…");

  await (await button(session, "Cancel")).click();
  // The service held the key by then, and is stopped so that it does not join later.
  await waitForText(
    session,
    ".key-status.key-status-error",
    "Join cancelled. Tailscale was stopped so that it does not finish the join later.",
  );
  assert.ok(ended(tool), "the tool was left running");
  assert.ok(
    (await session.tailscaleCalls()).some((args) => args[0] === "down"),
    "the service was not stopped",
  );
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

// A join that hangs takes no run from the status or Disconnect: page script asking for four at
// once gets one join and three refusals, and the status still answers.
test("four joins at once: one runs, three are refused, the status and leave still answer", async () => {
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue({ home: false })));
  // Every join waits a minute for its login; status and down answer at once.
  session = await start({ home, env: { KEYVANE_FAKE_UP_DELAY_MS: "60000" } });
  await waitForTree(session);

  await session.evaluate(
    "window.__joinAnswers = [];" +
      "for (let i = 0; i < 4; i++) {" +
      "  window.__keyvaneInvoke('connect_key', { authKey: 'hskey-auth-good-' + i }).then(" +
      "    (value) => window.__joinAnswers.push({ ok: value })," +
      "    (error) => window.__joinAnswers.push({ error }));" +
      "}",
  );
  await waitFor("the join's tool run", () => toolRun(session.programPid, "up"));
  const within = (name) =>
    session.evaluate(
      "const [name] = args;" +
        "const late = new Promise((resolve) => setTimeout(() => resolve('no answer within 8 s'), 8000));" +
        "return Promise.race([window.__keyvaneInvoke(name, {}).then(() => 'answered', () => 'answered'), late]);",
      name,
    );
  assert.equal(await within("tailscale_status"), "answered");
  assert.equal(await within("disconnect"), "answered");
  const refused = { error: "A join is already under way. Cancel it first." };
  assert.deepEqual(await session.script("return window.__joinAnswers"), [refused, refused, refused]);

  // Connect pressed in a pane meanwhile is told the same.
  await (await keyLink(session, "Old")).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(session, ".key-status.key-status-error", refused.error);
  assert.deepEqual(await textsOf(session, ".join-progress"), []);
  await session.invoke("cancel_join");
  await waitFor("the cancelled join's answer", async () =>
    (await session.script("return window.__joinAnswers.length")) === 4,
  );
});
