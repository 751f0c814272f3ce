// A web process that ends abnormally: the page comes back on its own and says so in a corner
// notice. WebKitWebDriver drops its session when the page's process dies, so the page that
// comes back is seen through the program's start-up probe, which prints a line whenever a load
// of the page shows the probe's text.
import assert from "node:assert/strict";
import fs from "node:fs";
import { beforeEach, describe, test } from "node:test";

import { sessionsClosedAfterAll, sharedSession, waitFor } from "./harness.mjs";

const NOTICE = "The page stopped unexpectedly and was reloaded. The catalogue is as last saved.";

// The program's web content process, by its name.
function webProcessOf(programPid) {
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === programPid && stat.includes("(WebKitWebProces)") && !stat.includes(") Z ")) {
        return Number(entry);
      }
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

const probeLines = (session) =>
  session.programLog().split("\n").filter((line) => line.startsWith("keyvane-startup-probe "));

describe("a web process that is killed", () => {
  const start = sessionsClosedAfterAll();
  let session;
  const shared = sharedSession(() => start({ env: { KEYVANE_STARTUP_PROBE: NOTICE } }));
  beforeEach(async () => {
    session = await shared();
  });

  test("the page comes back by itself and says it was reloaded", async () => {
    // The notice is drawn only once the catalogue has been read, so the catalogue on disk is
    // what the reloaded page shows.
    const store = { groups: [{ id: "g1", name: "Saved behind the page", keys: [] }] };
    assert.deepEqual(await session.invoke("save_store", { store }), { ok: null });
    assert.equal(
      await session.script("return document.body.textContent.includes(arguments[0])", NOTICE),
      false,
      "a first start says nothing of a reload",
    );
    assert.deepEqual(probeLines(session), []);

    const killed = webProcessOf(session.programPid);
    assert.ok(killed, "the program has no web process");
    process.kill(killed, "SIGKILL");
    await waitFor("the reloaded page's notice", () => probeLines(session).length === 1, {
      timeout: 30000,
    });
    const replacement = webProcessOf(session.programPid);
    assert.ok(replacement && replacement !== killed, "no new web process");
    assert.ok(fs.existsSync(`/proc/${session.programPid}`), "the program ended");
    assert.deepEqual(JSON.parse(fs.readFileSync(session.storeFile(), "utf8")), store);
  });
});
