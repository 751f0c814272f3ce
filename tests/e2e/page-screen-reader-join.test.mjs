// A join that takes long, as a screen reader follows it: the joining line spoken as it
// appears, Connect's new words, the Cancel button named for its key and given the focus,
// Escape on it, and the cancelled join's outcome. Every run of the tool takes a minute here, so a window of its own
// (the status stays "Checking…"); page-screen-reader.test.mjs has the rest.
import { after, beforeEach, test } from "node:test";

import { check, screenReader, startAccessibilityBus, startProbe } from "./atspi.mjs";
import { LAPTOP, officeCatalogue } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, sharedSession, waitFor } from "./harness.mjs";
import {
  Key,
  button,
  find,
  keyLink,
  storeText,
  textsOf,
  typeKeys,
  waitForText,
  waitForTree,
  writeStore,
} from "./page-support.mjs";

const APP = "com.brontel.keyvane";

let bus;
let probe;
const start = sessionsClosedAfterAll();
let session;
let reader;
const shared = sharedSession(async () => {
  // A start that failed leaves its bus and reader to this one's.
  await probe?.close().catch(() => {});
  await bus?.close().catch(() => {});
  const home = await makeHome();
  await writeStore(home, storeText(officeCatalogue({ keys: [LAPTOP], home: false })));
  bus = await startAccessibilityBus(home);
  probe = await startProbe(bus);
  const started = await start({ home, env: { ...bus.env, KEYVANE_FAKE_DELAY_MS: "60000" } });
  await waitForTree(started);
  await probe.waitForApp(APP);
  reader = screenReader(probe);
  return started;
});
beforeEach(async () => {
  session = await shared();
});
after(async () => {
  await probe?.close().catch(() => {});
  await bus?.close().catch(() => {});
});

test("a join under way is heard, named and cancelled with Escape", async () => {
  await (await keyLink(session, "Laptop")).click();
  await waitForText(session, ".detail-content h2", "Laptop");
  await reader.mark();
  await reader.followsChange({
    role: "push button",
    before: "Connect",
    after: "Connecting…",
    action: async () => (await button(session, "Connect")).click(),
  });
  await reader.heard("Joining with \u201cLaptop\u201d\u2026", "polite");
  const root = await reader.tree();
  const rows = [
    { role: "push button", name: "Connecting…", notStates: ["enabled", "focusable"], within: "Laptop" },
    {
      role: "push button",
      name: "Cancel joining with \u201cLaptop\u201d",
      description: "Stop this join (Escape)",
      states: ["enabled", "focusable"],
      within: "Laptop",
    },
    { role: "section", text: "Joining with \u201cLaptop\u201d\u2026", description: "" },
  ];
  for (const row of rows) check(root, row);

  // "Connecting…" cannot hold the focus: Cancel has it, and Escape there ends the join;
  // Connect comes back, with the focus.
  await reader.focusedOn("push button", "Cancel joining with \u201cLaptop\u201d");
  await reader.mark();
  await reader.followsChange({
    role: "push button",
    before: "Connecting…",
    after: "Connect",
    action: () => typeKeys(session, Key.ESCAPE),
  });
  await reader.heard("Join cancelled.", "assertive");
  await reader.focusedOn("push button", "Connect");
  await waitFor("the joining line to go", async () => (await textsOf(session, ".join-progress")).length === 0);
  check(await reader.tree(), { role: "push button", name: "Connect", states: ["enabled", "focused"], within: "Laptop" });
  await find(session, ".key-status-error");
});
