// Debian's Orca, the screen reader itself, on a test file's private accessibility bus, and
// what it speaks, read from its debug log (the lines "SPEECH OUTPUT: '…'").
//
//   const orca = await startOrca(bus, home);   // after the program's window is up
//   orca.mark();                               // forget what was said so far
//   await orca.says("Connect push button");    // waits until a line since the mark has it
//   await orca.close();                        // by its process id
//
// Orca gets a settings folder of its own in the home (-u), so nothing of a user's Orca is
// read or changed, and its speech goes to speech-dispatcher's dummy output in the home's
// runtime folder: the log, not a sound card, is what the test hears.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import path from "node:path";

import { sleep, waitFor } from "./harness.mjs";

export const ORCA = "/usr/bin/orca";

// Orca's own words for another Orca of the same user (CLI_OTHER_ORCAS_ERROR, orca/messages.py:238): it
// looks for one machine-wide, with pgrep, so a test started while another run's Orca speaks waits
// for that one to end.
const OTHER_ORCA = "Another screen reader process is already running";
// Long enough for other runs' Orca tests to run to their end; CTest gives these tests the time
// (tests/e2e/CMakeLists.txt).
const OTHER_ORCA_WAIT_MS = 15 * 60 * 1000;

// The user's Orcas, found as /usr/bin/orca finds them (otherOrcas: `pgrep -u UID -x orca`).
function runningOrcas() {
  const found = spawnSync("pgrep", ["-u", String(process.getuid()), "-x", "orca"], { encoding: "utf8" });
  return found.stdout.split(/\s+/).filter(Boolean).map(Number);
}
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === "EPERM";
  }
};

export async function startOrca(bus, home, { timeout = OTHER_ORCA_WAIT_MS } = {}) {
  if (!fs.existsSync(ORCA)) throw new Error(`${ORCA} is missing: run scripts/setup (Debian's orca)`);
  const prefs = path.join(home.root, "orca-prefs");
  const speechConfig = path.join(home.root, "orca-config", "speech-dispatcher");
  await fsp.mkdir(prefs, { recursive: true });
  await fsp.mkdir(speechConfig, { recursive: true });
  // speech-dispatcher, started by Orca's speechd client on the private bus's runtime folder,
  // speaks through its dummy module only.
  await fsp.writeFile(
    path.join(speechConfig, "speechd.conf"),
    ['AddModule "dummy" "sd_dummy" ""', 'DefaultModule "dummy"', 'AudioOutputMethod "libao"', ""].join("\n"),
  );
  const logFile = path.join(home.root, `orca-${Date.now()}.log`);
  const env = { ...bus.busEnv, XDG_CONFIG_HOME: path.join(home.root, "orca-config") };
  const deadline = Date.now() + timeout;
  let child;
  let output = "";
  for (;;) {
    output = "";
    // Orca writes its debug file through a buffer it flushes only when full, unless the file
    // is a terminal: script(1) gives it one and copies what it writes to the log as it comes.
    child = spawn("script", ["-q", "-f", "-e", "-c", `exec ${ORCA} -u '${prefs}' --debug-file /dev/tty`, logFile], {
      env: { ...env, SHELL: "/bin/sh" },
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    });
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const ready = await waitFor(
      "Orca to start",
      () => {
        if (child.exitCode !== null) return "ended";
        return fs.existsSync(logFile) && fs.readFileSync(logFile, "utf8").includes("ORCA: Starting ATSPI registry.") && "ready";
      },
      { timeout: 60000, interval: 200 },
    ).catch(() => "slow");
    if (ready === "ready") break;
    if (ready === "ended" && output.includes(OTHER_ORCA) && Date.now() < deadline) {
      // Not a fixed wait: the Orcas seen now are waited for until they end, then Orca is
      // started again, a moment apart from any other run that waited for the same ones.
      const others = runningOrcas();
      console.log(`orca.mjs: another Orca of this user runs (${others.join(" ") || "gone since"}); waiting for it to end`);
      await waitFor("the other Orca to end", () => !others.some(alive), {
        timeout: Math.max(deadline - Date.now(), 0),
        interval: 1000,
      }).catch(() => {});
      await sleep(500 + Math.random() * 2000);
      continue;
    }
    try {
      process.kill(child.pid, "SIGKILL");
    } catch {}
    throw new Error(`Orca did not start (${ready}): ${output}`);
  }
  let from = 0;
  // What Orca said, one utterance a debug record: a record begins with its time ("15:20:42.123456
  // - "), and a spoken one reads "SPEECH OUTPUT: 'words'" and then the voice ({…}) or nothing
  // (speech.py: _speak, speakKeyEvent, speakCharacter); the words may span lines, and each line
  // ends with the terminal's carriage return.
  const spoken = () => {
    const text = fs.readFileSync(logFile, "utf8").replace(/\r/g, "");
    const lines = [];
    const record = /^\d\d:\d\d:\d\d\.\d+ - SPEECH OUTPUT: '/gm;
    for (let match; (match = record.exec(text)); ) {
      const next = text.slice(record.lastIndex).search(/\n\d\d:\d\d:\d\d\.\d+ - /);
      const body = next < 0 ? text.slice(record.lastIndex) : text.slice(record.lastIndex, record.lastIndex + next);
      // The voice follows the closing quote on the record's last line; debug.py indents the
      // lines after the first.
      const words = body.replace(/' ?(\[?\{[^\n]*\}\]?)?\s*$/, "").replace(/\n {18}/g, "\n");
      lines.push({ at: match.index, text: words });
    }
    return lines;
  };
  const orca = {
    pid: child.pid,
    logFile,
    // What Orca has said since the last mark, one utterance a line.
    said: () => spoken().filter((line) => line.at >= from).map((line) => line.text),
    mark() {
      from = fs.readFileSync(logFile, "utf8").replace(/\r/g, "").length;
    },
    async close() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((resolve) => child.once("exit", resolve));
      process.kill(child.pid, "SIGTERM");
      const timer = setTimeout(() => {
        try {
          process.kill(child.pid, "SIGKILL");
        } catch {}
      }, 5000);
      await gone;
      clearTimeout(timer);
    },
  };
  return orca;
}
