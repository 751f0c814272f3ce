// What a blind user hears, heard from the screen reader itself: Debian's Orca runs on the test's
// private session and accessibility buses with a settings folder of its own (orca.mjs), the
// window is driven by real key presses through the X server (x-input.py), and each step of the
// table below checks the words Orca's debug log says it spoke for it, and the words it must not
// have spoken.
//
// Orca 43 reads a WebKitGTK window through its WebKitGtk toolkit script, which speaks the
// focused element's name and description and a desktop notification as it appears, and never
// a live region's new words; what a step expects here is what reaches a user of that Orca.
//
// Its "-windowed" twin (tests/e2e/CMakeLists.txt) runs the same steps on a tree drawn windowed.
import assert from "node:assert/strict";
import fsp from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";

import { startAccessibilityBus } from "./atspi.mjs";
import { LAPTOP, OLD, WINDOWED_TREE, onTestTree } from "./fixtures.mjs";
import { makeHome, sessionsClosedAfterAll, sleep, storeFile, waitFor } from "./harness.mjs";
import { startOrca } from "./orca.mjs";
import { groupRow, keyLink, storeText, textOf, waitForText, waitForTree, writeStore } from "./page-support.mjs";
import { xInput } from "./x-input.mjs";

const catalogue = onTestTree({
  groups: [
    { id: "g1", name: "Office", keys: [{ ...LAPTOP }, { ...OLD }] },
    { id: "g2", name: "Home", keys: [] },
  ],
});

let home;
let bus;
let orca;
let session;
const start = sessionsClosedAfterAll();
before(async () => {
  home = await makeHome();
  await writeStore(home, storeText(catalogue));
  slowLogin = path.join(home.fakeStateDir, "login-ms");
  bus = await startAccessibilityBus(home);
  session = await start({ home, env: bus.env });
  await waitForTree(session);
  await waitForText(session, ".status-text", "Not logged in");
  orca = await startOrca(bus, home);
  // Orca's greeting and the window's first focus are said before the first step.
  await waitFor("Orca to speak the window", () => orca.said().some((words) => words.includes("frame")), {
    timeout: 30000,
  });
});
after(async () => {
  await orca?.close().catch(() => {});
  await bus?.close().catch(() => {});
});

// One key or chord after another, as keysyms (x-input.py).
const press = (...keys) => xInput(session, "key", ...keys);
// Puts the focus on an element before a step, for the steps that start somewhere a user would
// reach by many keys; what Orca says of it is not the step's.
const focusOn = (css) =>
  session.script(`document.querySelector(${JSON.stringify(css)}).focus()`);
// A join's success, in the words the tool's outcome is given in.
const JOINED = /Connected (successfully|as )/;
// A tree node's row, by the reference it carries.
const node = (...ids) => `[data-node='${JSON.stringify(ids)}']`;
// The focus on a node of the table's own groups, which come first: on a windowed tree, only
// the rows in view are drawn, so the tree is scrolled back to its top first.
const toTop = () => session.script("document.querySelector('.tree-sidebar [role=tree]').scrollTop = 0");
async function focusNode(...ids) {
  await toTop();
  await waitFor(`the row of ${ids}`, () => session.script(`return !!document.querySelector(${JSON.stringify(node(...ids))})`));
  await focusOn(node(...ids));
}
// A letter's key echo, as speech.py logs it ("h "), which a typed auth key must never give.
const ECHOED_LETTER = /^[a-z0-9] $/i;

// A step: `setup` before listening, then `keys` (or `act`); Orca must have said every text of
// `says` (each within one utterance, or a pattern for one, in any order) and none of `never` (a text within an
// utterance, or a pattern for a whole one).
async function step({ name, setup, keys = [], act, says, never = [] }) {
  if (setup) await setup();
  // Whatever the setup made Orca say is over before the step listens.
  await sleep(600);
  orca.mark();
  if (keys.length) await press(...keys);
  if (act) await act();
  const heard = () => orca.said();
  const hears = (text, words) => (text instanceof RegExp ? text.test(words) : words.includes(text));
  const missing = () => says.filter((text) => !heard().some((words) => hears(text, words)));
  await waitFor(`Orca to say ${JSON.stringify(says)} for "${name}"`, () => missing().length === 0, {
    timeout: 12000,
    interval: 200,
  }).catch((error) => {
    error.message += `\nmissing ${JSON.stringify(missing())}; Orca said ${JSON.stringify(heard())}`;
    return session
      .script("const e = document.activeElement; return (e && e.outerHTML.slice(0, 300)) + JSON.stringify([...document.querySelectorAll(\"input\")].map((i) => i.value))")
      .then((focused) => {
        error.message += `\nthe focus is on ${focused}`;
        throw error;
      });
  });
  // What follows at once belongs to the step too.
  await sleep(400);
  for (const word of never) {
    const found = heard().find((words) => (word instanceof RegExp ? word.test(words) : words.includes(word)));
    assert.equal(found, undefined, `"${name}": Orca said ${JSON.stringify(found)}; all: ${JSON.stringify(heard())}`);
  }
  return heard();
}

// The machine told to run or stop by other means than the window: the fake tool's state as its
// own up and down leave it, the rest of it kept (stateful_tailscale.cpp, backend_state).
// A login started while this file is there takes the fake's service its milliseconds
// (stateful_tailscale.cpp, login-ms).
const SLOW_LOGIN_MS = 30000;
let slowLogin;
async function setWantRunning(wantRunning) {
  const file = path.join(home.fakeStateDir, "state.json");
  const now = JSON.parse(await fsp.readFile(file, "utf8"));
  await fsp.writeFile(file, JSON.stringify({ ...now, wantRunning }));
}

const run = async (steps) => {
  for (const s of steps) await step(s);
};

test("the tree is entered, walked and asked about by its names and places", async () => {
  await run([
    {
      // The session's first key gives the window the focus: the reader is not handed the
      // view's own box as something unusable ("grayed.").
      name: "entering the tree",
      setup: () => focusOn(".tree-filter"),
      keys: ["Tab"],
      says: ["Groups and keys tree", "Office", "expanded"],
      never: ["grayed"],
    },
    // No container is entered or left between a group and its keys.
    { name: "down to a key", keys: ["Down"], says: ["Laptop"], never: ["panel"] },
    { name: "down to the next key", keys: ["Down"], says: ["Old"], never: ["panel"] },
    { name: "back up to the group", keys: ["Up", "Up"], says: ["Office"], never: ["panel"] },
    // Orca 43 counts a node's drawn neighbours, whatever aria-setsize says: on a windowed tree it
    // gives the number of groups drawn, so only the position is checked there.
    {
      name: "Where am I on a group",
      keys: ["KP_Enter"],
      says: ["Office tree item", WINDOWED_TREE ? "1 of " : `1 of ${catalogue.groups.length}`, "expanded"],
    },
    // The first key is the first of two, nothing before it counted.
    { name: "Where am I on a key", keys: ["Down", "KP_Enter"], says: ["Laptop tree item", "1 of 2"] },
    { name: "a node's menu", keys: ["Shift_L+F10"], says: ["Connect"] },
    { name: "the menu closed", keys: ["Escape"], says: ["Laptop"] },
    {
      name: "rename with F2",
      keys: ["F2"],
      says: ["Name entry", "Laptop"],
    },
    { name: "rename cancelled", keys: ["Escape"], says: ["Laptop"] },
    // Orca's own single-letter navigation has the letters until Orca+Z turns it off, as the
    // README tells; then a letter is the tree's type-ahead.
    // ("h" is Orca's next heading: the pane's, or "No more headings".)
    { name: "a letter with Orca's navigation on", keys: ["h"], says: ["heading"] },
    { name: "Orca+Z", keys: ["Insert+z"], says: ["Structural navigation keys off."] },
    { name: "type-ahead", keys: ["h"], says: ["Home"] },
    { name: "Orca+Z again", keys: ["Insert+z"], says: ["Structural navigation keys on."] },
  ]);
});

test("joins, leaves and the status are heard wherever the focus is", async () => {
  await run([
    {
      name: "Connect, and it works",
      setup: async () => {
        await toTop();
        await (await keyLink(session, "Laptop")).click();
        await waitForText(session, ".detail-content h2", "Laptop");
        await focusOn(".connect-button");
      },
      keys: ["Return"],
      says: ["Connect push button", JOINED, "Connected \u2014 example.ts.net"],
    },
    {
      name: "Disconnect",
      setup: () => focusOn(".disconnect-button"),
      keys: ["Return"],
      says: ["Disconnected"],
    },
    {
      name: "Connect with a refused key",
      setup: async () => {
        await toTop();
        await (await keyLink(session, "Old")).click();
        await waitForText(session, ".detail-content h2", "Old");
        await focusOn(".connect-button");
      },
      keys: ["Return"],
      says: ["Connect push button", "The server refused this key: it does not know it."],
    },
    {
      name: "a join from a node's menu, the focus staying on the node",
      setup: () => focusNode("g1", "k1"),
      keys: ["Shift_L+F10", "Return"],
      says: ["Joining with \u201cLaptop\u201d", JOINED, "Connected \u2014 example.ts.net"],
    },
    {
      // The machine leaves the network by other means; the next poll finds it.
      name: "a status change while the focus is in the tree",
      act: () => setWantRunning(false),
      says: ["Disconnected"],
    },
  ]);
  // The next login takes the service longer than the steps take to reach Cancel.
  await fsp.writeFile(slowLogin, String(SLOW_LOGIN_MS));
  try {
    await run([
      {
        name: "Connect, for a join that takes its time",
        setup: async () => {
          await toTop();
          await (await keyLink(session, "Laptop")).click();
          await waitForText(session, ".detail-content h2", "Laptop");
          await focusOn(".connect-button");
        },
        keys: ["Return"],
        says: ["Cancel joining with \u201cLaptop\u201d"],
      },
      { name: "Cancel", keys: ["Return"], says: ["Connect push button", "Join cancelled."], never: [JOINED] },
    ]);
  } finally {
    await fsp.rm(slowLogin, { force: true });
  }
});

test("adding, deleting and filtering are heard, and a typed auth key is not", async () => {
  await run([
    {
      name: "Add group opens its name field",
      setup: () => focusOn(".add-group-button"),
      keys: ["Return"],
      says: ["Name entry"],
    },
    // Cancelled, the new group is called by its name, not by the field it was made with.
    { name: "Add group, then Escape", keys: ["Escape"], says: ["New group"], never: ["Name"] },
    {
      name: "Copy key from a key's menu",
      setup: () => focusNode("g1", "k1"),
      keys: ["Shift_L+F10", "Down", "Return"],
      says: ["Laptop"],
    },
    {
      name: "the add-key form's auth key field",
      setup: async () => {
        await toTop();
        await (await groupRow(session, "Home")).click();
        await waitForText(session, ".detail-content h2", "Home");
        await focusOn('.add-key-form input[placeholder="Key name"]');
        // Orca takes single letters for its own navigation until it has seen the field focused.
        await sleep(800);
        await press("T", "a", "b");
      },
      keys: ["Tab"],
      says: ["Auth key (hskey-auth-...)", "password text"],
    },
    // Each letter of a key typed is not said, nor is the key pasted.
    { name: "typing an auth key", keys: ["h", "s", "k", "e", "y", "x"], says: [], never: [ECHOED_LETTER] },
    {
      name: "pasting an auth key",
      keys: ["Control_L+a", "Control_L+v"],
      says: [],
      never: [LAPTOP.authKey, ECHOED_LETTER],
    },
    {
      name: "Reveal beside it",
      keys: ["Tab"],
      says: ["Reveal push button"],
    },
    { name: "Reveal", keys: ["space"], says: ["Hide push button"] },
    // The field shown in the clear is named as the focus comes back to it.
    { name: "the revealed field", keys: ["Shift_L+Tab"], says: ["Auth key (hskey-auth-...) entry"] },
    { name: "Hide", keys: ["Tab", "space"], says: ["Reveal push button"] },
    {
      name: "the key added",
      keys: ["Tab", "Return"],
      says: ["tab"],
    },
    {
      name: "Delete a node, and the notice",
      setup: () => focusNode("g1", "k2"),
      keys: ["Delete"],
      says: ["\u201cOld\u201d"],
    },
    { name: "Undo", keys: ["Control_L+z"], says: ["Old"] },
    // Ctrl+F names the field each time, and so does Shift+Tab from the tree, the second time too.
    { name: "the filter by Ctrl+F", setup: () => focusNode("g1"), keys: ["Control_L+f"], says: ["Filter"] },
    { name: "the filter left again", keys: ["Escape"], says: ["Groups and keys tree"] },
    { name: "the filter by Ctrl+F again", keys: ["Control_L+f"], says: ["Filter"] },
    { name: "the number of matches", keys: ["l", "a", "p"], says: ["1 group, 1 key"] },
    // The engine's own text menu, closed, leaves the field its focus, and the reader is told so:
    // not of the view's own box ("grayed.").
    { name: "the filter's text menu", keys: ["Shift_L+F10"], says: ["menu"] },
    { name: "the filter's text menu closed", keys: ["Escape"], says: ["Filter"], never: ["grayed"] },
    { name: "the filter left by Escape", keys: ["Escape"], says: ["Groups and keys tree"] },
    {
      name: "the theme shortcut",
      keys: ["Control_L+Shift_L+d"],
      says: ["Dark theme."],
    },
    ...[1, 2].map((n) => ({
      name: `Shift+Tab from the tree into the filter (${n})`,
      setup: () => focusNode("g1"),
      keys: ["Shift_L+Tab"],
      says: ["Filter entry"],
    })),
  ]);
  const store = JSON.parse(await fsp.readFile(storeFile(home), "utf8"));
  const tab = store.groups.find((g) => g.name === "Home").keys.find((k) => k.name === "tab");
  assert.equal(tab?.authKey, LAPTOP.authKey, "the pasted key was added");
});

test("this machine, its Copy, and a save that failed are heard", async () => {
  // The cancelled join's login, left to the service, completes once the machine runs again.
  await setWantRunning(true);
  await waitForText(session, ".status-text", /^Connected/, SLOW_LOGIN_MS + 15000);
  await run([
    {
      name: "This machine, opened from the status line",
      setup: () => focusOn(".status-pill"),
      keys: ["Return"],
      says: ["This machine"],
    },
    {
      name: "an address's Copy",
      setup: () => focusOn('.detail-content button[aria-label="Copy fd7a:115c:a1e0::7"]'),
      keys: ["Shift_L+Tab"],
      says: ["Copy 100.64.0.7 push button"],
    },
    { name: "its Copy", keys: ["Return"], says: ["Copied 100.64.0.7"] },
  ]);
  await fsp.chmod(storeFile(home), 0o400);
  try {
    const reason = `could not write store: ${storeFile(home)}: Permission denied (os error 13)`;
    await run([
      {
        name: "a save that fails",
        setup: () => focusNode("g2"),
        keys: ["Delete"],
        says: ["Not saved.", reason],
      },
      {
        name: "the Not saved marker's Tab stop",
        setup: () => focusOn(".status-pill"),
        keys: ["Shift_L+Tab"],
        says: ["Not saved", reason],
      },
      { name: "Where am I on it", keys: ["KP_Enter"], says: ["Not saved", reason] },
    ]);
  } finally {
    await fsp.chmod(storeFile(home), 0o600);
  }
  assert.ok(await textOf(session, ".save-failed"));
});
