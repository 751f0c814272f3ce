// Ending the program while a join is still running: however it ends, the tool it started is
// stopped and the key file it wrote is gone.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, describe, test } from "node:test";

import { startSession, waitFor } from "./harness.mjs";

const ended = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ");
  } catch {
    return true;
  }
};

function childrenOf(pid) {
  return fs.readdirSync("/proc").filter((entry) => {
    if (!/^\d+$/.test(entry)) return false;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid;
    } catch {
      return false;
    }
  });
}

// The `tailscale up` the program started, by its command line.
function joiningTool(programPid) {
  for (const pid of childrenOf(programPid)) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (args[1] === "up") return Number(pid);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

const keyFolders = (home) => fs.readdirSync(home.runtimeDir).filter((n) => n.startsWith("keyvane-"));

describe("the way out during a join", () => {
  const sessions = [];
  after(async () => {
    for (const session of sessions) {
      await session.close().catch(() => {});
    }
  });

  const ways = {
    SIGTERM: (session) => process.kill(session.programPid, "SIGTERM"),
    SIGINT: (session) => process.kill(session.programPid, "SIGINT"),
    SIGHUP: (session) => process.kill(session.programPid, "SIGHUP"),
    "the window closed": (session) => session.driver.close(),
  };
  for (const [way, end] of Object.entries(ways)) {
    test(`${way}: the tool is stopped and the key file removed`, async () => {
      // Every run of the tool takes a minute, so the join is surely still running at the end.
      const session = await startSession({ env: { KEYVANE_FAKE_DELAY_MS: "60000" } });
      sessions.push(session);
      await session.script(
        "window.__keyvaneInvoke('connect_key', { authKey: 'tskey-auth-secret' }).catch(() => {});",
      );
      const program = session.programPid;
      const tool = await waitFor("the join's tool run", () => joiningTool(program));
      assert.equal(keyFolders(session.home).length, 1, "the key file is not there");

      await end(session);
      await waitFor("the program to end", () => ended(program));
      assert.ok(ended(tool), "the tool was left running");
      assert.deepEqual(keyFolders(session.home), [], "the key file was left behind");
    });
  }
});
