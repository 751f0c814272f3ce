// node run.mjs --build-dir DIR [FILE.test.mjs ...]
// Runs the end-to-end tests (every *.test.mjs here unless files are named) with node's test
// runner against DIR/keyvane. Each test file starts its own Xvfb and WebKitWebDriver.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
let buildDir = process.env.KEYVANE_BUILD_DIR;
const files = [];
for (let i = 0; i < argv.length; ++i) {
  if (argv[i] === "--build-dir") buildDir = argv[++i];
  else files.push(path.resolve(argv[i]));
}
const fail = (message) => {
  console.error(`e2e: ${message}`);
  process.exit(2);
};
if (!buildDir) fail("usage: node run.mjs --build-dir DIR [FILE.test.mjs ...]");
buildDir = path.resolve(buildDir);
if (!fs.existsSync(path.join(buildDir, "keyvane"))) fail(`${buildDir}/keyvane is not built`);
if (!fs.existsSync(path.join(here, "node_modules", "selenium-webdriver"))) {
  fail("tests/e2e/node_modules is missing: run `npm ci` in tests/e2e (scripts/setup does it)");
}
if (files.length === 0) {
  for (const name of fs.readdirSync(here).sort()) {
    if (name.endsWith(".test.mjs")) files.push(path.join(here, name));
  }
}

// A test still running after five minutes has hung; it fails rather than holding the run. The
// limit holds for a whole file too, so a file that may wait for something outside the run
// first is given more (KEYVANE_E2E_TEST_TIMEOUT_MS, tests/e2e/CMakeLists.txt).
const timeout = Number(process.env.KEYVANE_E2E_TEST_TIMEOUT_MS) || 300000;
const args = ["--test", "--test-reporter=spec", `--test-timeout=${timeout}`, ...files];
const child = spawn(process.execPath, args, {
  cwd: here,
  env: { ...process.env, KEYVANE_BUILD_DIR: buildDir },
  stdio: "inherit",
});
child.on("exit", (code, signal) => process.exit(signal ? 1 : code));
