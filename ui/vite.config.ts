import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { pageCss } from "./build/page-css.mjs";

const srcDir = path.join(path.dirname(fileURLToPath(import.meta.url)), "src");
// Which system's fonts the page names first: "linux" unless the build says otherwise (the
// Windows build passes "windows" and keeps the look's own font lists).
const platform = process.env.KEYVANE_PAGE_PLATFORM ?? "linux";

// The program's version and the placeholder control server, as the top CMakeLists.txt sets
// them: read from there, so that the page and the native side cannot disagree.
const cmakeLists = fs.readFileSync(path.join(srcDir, "..", "..", "CMakeLists.txt"), "utf8");
const cmakeSetting = (pattern: RegExp, what: string) => {
  const found = pattern.exec(cmakeLists)?.[1];
  if (!found) throw new Error(`CMakeLists.txt does not set ${what}`);
  return found;
};
const version = cmakeSetting(/^project\(keyvane VERSION ([0-9.]+)/m, "the project's version");
const placeholderUrl = cmakeSetting(
  /^set\(KEYVANE_PLACEHOLDER_LOGIN_SERVER_URL "([^"]+)"\)/m,
  "KEYVANE_PLACEHOLDER_LOGIN_SERVER_URL",
);

// The control-server URL has exactly one source: the CMake cache setting
// KEYVANE_LOGIN_SERVER_URL, which the build hands to this process. Failing here keeps a
// page built outside CMake from carrying a different URL than the native side. Page tests run
// on their own (npx vitest run FILE) get what a build without the setting gets.
const loginServerUrl =
  process.env.KEYVANE_LOGIN_SERVER_URL ?? (process.env.VITEST ? placeholderUrl : undefined);
if (!loginServerUrl || !/^https:\/\/[^\s/?#]+(\/[^\s?#]*)?\/$/.test(loginServerUrl)) {
  throw new Error(
    "KEYVANE_LOGIN_SERVER_URL must be set to an https URL with a trailing slash " +
      "(the build passes the CMake cache setting of the same name)",
  );
}

export default defineConfig({
  plugins: [pageCss({ srcDir, platform }), react()],
  base: "/",
  define: {
    __LOGIN_SERVER_URL__: JSON.stringify(loginServerUrl),
    __PLACEHOLDER_LOGIN_SERVER_URL__: JSON.stringify(placeholderUrl),
    __KEYVANE_VERSION__: JSON.stringify(version),
  },
  build: {
    outDir: process.env.KEYVANE_UI_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // The engine preloads modules itself.
    modulePreload: { polyfill: false },
    // One character past Latin-1 ("…", "🌙") and the engine keeps the whole script as 16-bit
    // text for as long as the page lives; escaped, the same strings cost half as much.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
