// The Debian package on this machine: made by CPack from this build, installed with apt-get,
// started the way the desktop starts it (its entry's Exec line, from the installed path), then
// purged, leaving nothing of it in the system folders. Runs as root (run_installed_test.sh).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { startSession } from "../e2e/harness.mjs";

const run = promisify(execFile);
const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (the test runs from CTest)`);
  return value;
};
const APP_ID = env("KEYVANE_APP_ID");
const NAME = env("KEYVANE_PRODUCT_NAME");
const VERSION = env("KEYVANE_VERSION");
const LOGIN_SERVER_URL = env("KEYVANE_LOGIN_SERVER_URL");
const SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
const SYSTEM_FOLDERS = ["/usr", "/etc", "/opt", "/var/lib/dpkg/info"];

const apt = (...args) =>
  run("apt-get", ["-y", "-q", "-o", "DPkg::Lock::Timeout=600", ...args], {
    env: { ...process.env, DEBIAN_FRONTEND: "noninteractive" },
    maxBuffer: 16 * 1024 * 1024,
  });

// "ii" when installed; "absent" when dpkg has no trace of it (never seen, or purged).
async function packageState() {
  try {
    const { stdout } = await run("dpkg-query", ["-W", "-f=${db:Status-Abbrev}", NAME]);
    const state = stdout.trim();
    return state === "un" ? "absent" : state;
  } catch {
    return "absent";
  }
}

// Everything in the system folders whose name carries the program's names.
async function tracesOnDisk() {
  const found = [];
  for (const root of SYSTEM_FOLDERS.filter((dir) => fs.existsSync(dir))) {
    const { stdout } = await run(
      "find",
      [root, "-xdev", "(", "-iname", `*${NAME}*`, "-o", "-iname", `*${APP_ID}*`, ")", "-print"],
      { maxBuffer: 16 * 1024 * 1024 },
    ).catch((error) => ({ stdout: error.stdout ?? "" })); // unreadable corners are not ours
    found.push(...stdout.split("\n").filter(Boolean));
  }
  return found.sort();
}

// The Exec line as a desktop launcher reads it: the program and its arguments, field codes out.
function execLine(entryText) {
  const line = entryText.split("\n").find((l) => l.startsWith("Exec="));
  assert.ok(line, "the desktop entry has no Exec line");
  const words = line.slice("Exec=".length).trim().split(/\s+/);
  return { program: words[0], args: words.slice(1).filter((w) => !/^%[a-zA-Z]$/.test(w)) };
}

function onPath(program) {
  if (program.includes("/")) return program;
  for (const dir of SYSTEM_PATH.split(":")) {
    const candidate = path.join(dir, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

describe("the Debian package", () => {
  let work;
  let deb;
  let contents; // the paths the package carries, absolute
  let existedBefore; // of those, the ones the machine already had (shared folders)
  let tracesBefore;
  let installedByUs = false;

  before(async () => {
    assert.equal(
      await packageState(),
      "absent",
      `a ${NAME} package is already known to dpkg; this test would replace it ` +
        `(remove it with: apt-get purge ${NAME})`,
    );
    work = await fsp.mkdtemp(path.join(os.tmpdir(), "keyvane-deb-"));
    // apt hands local files to its unprivileged download user, which must be able to read them.
    await fsp.chmod(work, 0o755);
    await run("cpack", ["--config", env("KEYVANE_CPACK_CONFIG"), "-B", work], {
      maxBuffer: 16 * 1024 * 1024,
    });
    const debs = (await fsp.readdir(work)).filter((name) => name.endsWith(".deb"));
    assert.equal(debs.length, 1, `cpack made ${debs.join(", ") || "no package"}`);
    deb = path.join(work, debs[0]);
    await fsp.chmod(deb, 0o644);
    const { stdout } = await run("dpkg-deb", ["-c", deb], { maxBuffer: 16 * 1024 * 1024 });
    contents = stdout
      .split("\n")
      .filter(Boolean)
      .map((line) => line.split(/\s+/).at(-1).replace(/^\./, "").replace(/\/$/, ""))
      .filter(Boolean);
    existedBefore = new Set(contents.filter((p) => fs.existsSync(p)));
    tracesBefore = await tracesOnDisk();
  });

  after(async () => {
    if (installedByUs && (await packageState()) !== "absent") {
      await apt("purge", NAME).catch((error) => console.error(`could not purge ${NAME}: ${error}`));
    }
    if (work) await fsp.rm(work, { recursive: true, force: true });
  });

  test("names itself, its version, its computed dependencies and its control server", async () => {
    const field = async (name) => (await run("dpkg-deb", ["-f", deb, name])).stdout.trim();
    assert.equal(path.basename(deb), `${NAME}_${VERSION}_${(await run("dpkg", ["--print-architecture"])).stdout.trim()}.deb`);
    assert.equal(await field("Package"), NAME);
    assert.equal(await field("Version"), VERSION);
    // Versioned entries for the libraries the program links show that dpkg-shlibdeps made them.
    const depends = await field("Depends");
    for (const library of ["libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1"]) {
      assert.match(depends, new RegExp(`(^|, )${library.replace(/[.+]/g, "\\$&")} \\(>= [^)]+\\)`), depends);
    }
    assert.ok(
      (await field("Description")).includes(`built for the control server ${LOGIN_SERVER_URL}`),
      await field("Description"),
    );
    // Debian's tools want an address to write to, and no Homepage that leads nowhere.
    assert.match(await field("Maintainer"), /^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$/);
    assert.doesNotMatch(await field("Homepage"), /example\.(com|org|net)/);
    for (const file of [
      `/usr/share/doc/${NAME}/copyright`,
      `/usr/bin/${NAME}`,
      `/usr/share/applications/${APP_ID}.desktop`,
      `/usr/share/metainfo/${APP_ID}.metainfo.xml`,
      `/usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      ...[16, 32, 48, 128, 256].map((s) => `/usr/share/icons/hicolor/${s}x${s}/apps/${APP_ID}.png`),
    ]) {
      assert.ok(contents.includes(file), `the package lacks ${file}`);
    }
  });

  test("installs with apt-get and starts from its desktop entry: window, page, grouping", async () => {
    installedByUs = true;
    await apt("install", "--no-install-recommends", deb);
    assert.equal(await packageState(), "ii");

    const entryFile = `/usr/share/applications/${APP_ID}.desktop`;
    const entry = await fsp.readFile(entryFile, "utf8");
    const { program, args } = execLine(entry);
    const binary = onPath(program);
    assert.equal(binary, `/usr/bin/${NAME}`, `Exec=${program} does not start the installed program`);
    const icon = entry.match(/^Icon=(.*)$/m)?.[1];
    assert.ok(
      fs.existsSync(`/usr/share/icons/hicolor/scalable/apps/${icon}.svg`),
      `Icon=${icon} is not in the icon theme`,
    );

    const session = await startSession({ program: binary, args });
    try {
      const win = await session.xWindow();
      assert.ok(win, "no X window belongs to the installed program");
      assert.equal(win.title, NAME);
      assert.equal(await session.script("return document.title"), NAME);
      assert.ok(await session.script("return document.getElementById('root').childElementCount > 0"));
      assert.deepEqual(await session.invoke("load_store"), { ok: { groups: [] } });
      // Desktops match a window to its entry by class: both halves are the entry's base name.
      const wmClass = await session.xProperty(win.id, "WM_CLASS");
      const base = path.basename(entryFile, ".desktop");
      assert.match(wmClass, new RegExp(`= "${base.replaceAll(".", "\\.")}", "${base.replaceAll(".", "\\.")}"$`, "m"));
      assert.equal(entry.match(/^StartupWMClass=(.*)$/m)?.[1], base);
    } finally {
      await session.close();
    }
  });

  test("purges without leaving anything of it in the system folders", async () => {
    await apt("purge", NAME);
    assert.equal(await packageState(), "absent");
    const left = contents.filter((p) => !existedBefore.has(p) && fs.existsSync(p));
    assert.deepEqual(left, []);
    assert.deepEqual(await tracesOnDisk(), tracesBefore);
  });
});
