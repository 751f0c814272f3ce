// Ending the program while a join is still running: however it ends, the join the tool has
// begun finishes on its own, a status run is stopped, and no key was ever written to a file.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";

import { sessionsClosedAfterAll, waitFor } from "./harness.mjs";
import { ended, toolRun } from "./page-support.mjs";

const keyFolders = (home) =>
  [home.runtimeDir, home.root].flatMap((dir) => fs.readdirSync(dir).filter((n) => n.startsWith("keyvane-")));

describe("the way out during a join", () => {
  const start = sessionsClosedAfterAll();

  const ways = {
    SIGTERM: (session) => process.kill(session.programPid, "SIGTERM"),
    SIGINT: (session) => process.kill(session.programPid, "SIGINT"),
    SIGHUP: (session) => process.kill(session.programPid, "SIGHUP"),
    "the window closed": (session) => session.driver.close(),
  };
  for (const [way, end] of Object.entries(ways)) {
    test(`${way}: the join finishes on its own, a status run is stopped`, async () => {
      // Every run of the tool takes a while after reading its key, so both runs are surely
      // still going at the end.
      const session = await start({ env: { KEYVANE_FAKE_DELAY_MS: "8000" } });
      await session.script(
        "window.__keyvaneInvoke('connect_key', { authKey: ' tskey-auth-secret\\n' }).catch(() => {});",
      );
      const program = session.programPid;
      const join = await waitFor("the join's tool run", () => toolRun(program, "up"));
      const status = await waitFor("a status run", () => toolRun(program, "status"));
      assert.deepEqual(keyFolders(session.home), [], "the key went through a file");

      await end(session);
      await waitFor("the program to end", () => ended(program));
      assert.ok(ended(status), "the status run was left running");
      assert.ok(!ended(join), "the join was cut off");
      await waitFor("the join to finish", () => ended(join), { timeout: 30000 });
      const state = JSON.parse(fs.readFileSync(path.join(session.home.fakeStateDir, "state.json"), "utf8"));
      assert.equal(state.state, "Running");
      assert.equal(state.authKey, "tskey-auth-secret", "the key as the tool read it, trimmed");
      assert.deepEqual(keyFolders(session.home), []);
    });
  }
});
