// Helpers for the page's end-to-end tests: real clicks, keys and right-clicks through
// WebKitWebDriver, and reads of what the page shows.
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";

import { By, Key, until } from "selenium-webdriver";

import { WINDOWED_TREE } from "./fixtures.mjs";
import { E2E_DIR, buildDir, waitFor } from "./harness.mjs";

export { By, Key };

// The URL the build gave both the page and the native side.
export function loginServerUrl() {
  const cache = fs.readFileSync(path.join(buildDir(), "CMakeCache.txt"), "utf8");
  return cache.match(/^KEYVANE_LOGIN_SERVER_URL:STRING=(.*)$/m)[1];
}

// A build for the placeholder control server says, in the "This machine" pane, that no join can
// work.
export function buildWarning() {
  const lists = fs.readFileSync(path.join(E2E_DIR, "..", "..", "CMakeLists.txt"), "utf8");
  const placeholder = lists.match(/^set\(KEYVANE_PLACEHOLDER_LOGIN_SERVER_URL "([^"]+)"\)/m)[1];
  const url = loginServerUrl();
  return url === placeholder
    ? `This build joins through the placeholder server ${url}: no join can work. ` +
        "Build it with your server's URL (README)."
    : null;
}
// "Keyvane 0.1.0", as the "This machine" pane names the program.
export function programVersion() {
  const lists = fs.readFileSync(path.join(E2E_DIR, "..", "..", "CMakeLists.txt"), "utf8");
  return `Keyvane ${lists.match(/^project\(keyvane VERSION ([0-9.]+)/m)[1]}`;
}

export const find = (session, css) => session.driver.findElement(By.css(css));
export const findAll = (session, css) => session.driver.findElements(By.css(css));

export async function waitForTree(session) {
  await session.driver.wait(until.elementLocated(By.css(".tree-sidebar")), 15000);
  // A twin run on a windowed tree (fixtures.mjs onTestTree) that drew it whole would test
  // nothing new: it fails here instead.
  if (WINDOWED_TREE) {
    const windowed = await session.script("return !!document.querySelector('.tree-view.tree-view-windowed')");
    if (!windowed) throw new Error("the tree is drawn whole, though this run is meant for a windowed tree");
  }
}

export const textOf = (session, css) =>
  session.script("const e = document.querySelector(arguments[0]); return e && e.textContent;", css);

export const textsOf = (session, css) =>
  session.script(
    "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);",
    css,
  );

export const waitForText = (session, css, expected, timeout = 15000) =>
  waitFor(
    `${css} to read ${expected}`,
    async () => {
      const text = await textOf(session, css);
      return (expected instanceof RegExp ? expected.test(text ?? "") : text === expected) && text;
    },
    { timeout },
  );

// An element found by its text among those matching css.
export async function byText(session, css, text) {
  return waitFor(`${css} reading ${text}`, async () => {
    for (const element of await findAll(session, css)) {
      if ((await element.getText()) === text) return element;
    }
    return null;
  });
}

export const groupRow = (session, name) => byText(session, ".tree-sidebar summary", name);
export const keyLink = (session, name) => byText(session, ".tree-sidebar a", name);

// Scrolls the tree a view at a time from its top until `name`'s group row is drawn (a windowed
// tree draws only the groups in view) and returns the row.
export async function scrollToGroup(session, name) {
  const found = await session.evaluate(
    `const tree = document.querySelector(".tree-view");
    const drawn = () => [...tree.querySelectorAll("summary")].some((s) => s.textContent === args[0]);
    for (let top = 0; top <= tree.scrollHeight; top += tree.clientHeight / 2) {
      tree.scrollTop = top;
      for (let i = 0; i < 3; ++i) await new Promise(requestAnimationFrame);
      if (drawn()) return true;
    }
    return false;`,
    name,
  );
  if (!found) throw new Error(`no group row "${name}" anywhere in the tree`);
  return groupRow(session, name);
}
export const button = (session, label) => byText(session, "button", label);
export const menuItem = (session, label) => byText(session, ".context-menu a", label);

export const rightClick = (session, element) =>
  session.driver.actions().contextClick(element).perform();

export const typeKeys = (session, ...keys) => session.driver.actions().sendKeys(...keys).perform();

// Types text into the focused element. Capitals go with a real Shift press: after a right-click,
// WebKitWebDriver types a bare "A" as "a".
export async function typeText(session, text) {
  let actions = session.driver.actions();
  for (const char of text) {
    actions = /[A-Z]/.test(char)
      ? actions.keyDown(Key.SHIFT).sendKeys(char.toLowerCase()).keyUp(Key.SHIFT)
      : actions.sendKeys(char);
  }
  await actions.perform();
}

export const pressShortcut = (session, letter) =>
  session.driver
    .actions()
    .keyDown(Key.CONTROL)
    .keyDown(Key.SHIFT)
    .sendKeys(letter)
    .keyUp(Key.SHIFT)
    .keyUp(Key.CONTROL)
    .perform();

// The tree's rename field, once it has the focus (which it takes in a task of its own after it
// is drawn), with its text selected.
export async function renameField(session) {
  await waitFor("the rename field to have the focus", () =>
    session.script("return document.activeElement?.matches('.tree-rename-input') ?? false"),
  );
  await session.script("document.activeElement.select()");
  return find(session, ".tree-rename-input");
}

// Types into the focused rename field of the tree and commits with Enter.
export async function renameInTree(session, name) {
  await renameField(session);
  await typeText(session, name);
  await typeKeys(session, Key.ENTER);
}

export async function fillField(session, placeholder, text) {
  const field = await find(session, `input[placeholder="${placeholder}"]`);
  await field.click();
  await session.script("document.activeElement.select()");
  await typeKeys(session, Key.BACK_SPACE);
  await typeText(session, text);
  return field;
}

// Computed style values of the first element matching css.
export const styleOf = (session, css, properties, pseudo = null) =>
  session.script(
    "const [css, properties, pseudo] = arguments;" +
      "const element = document.querySelector(css);" +
      "if (!element) return null;" +
      "const style = getComputedStyle(element, pseudo);" +
      "return Object.fromEntries(properties.map((p) => [p, style.getPropertyValue(p)]));",
    css,
    properties,
    pseudo,
  );

export const boxOf = (session, css) =>
  session.script(
    "const e = document.querySelector(arguments[0]); if (!e) return null;" +
      "const r = e.getBoundingClientRect();" +
      "return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width," +
      " height: r.height, scrollWidth: e.scrollWidth, clientWidth: e.clientWidth," +
      " scrollHeight: e.scrollHeight, clientHeight: e.clientHeight, scrollTop: e.scrollTop };",
    css,
  );

// The page's timers that end a state on their own: a copy button's "Copied", the corner notice.
export const COPIED_MS = 1500;
export const NOTICE_MS = 6000;

// Holds back every timer of `ms` milliseconds the page sets from now on, so that a state it
// would end stays while a loaded machine's slow steps read it. The returned release runs the
// timers held and not cleared meanwhile, as though their time had just run out (what they end
// may go from then on), and puts the page's own timers back; it fails when none was set at all,
// which would mean the page's delay is no longer `ms` and nothing was held.
export async function holdTimers(session, ms) {
  await session.script(
    `const ms = arguments[0];
    const plain = { set: window.setTimeout, clear: window.clearTimeout };
    // The window's own functions work only when called on it. Every other timer, WebDriver's
    // own around each script too, passes through as it was.
    const set = (...args) => plain.set.call(window, ...args);
    const clear = (id) => plain.clear.call(window, id);
    const held = new Map();
    let count = 0;
    window.__keyvaneHeldTimers = { plain, held, count: () => count };
    window.setTimeout = (run, delay, ...rest) => {
      if (delay !== ms) return set(run, delay, ...rest);
      ++count;
      // A real timer's number, which the page may clear as its own; it never runs.
      const id = set(() => {}, 2147483647);
      held.set(id, () => run(...rest));
      return id;
    };
    window.clearTimeout = (id) => {
      held.delete(id);
      clear(id);
    };`,
    ms,
  );
  return async () => {
    const count = await session.script(`
      const { plain, held, count } = window.__keyvaneHeldTimers;
      delete window.__keyvaneHeldTimers;
      window.setTimeout = plain.set;
      window.clearTimeout = plain.clear;
      for (const [id, run] of held) {
        plain.clear.call(window, id);
        run();
      }
      return count();`);
    if (count === 0) throw new Error(`the page set no timer of ${ms} ms while it was held`);
  };
}

export async function readStore(session) {
  return fsp.readFile(session.storeFile(), "utf8");
}

// The file as the store writes it: an indenting JSON writer with two spaces, no final newline.
export const storeText = (store) => JSON.stringify(store, null, 2);

export async function writeStore(home, text) {
  const file = path.join(home.dataHome, "com.brontel.keyvane", "store.json");
  await fsp.mkdir(path.dirname(file), { recursive: true });
  await fsp.writeFile(file, text);
  return file;
}

export const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export const ended = (pid) => {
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

// The tool run the program started with `command` (up, status), by its command line.
export function toolRun(programPid, command) {
  for (const pid of childrenOf(programPid)) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      if (args[1] === command) return Number(pid);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}
