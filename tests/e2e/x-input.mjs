// The program's window acted on through the X server itself, as the user and the window
// manager do (x-input.py): the title bar's close button, real clicks, drags and keys.
//
//   await xInput(session, "close");                 // WM_DELETE_WINDOW, as the window manager sends it
//   await xInput(session, "click", x, y, 3);        // a right click at x, y of the window
import { execFile } from "node:child_process";
import path from "node:path";
import { promisify } from "node:util";

import { PYTHON } from "./atspi.mjs";
import { E2E_DIR, startDisplay } from "./harness.mjs";

const run = promisify(execFile);
const HELPER = path.join(E2E_DIR, "x-input.py");

export async function xInput(session, command, ...args) {
  const { name } = await startDisplay();
  await run(PYTHON, [HELPER, command, String(session.programPid), ...args.map(String)], {
    env: { DISPLAY: name, PATH: "/usr/bin:/bin" },
    timeout: 15000,
  });
}

// The CLIPBOARD selection's text as another program reads it, or null when nobody holds it.
export async function clipboardText(session) {
  const { name } = await startDisplay();
  const { stdout } = await run(PYTHON, [HELPER, "clipboard", String(session.programPid)], {
    env: { DISPLAY: name, PATH: "/usr/bin:/bin" },
    timeout: 15000,
  });
  return JSON.parse(stdout);
}

// The middle of an element, in the window's own coordinates: the view fills the window.
export async function middleOf(element) {
  const { x, y, width, height } = await element.getRect();
  return [Math.round(x + width / 2), Math.round(y + height / 2)];
}
