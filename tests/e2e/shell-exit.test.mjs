// Ending the program while a join is still running: however it ends, the join the tool has
// begun finishes on its own, a status run is stopped, and no key was ever written to a file.
// And an exit signal that finds the main thread stuck still ends the program in time.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";

import {
  homeEnv,
  makeHome,
  programPath,
  sessionsClosedAfterAll,
  startDisplay,
  startSessionBus,
  stuckFirstLoad,
  waitFor,
} from "./harness.mjs";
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
      // The join looks at the status first, which takes as long.
      const join = await waitFor("the join's tool run", () => toolRun(program, "up"), {
        timeout: 30000,
      });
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

// The longest a close may take: the window waits that long for the page's last saves.
const CLOSE_ALLOWANCE_MS = 2000;

describe("an exit signal while the main thread is stuck in the engine's first load", () => {
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
    test(`${signal} still ends the program within the close's two seconds`, async () => {
      const home = await makeHome();
      const bus = await startSessionBus(home.runtimeDir);
      const { name: display } = await startDisplay();
      const program = spawn(programPath(), [], {
        env: { DISPLAY: display, LANG: "C.UTF-8", ...homeEnv(home), ...bus.env, LD_PRELOAD: stuckFirstLoad() },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let stderr = "";
      program.stderr.on("data", (chunk) => (stderr += chunk));
      const exited = new Promise((resolve) => program.once("exit", (code, by) => resolve({ code, by, at: Date.now() })));
      try {
        await waitFor("the main thread to be stuck", () => stderr.includes("stuck in webkit_web_view_load_uri"), {
          timeout: 30000,
        });
        const sent = Date.now();
        program.kill(signal);
        let timer;
        const outcome = await Promise.race([exited, new Promise((resolve) => (timer = setTimeout(resolve, 15000, null)))]);
        clearTimeout(timer);
        assert.ok(outcome, `the program still runs 15 s after ${signal}\n${stderr}`);
        assert.equal(outcome.by, signal, `ended with ${JSON.stringify(outcome)}\n${stderr}`);
        assert.ok(outcome.at - sent < CLOSE_ALLOWANCE_MS, `ended ${outcome.at - sent} ms after ${signal}`);
      } finally {
        program.kill("SIGKILL");
        await bus.close();
        await fsp.rm(home.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      }
    });
  }
});
