// Switching this machine between two users' keys through the real window, and the joined
// marker after the machine was joined again outside Keyvane, against the stateful fake tool.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fsp from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import {
  homeEnv,
  makeHome,
  sessionsClosedAfterAll,
  waitFor,
} from "./harness.mjs";
import {
  find,
  keyLink,
  loginServerUrl,
  storeText,
  textOf,
  textsOf,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const start = sessionsClosedAfterAll();
let session;

const ALICE = {
  id: "ka",
  name: "Alice",
  authKey: "hskey-auth-alice-0123456789",
};
const BOB = { id: "kb", name: "Bob", authKey: "hskey-auth-bob-0123456789" };

// The "This machine" pane names `user`, and only `rows` carry the joined marker.
async function shows(user, rows) {
  await (await find(session, ".status-pill")).click();
  await waitForText(session, ".detail-content h2", "This machine");
  await waitFor(
    `This machine to name ${user} and the marker on ${rows}`,
    async () => {
      const marked = await textsOf(session, ".tree-node-joined");
      return (
        (await textOf(session, ".machine-facts dd:nth-of-type(2)")) === user &&
        JSON.stringify(marked) === JSON.stringify(rows)
      );
    },
  );
}

async function joinWith(key) {
  await (await keyLink(session, key.name)).click();
  await waitForText(session, ".detail-content h2", key.name);
  await (await find(session, ".connect-button")).click();
  await waitForText(
    session,
    ".key-status.key-status-ok",
    "Connected successfully.",
  );
}

test("switches between two users' keys and shows the right user each time", async () => {
  const home = await makeHome();
  await writeStore(
    home,
    storeText({ groups: [{ id: "g1", name: "Office", keys: [ALICE, BOB] }] }),
  );
  // The server behind the stand-in: one key for each of two users.
  await fsp.writeFile(
    path.join(home.fakeStateDir, "keys.json"),
    JSON.stringify({
      [ALICE.authKey]: { user: "alice", reusable: true },
      [BOB.authKey]: { user: "bob", reusable: true },
    }),
  );
  // Long enough a login to see which line a join shows while it runs.
  session = await start({ home, env: { KEYVANE_FAKE_JOIN_MS: "1500" } });
  await waitForTree(session);

  await (await keyLink(session, ALICE.name)).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(
    session,
    ".join-progress",
    "Joining with \u201cAlice\u201d\u2026",
  );
  await waitForText(
    session,
    ".key-status.key-status-ok",
    "Connected successfully.",
  );
  await waitForText(session, ".status-text", "Connected — example.ts.net");
  await shows("alice", [ALICE.name]);

  // On a running machine a join is a switch: a fresh login with the picked key.
  await (await keyLink(session, BOB.name)).click();
  await (await find(session, ".connect-button")).click();
  await waitForText(
    session,
    ".join-progress",
    "Switching to \u201cBob\u201d\u2026",
  );
  await waitForText(
    session,
    ".key-status.key-status-ok",
    "Connected successfully.",
  );
  await shows("bob", [BOB.name]);
  const ups = (await session.tailscaleCalls()).filter(
    (args) => args[0] === "up",
  );
  assert.deepEqual(
    ups.map((args) => args.includes("--force-reauth")),
    [false, true],
  );
  assert.ok(
    ups.every((args) => args.includes(`--login-server=${loginServerUrl()}`)),
  );

  await joinWith(ALICE);
  await waitFor("the pane to tell the last join", async () =>
    /^Last joined as alice \(keyvane-test\), /.test(
      (await textOf(session, ".key-last-joined")) ?? "",
    ),
  );
  await shows("alice", [ALICE.name]);

  // The "This machine" pane names the user too.
  await (await find(session, ".status-pill")).click();
  await waitForText(session, ".detail-content h2", "This machine");
  const facts = await textsOf(session, ".machine-facts dt, .machine-facts dd");
  assert.deepEqual(facts.slice(2, 4), ["User", "alice"]);

  // Someone joins the machine as bob outside Keyvane: Alice's key no longer carries the mark
  // once the status says so, though it is still the key Keyvane last joined with.
  await promisify(execFile)(
    path.join(home.binDir, "tailscale"),
    [
      "up",
      `--auth-key=${BOB.authKey}`,
      `--login-server=${loginServerUrl()}`,
      "--force-reauth",
    ],
    { env: { ...process.env, ...homeEnv(home) } },
  );
  await waitForText(session, ".machine-facts dd:nth-of-type(2)", "bob", 20000);
  await shows("bob", []);
  await (await keyLink(session, ALICE.name)).click();
  await waitForText(session, ".detail-content h2", ALICE.name);
  assert.equal(await textOf(session, ".key-joined"), null);
  assert.match(
    await textOf(session, ".key-last-joined"),
    /^Last joined as alice \(keyvane-test\), /,
  );
});
