// The harness's own promises, which every other file relies on: a start that fails leaves
// nothing running (the program the driver started, the driver, the session's bus) and says
// what the program and the driver printed, and a shared session that failed to start is
// started anew for the next case instead of failing it too.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";

import { makeHome, sessionsClosedAfterAll, sharedSession, stuckFirstLoad } from "./harness.mjs";

// Every process that names the home in its environment or on its command line.
function runningIn(home) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/stat`, "utf8").includes(") Z ")) continue;
      const seen = fs.readFileSync(`/proc/${entry}/environ`, "utf8") + fs.readFileSync(`/proc/${entry}/cmdline`, "utf8");
      if (seen.includes(home.root)) found.push(`${entry}: ${fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").replaceAll("\0", " ")}`);
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

const start = sessionsClosedAfterAll();
let home;
let attempts = 0;
// The first start finds the program's main thread stuck in its first load, so the driver
// never answers newSession; the next one is a plain start.
const shared = sharedSession(async () => {
  ++attempts;
  home = await makeHome();
  const stuck = attempts === 1 ? { LD_PRELOAD: stuckFirstLoad() } : {};
  return start({ home, env: stuck, commandDeadlineMs: 8000 });
});

test("a start that fails ends all it started and says what the program and driver printed", async () => {
  const error = await shared().then(
    () => null,
    (e) => e,
  );
  assert.ok(error, "the stuck program's session started");
  assert.match(error.message, /gave no answer to newSession within 8 s/);
  assert.match(error.message, /--- the program said:\n[^]*stuck in webkit_web_view_load_uri/);
  assert.deepEqual(runningIn(home), []);
});

test("the next case that shares the session gets a new one", async () => {
  const session = await shared();
  assert.equal(attempts, 2);
  assert.deepEqual(await session.invoke("load_store"), { ok: { groups: [] } });
  assert.equal(await shared(), session, "a running session is shared");
});
