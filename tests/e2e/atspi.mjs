// A private accessibility bus for one test file, and a screen reader's view of the program.
//
//   const bus = await startAccessibilityBus(home);        // session bus + AT-SPI, under Xvfb
//   const probe = await startProbe(bus);                   // atspi-probe.py, already listening
//   const session = await startSession({ home, env: bus.env });
//   await probe.waitForApp("com.brontel.keyvane");
//   await probe.request({ op: "tree" });
//   const reader = screenReader(probe);                    // tables and events, below
//
// Nothing reaches the machine's own buses: the session bus, the accessibility bus that
// at-spi-bus-launcher starts on it and the registry it activates there all live in the home's
// runtime folder and end with the test file.
import { spawn } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";
import readline from "node:readline";

import assert from "node:assert/strict";

import { E2E_DIR, endGroup, ownGroup, startDisplay, startSessionBus, waitFor } from "./harness.mjs";

// Debian's interpreter, the one python3-pyatspi is installed for.
export const PYTHON = "/usr/bin/python3";
const PROBE = path.join(E2E_DIR, "atspi-probe.py");
const LAUNCHER = "/usr/libexec/at-spi-bus-launcher";
const REQUEST_DEADLINE_MS = 30000;

export async function startAccessibilityBus(home) {
  const { name: display } = await startDisplay();
  const runtimeDir = path.join(home.root, "a11y-runtime");
  await fsp.mkdir(runtimeDir, { mode: 0o700, recursive: true });
  const env = {
    DISPLAY: display,
    HOME: home.root,
    XDG_RUNTIME_DIR: runtimeDir,
    PATH: "/usr/bin:/bin",
    LANG: "C.UTF-8",
  };
  const bus = await startSessionBus(runtimeDir, env);
  const { address } = bus;
  let log = "";
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  // The launcher owns org.a11y.Bus on the session bus and starts the accessibility bus, which
  // activates at-spi2-registryd when the first client asks for it.
  const launcher = ownGroup(
    spawn(LAUNCHER, ["--launch-immediately", "--a11y=1", "--screen-reader=1"], {
      env: busEnv,
      detached: true,
      stdio: ["ignore", "ignore", "pipe"],
    }),
  );
  launcher.stderr.on("data", (chunk) => (log += chunk));
  await waitFor(
    "the accessibility bus",
    () =>
      new Promise((resolve) => {
        const ask = spawn(
          "dbus-send",
          ["--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
          { env: busEnv, stdio: ["ignore", "pipe", "ignore"] },
        );
        let out = "";
        ask.stdout.on("data", (chunk) => (out += chunk));
        ask.once("exit", (code) => resolve(code === 0 && out.includes("unix:")));
      }),
    { timeout: 15000, interval: 100 },
  );
  return {
    // What the program needs to find the bus; nothing that turns the bridge off.
    env: { DBUS_SESSION_BUS_ADDRESS: address, NO_AT_BRIDGE: undefined, GTK_A11Y: undefined },
    busEnv,
    log: () => bus.log() + log,
    async close() {
      await endGroup(launcher);
      await bus.close();
    },
  };
}

export async function startProbe(bus) {
  if (!fs.existsSync(PYTHON)) throw new Error(`${PYTHON} is missing (python3-pyatspi needs it)`);
  const child = ownGroup(
    spawn(PYTHON, [PROBE], { env: bus.busEnv, detached: true, stdio: ["pipe", "pipe", "pipe"] }),
  );
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.resolve(JSON.parse(line)));
  child.once("exit", (code) => {
    for (const pending of waiting.splice(0)) {
      pending.reject(new Error(`atspi-probe.py ended (${code}): ${stderr}`));
    }
  });
  const next = () =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error(`atspi-probe.py gave no answer within ${REQUEST_DEADLINE_MS} ms: ${stderr}`)),
        REQUEST_DEADLINE_MS,
      );
      waiting.push({
        resolve: (value) => (clearTimeout(timer), resolve(value)),
        reject: (error) => (clearTimeout(timer), reject(error)),
      });
    });
  const ready = await next();
  if (!ready.ready) throw new Error(`atspi-probe.py did not start: ${stderr}`);

  let sent = Promise.resolve();
  const probe = {
    // Requests are answered in order, one at a time.
    request(message) {
      const reply = sent.then(() => {
        const answer = next();
        child.stdin.write(JSON.stringify(message) + "\n");
        return answer;
      });
      sent = reply.catch(() => {});
      return reply.then((value) => {
        if (value.error) throw new Error(`atspi-probe.py: ${value.error}`);
        return value;
      });
    },
    waitForApp: (name) =>
      waitFor(`${name} on the accessibility bus`, async () => (await probe.request({ op: "app", name })).ok, {
        timeout: 20000,
        interval: 200,
      }),
    async close() {
      child.stdin.end();
      await endGroup(child);
    },
  };
  return probe;
}

// ---- what a screen reader holds and hears -----------------------------------------------------

export function* nodes(node, ancestors = []) {
  yield { node, ancestors };
  for (const child of node.children) yield* nodes(child, [...ancestors, node]);
}

const words = (value) => value?.replace(/\s+/g, " ").trim();

// The one object with this role and name (or, for a row without a name, this text); the
// failure lists what the tree has of that role.
export function only(root, role, name, text) {
  const same = (node) =>
    node.role === role && (name !== undefined ? node.name === name : words(node.text) === text);
  const found = [...nodes(root)].filter(({ node }) => same(node));
  const others = [...nodes(root)]
    .filter(({ node }) => node.role === role)
    .map(({ node }) => (name !== undefined ? node.name : node.text));
  const what = name !== undefined ? `named ${JSON.stringify(name)}` : `reading ${JSON.stringify(text)}`;
  assert.equal(found.length, 1, `one ${role} ${what}; the tree has ${JSON.stringify(others)}`);
  return found[0];
}

// A row: role and name (or text) find the object; description, the states it must have and
// must not have, attributes, text, value and the named landmark it stands in are checked when
// given.
export function check(root, row) {
  const { node, ancestors } = only(root, row.role, row.name, row.name === undefined ? row.text : undefined);
  const what = `${row.role} ${JSON.stringify(row.name ?? row.text)}`;
  if ("description" in row) assert.equal(node.description, row.description, `${what}: description`);
  for (const state of row.states ?? []) assert.ok(node.states.includes(state), `${what}: ${state} in ${node.states}`);
  for (const state of row.notStates ?? []) {
    assert.ok(!node.states.includes(state), `${what}: no ${state} in ${node.states}`);
  }
  for (const [key, value] of Object.entries(row.attributes ?? {})) {
    assert.equal(node.attributes[key], value, `${what}: attribute ${key}`);
  }
  if ("text" in row && row.name !== undefined) assert.equal(node.text, row.text, `${what}: text`);
  if ("value" in row) assert.equal(node.value, row.value, `${what}: value`);
  if (row.within) {
    assert.ok(
      ancestors.some((a) => a.role === "landmark" && a.name === row.within),
      `${what} stands in the landmark ${JSON.stringify(row.within)}: ${ancestors.map((a) => `${a.role} ${JSON.stringify(a.name)}`).join(" > ")}`,
    );
  }
  return node;
}

// The probe read as a screen reader: the tree afresh, the objects it has read kept as it
// keeps them, and the events since the last `mark`.
export function screenReader(probe) {
  let seen = 0;
  const since = async () => (await probe.request({ op: "events", from: seen })).events;
  // Waits for an event `match` accepts among those since the mark; the failure shows what
  // came of the `kind` of event it looked for.
  const waitForEvent = async (what, match, kind, timeout = 20000) => {
    let recent = [];
    try {
      return await waitFor(
        what,
        async () => {
          recent = await since();
          return recent.find(match);
        },
        { timeout, interval: 100 },
      );
    } catch (error) {
      const brief = (o) => o && `${o.role} ${JSON.stringify(o.name || o.text || "")}`;
      const related = recent
        .filter((e) => e.type.startsWith(kind))
        .map((e) => {
          const live = e.source?.attributes["container-live"];
          return `  ${e.type} ${e.detail1} on ${brief(e.source)}${live ? ` (live ${live})` : ""}${e.child ? ` child ${brief(e.child)}` : ""}`;
        });
      error.message += `\n${kind} since:\n${related.join("\n")}`;
      throw error;
    }
  };
  const reader = {
    tree: async () => (await probe.request({ op: "tree" })).tree,
    async mark() {
      seen = (await probe.request({ op: "events", from: 0 })).next;
    },
    since,
    // A handle to the object as the reader first reads it, and what it holds of it later.
    async read(role, name) {
      const { handle } = await probe.request({ op: "find", role, name });
      assert.notEqual(handle, null, `a ${role} named ${JSON.stringify(name)} to read`);
      return handle;
    },
    held: (handle) => probe.request({ op: "cached", handle }),
    // The live-region message that carries `text`: a child added to a live region, as the
    // live region manager of Orca's web script speaks it (Orca 43 reads WebKitGTK through its
    // toolkit script, which does not: page-orca.test.mjs hears what that one says).
    heard: (text, politeness) =>
      waitForEvent(
        `the ${politeness} live region to say ${JSON.stringify(text)}`,
        (event) =>
          event.type === "object:children-changed:add" &&
          event.source?.attributes["container-live"] === politeness &&
          words(event.child?.text) === words(text),
        "object:children-changed",
      ),
    // The focus arriving on an object with this role and name, which a reader speaks with
    // the states it holds for it then.
    focusedOn: (role, name) =>
      waitForEvent(
        `the focus on the ${role} ${JSON.stringify(name)}`,
        (event) =>
          event.type === "object:state-changed:focused" &&
          event.detail1 === 1 &&
          event.source?.role === role &&
          event.source?.name === name,
        "object:state-changed:focused",
      ),
    waitForEvent,
    // After `action` has changed an element's words, the object the reader read before says
    // the new ones, or has left the tree while one that says them took its place.
    async followsChange({ role, before, after, action }) {
      const handle = await reader.read(role, before);
      await action();
      let last;
      await waitFor(
        `the ${role} read as ${JSON.stringify(before)} to say ${JSON.stringify(after)} or to go`,
        async () => {
          last = await reader.held(handle);
          return last.gone || last.name === after;
        },
        { timeout: 8000, interval: 100 },
      ).catch((error) => {
        error.message += `\nthe reader still holds ${JSON.stringify(last)}`;
        throw error;
      });
      only(await reader.tree(), role, after);
    },
  };
  return reader;
}
