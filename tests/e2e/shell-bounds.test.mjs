// Page script asking for the tool ten thousand times at once: every call is answered, none
// fails for want of descriptors, and the threads that ran them end again.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";

import { makeHome, sessionsClosedAfterAll, waitFor } from "./harness.mjs";

const start = sessionsClosedAfterAll();
let session;

const threadsOf = (pid) => Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

test("ten thousand status calls at once are all answered, and idle threads end", async () => {
  session = await start({ home: await makeHome() });
  await session.invoke("tailscale_status");
  const before = threadsOf(session.programPid);

  // Past the program's descriptor limit, had every call its own tool run at once.
  const calls = 10000;
  // Started in the page and looked at from here, since all of them take longer than one
  // script may run.
  await session.script(
    "const [count] = arguments;" +
      "window.boundsOutcome = null;" +
      "const calls = Array.from({ length: count }, () => window.__keyvaneInvoke('tailscale_status')" +
      ".then((status) => status.error || status.state, (error) => `rejected: ${error}`));" +
      "Promise.all(calls).then((texts) => {" +
      "  const seen = {};" +
      "  for (const text of texts) seen[text] = (seen[text] || 0) + 1;" +
      "  window.boundsOutcome = seen;" +
      "});",
    calls,
  );
  const outcome = await waitFor(
    "every call's answer",
    () => session.script("return window.boundsOutcome"),
    { timeout: 120000, interval: 250 },
  );
  assert.deepEqual(outcome, { NeedsLogin: calls });

  // GLib keeps a few threads ready; the rest end once idle.
  await waitFor("the workers to end", () => threadsOf(session.programPid) <= before + 4, {
    timeout: 30000,
  });
});
