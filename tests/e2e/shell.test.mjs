// The window shell through the real program: window, bridge, assets, navigation policy, link
// opener, child environment and the web view's remembered data.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import fsp from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { after, beforeEach, describe, test } from "node:test";

import { Key } from "selenium-webdriver";

import {
  makeHome,
  pageBuildDir,
  programPath,
  sha256,
  sessionsClosedAfterAll,
  sharedSession,
  sleep,
  waitFor,
} from "./harness.mjs";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml; charset=utf-8",
};

// A desktop whose default handler for every scheme records what it was given.
async function recordingOpener(home) {
  const log = path.join(home.root, "opened.log");
  const recorder = path.join(home.binDir, "record-open");
  await fsp.writeFile(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const schemes = ["http", "https", "mailto", "tel", "ftp", "smb", "file", "keyvane", "javascript"];
  const types = [...schemes.map((s) => `x-scheme-handler/${s}`), "text/plain", "text/html"];
  await fsp.mkdir(path.join(home.dataHome, "applications"), { recursive: true });
  await fsp.writeFile(
    path.join(home.dataHome, "applications", "keyvane-e2e-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${recorder} %u\n` +
      `MimeType=${types.join(";")};\nNoDisplay=true\n`,
  );
  await fsp.writeFile(
    path.join(home.configHome, "mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=keyvane-e2e-opener.desktop`).join("\n")}\n`,
  );
  return async () =>
    (await fsp.readFile(log, "utf8").catch(() => "")).split("\n").filter(Boolean);
}

describe("the window", () => {
  const start = sessionsClosedAfterAll();
  let session;
  let opened;

  const homes = [];
  const shared = sharedSession(async () => {
    const home = await makeHome();
    homes.push(home);
    opened = await recordingOpener(home);
    // Arguments are ignored and GDK_BACKEND is the program's own choice, whatever it was given.
    return start({
      args: ["--help", "--display=:99", "store.json"],
      env: { GDK_BACKEND: "broadway" },
      home,
    });
  });
  beforeEach(async () => {
    session = await shared();
  });
  after(async () => {
    for (const home of homes) await fsp.rm(home.root, { recursive: true, force: true });
  });

  test("opens titled keyvane, 800 × 600, resizable, with the blue key icon", async () => {
    const win = await session.xWindow();
    assert.ok(win, "no X window belongs to the program");
    assert.equal(win.title, "keyvane");
    assert.deepEqual([win.width, win.height], [800, 600]);
    await session.screenshot("window");

    const rect = await session.driver.manage().window().getRect();
    assert.deepEqual([rect.width, rect.height], [800, 600]);
    await session.driver.manage().window().setRect({ width: 900, height: 700 });
    await waitFor("the resize", async () => (await session.xWindow()).width === 900);
    await session.driver.manage().window().setRect({ width: 800, height: 600 });

    const icon = (await session.xProperty(win.id, "_NET_WM_ICON", { numeric: true }))
      .replace(/^[^=]*=/, "")
      .split(",")
      .map((n) => Number(n.trim()));
    assert.deepEqual(icon.slice(0, 2), [32, 32]);
    const pixels = icon.slice(2, 2 + 32 * 32);
    assert.equal(pixels.length, 32 * 32);
    const argb = (p) => ({ a: p >>> 24, r: (p >>> 16) & 255, g: (p >>> 8) & 255, b: p & 255 });
    assert.equal(argb(pixels[0]).a, 0, "the corner is not transparent");
    const blue = pixels.map(argb).filter((p) => p.a === 255 && p.b > p.r + 60 && p.b > p.g + 30);
    assert.ok(blue.length > 100, `only ${blue.length} opaque blue pixels`);
  });

  test("a command travels from the page to the native side and back", async () => {
    assert.deepEqual(await session.invoke("load_store"), { ok: { groups: [] } });
    const store = {
      groups: [
        {
          id: "g1",
          name: "Office \"north\"",
          keys: [{ id: "k1", name: "laptop", authKey: "hskey-auth-ünï-\u2028" }],
        },
      ],
    };
    assert.deepEqual(await session.invoke("save_store", { store }), { ok: null });
    assert.deepEqual(JSON.parse(await fsp.readFile(session.storeFile(), "utf8")), store);
    assert.deepEqual(await session.invoke("load_store", { ignored: true }), { ok: store });

    // The asynchronous path: a worker of the pool runs the tool and the main loop replies.
    const [one, two] = await session.evaluate(
      "return Promise.all([window.__keyvaneInvoke('tailscale_status', {}), " +
        "window.__keyvaneInvoke('tailscale_status')]);",
    );
    for (const status of [one, two]) assert.equal(typeof status.state, "string");

    const refused = await session.invoke("save_store", {});
    assert.equal(
      refused.error,
      "invalid args `store` for command `save_store`: command save_store missing required key store",
    );
  });

  test("an unknown command is refused with its name", async () => {
    for (const name of ["no_such_command", "Load_store", " load_store", "load_store ", ""]) {
      assert.deepEqual(await session.invoke(name), { error: `Command ${name} not found` }, name);
    }
  });

  test("a call without this launch's secret is refused and nothing runs", async () => {
    const before = await fsp.readFile(session.storeFile());
    const callsBefore = (await session.tailscaleCalls()).length;
    const outcomes = await session.evaluate(`
      const handler = window.webkit.messageHandlers.keyvane;
      const store = { groups: [] };
      const attempts = [
        { name: "save_store", args: { store } },
        { secret: "0".repeat(64), name: "save_store", args: { store } },
        { secret: "", name: "connect_key", args: { authKey: "hskey-auth-x" } },
        { secret: null, name: "disconnect", args: {} },
        { secret: "", name: "cancel_join", args: {} },
        "save_store",
        null,
      ];
      const outcomes = [];
      for (const attempt of attempts) {
        try {
          outcomes.push({ resolved: await handler.postMessage(attempt) });
        } catch (error) {
          outcomes.push({ rejected: error instanceof Error ? error.message : String(error) });
        }
      }
      return outcomes;`);
    for (const outcome of outcomes) {
      assert.deepEqual(outcome, {
        rejected: "call refused: it does not come from the program's own page",
      });
    }
    await sleep(300);
    assert.deepEqual(await fsp.readFile(session.storeFile()), before, "the store was touched");
    assert.equal((await session.tailscaleCalls()).length, callsBefore, "the tool was run");

    // The page cannot swap the bridge for one of its own.
    const replaced = await session.script(`
      try { window.__keyvaneInvoke = () => "mine"; } catch {}
      try { delete window.__keyvaneInvoke; } catch {}
      const d = Object.getOwnPropertyDescriptor(window, "__keyvaneInvoke");
      return [d.writable, d.configurable, window.__keyvaneInvoke.length];`);
    assert.deepEqual(replaced, [false, false, 2]);

    // Nor hand a call in flight an answer of its own through the deliverer of large replies:
    // it stays the bridge's, and takes an envelope only with the launch secret, which the page
    // never sees.
    const forged = await session.evaluate(`
      try { window.__keyvaneDeliver = () => true; } catch {}
      try { delete window.__keyvaneDeliver; } catch {}
      const d = Object.getOwnPropertyDescriptor(window, "__keyvaneDeliver");
      const call = window.__keyvaneInvoke("tailscale_status");
      const taken = [];
      for (let id = 0; id < 10; ++id) {
        taken.push(window.__keyvaneDeliver("", String(id), '{"ok":true,"value":"forged"}'));
      }
      return [d.writable, d.configurable, taken.some(Boolean), typeof (await call).state];`);
    assert.deepEqual(forged, [false, false, false, "string"]);
  });

  test("the page's files are served from the program, unknown paths get the start document", async () => {
    const dist = pageBuildDir();
    const files = [];
    for (const entry of await fsp.readdir(dist, { recursive: true, withFileTypes: true })) {
      if (entry.isFile()) files.push(path.join(entry.parentPath ?? entry.path, entry.name));
    }
    const index = await fsp.readFile(path.join(dist, "index.html"));
    const expected = files.map((file) => ({
      path: "/" + path.relative(dist, file).split(path.sep).join("/"),
      type: CONTENT_TYPES[path.extname(file)],
      sha: sha256(fs.readFileSync(file)),
    }));
    assert.ok(expected.some((e) => e.path.endsWith(".js")) && expected.some((e) => e.path.endsWith(".css")));
    for (const fallback of ["/", "/no/such/file.js", "/assets/", "/INDEX.HTML", "/index.html?x=1"]) {
      expected.push({ path: fallback, type: CONTENT_TYPES[".html"], sha: sha256(index) });
    }
    const served = await session.evaluate(
      `const [paths] = args;
       const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");
       return Promise.all(paths.map(async (p) => {
         const response = await fetch(p);
         const digest = await crypto.subtle.digest("SHA-256", await response.arrayBuffer());
         return { path: p, status: response.status, type: response.headers.get("content-type"), sha: hex(digest) };
       }));`,
      expected.map((e) => e.path),
    );
    assert.deepEqual(
      served,
      expected.map((e) => ({ path: e.path, status: 200, type: e.type, sha: e.sha })),
    );
    assert.deepEqual(
      await session.script("return [location.href, window.isSecureContext]"),
      ["keyvane://localhost/index.html", true],
    );
  });

  test("no frame, top or nested, loads anything but the program's own pages", async () => {
    // Any load that got past the policy would at least connect here.
    let connections = 0;
    const server = net.createServer((socket) => {
      connections += 1;
      socket.destroy();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const port = server.address().port;
    try {
      const sources = [
        `https://127.0.0.1:${port}/frame`,
        `http://127.0.0.1:${port}/frame`,
        "file:///etc/hostname",
        "data:text/html,<p id=foreign>foreign</p>",
        "keyvane://elsewhere/",
        null, // srcdoc
      ];
      await session.evaluate(
        `for (const src of args[0]) {
           const frame = document.createElement("iframe");
           if (src === null) frame.srcdoc = "<p id=foreign>foreign</p>";
           else frame.src = src;
           frame.className = "e2e-frame";
           document.body.append(frame);
         }
         await new Promise((r) => setTimeout(r, 1500));`,
        sources,
      );
      // Looked at from inside each frame. A frame the engine blocked on its own (plain http
      // from a secure page, local files) has no document to enter at all.
      const frames = [];
      for (const element of await session.driver.findElements({ className: "e2e-frame" })) {
        try {
          await session.driver.switchTo().frame(element);
          frames.push(
            await session.script(
              "return { href: location.href, foreign: !!document.getElementById('foreign'), " +
                "bridge: typeof window.__keyvaneInvoke }",
            ),
          );
        } catch (error) {
          if (error.name !== "NoSuchFrameError") throw error;
          frames.push("no document");
        } finally {
          await session.driver.switchTo().defaultContent();
        }
      }
      await session.script("document.querySelectorAll('.e2e-frame').forEach((f) => f.remove())");
      assert.equal(frames.length, sources.length);
      frames.forEach((frame, i) => {
        if (frame === "no document") return;
        assert.deepEqual(frame, { href: "about:blank", foreign: false, bridge: "undefined" },
                         String(sources[i]));
      });
      assert.deepEqual(frames.slice(3), Array(3).fill({ href: "about:blank", foreign: false, bridge: "undefined" }));

      await session.script(`location.href = "https://127.0.0.1:${port}/top"`);
      await session.script(
        `document.body.insertAdjacentHTML("afterbegin", '<a id=away href="https://127.0.0.1:${port}/link">away</a>')`,
      );
      await session.driver.findElement({ id: "away" }).click();
      await sleep(1000);
      await session.script("document.getElementById('away').remove()");
      assert.equal(await session.script("return location.href"), "keyvane://localhost/index.html");
      assert.equal(connections, 0);
    } finally {
      server.close();
    }
  });

  test("web, mail and phone links opened anew or with Ctrl/Shift go to the desktop, nothing else", async () => {
    // Each link becomes an element the test clicks, so a user gesture starts every open().
    const links = [
      { id: "o1", href: "ftp://example.com/file", open: true },
      { id: "o2", href: "file:///etc/hostname", open: true },
      { id: "o3", href: "smb://host/share", open: true },
      { id: "o4", href: "keyvane://localhost/", open: true },
      { id: "l1", href: "ftp://example.com/ctrl", modifier: Key.CONTROL },
      { id: "l2", href: "https://example.com/plain-click" },
      { id: "a1", href: "https://example.com/opened", open: true, expect: true },
      { id: "a2", href: "mailto:someone@example.com", target: "_blank", expect: true },
      { id: "a3", href: "tel:+15550100", modifier: Key.CONTROL, expect: true },
      { id: "a4", href: "http://example.com/shift", modifier: Key.SHIFT, expect: true },
    ];
    await session.script(
      `for (const link of arguments[0]) {
         const a = document.createElement("a");
         a.id = link.id; a.textContent = link.id; a.style.display = "block";
         if (link.open) { a.href = "#"; a.onclick = (e) => { e.preventDefault(); window.open(link.href); }; }
         else { a.href = link.href; if (link.target) a.target = link.target; }
         document.body.prepend(a);
       }`,
      links.map(({ modifier, ...rest }) => rest),
    );
    for (const link of links) {
      const element = await session.driver.findElement({ id: link.id });
      if (link.modifier) {
        await session.driver.actions().keyDown(link.modifier).click(element).keyUp(link.modifier).perform();
      } else {
        await element.click();
      }
    }
    const wanted = links.filter((l) => l.expect).map((l) => l.href);
    await waitFor("the desktop to be handed the links", async () => (await opened()).length >= wanted.length);
    await sleep(500);
    assert.deepEqual((await opened()).sort(), wanted.sort());
    assert.equal(await session.script("return location.href"), "keyvane://localhost/index.html");
    assert.equal((await session.driver.getAllWindowHandles()).length, 1);
    await session.script("for (const l of arguments[0]) document.getElementById(l.id).remove()", links);
  });

  test("a child started by the program sees GDK_BACKEND=x11", async () => {
    assert.equal(typeof (await session.invoke("tailscale_status")).ok?.state, "string");
    const seen = await session.childEnvironment();
    assert.ok(seen.length > 0, "the fake tool never ran");
    assert.deepEqual([...new Set(seen)], ["GDK_BACKEND=x11"]);
  });

  test("the page's localStorage survives a restart, kept beside the store's folder", async () => {
    await session.script("localStorage.setItem('theme', 'dark')");
    await session.restart();
    assert.equal(await session.script("return localStorage.getItem('theme')"), "dark");
    const { dataHome } = session.home;
    assert.deepEqual(await fsp.readdir(path.join(dataHome, "com.brontel.keyvane")), ["store.json"]);
    const webview = path.join(dataHome, "com.brontel.keyvane.webview");
    assert.equal((await fsp.stat(webview)).mode & 0o777, 0o700);
  });

  test("closing the window ends the program", async () => {
    const pid = session.programPid;
    await session.driver.close();
    await waitFor("the program to end", () => !fs.existsSync(`/proc/${pid}`) ||
      fs.readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z "));
  });
});

describe("start-up", () => {
  test("without a display it writes one line to standard error and exits with 101", async () => {
    const child = spawn(programPath(), [], {
      env: { PATH: "/usr/bin:/bin", HOME: "/nonexistent" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (c) => (stdout += c));
    child.stderr.on("data", (c) => (stderr += c));
    const code = await new Promise((resolve) => child.on("exit", resolve));
    assert.equal(code, 101);
    assert.equal(stdout, "");
    assert.match(stderr, /^keyvane: [^\n]+\n$/);
  });
});
