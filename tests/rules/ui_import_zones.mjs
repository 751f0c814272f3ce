// Holds the page's lint (ui/eslint.config.js) to a table of imports, each written into a file of
// a given folder: the ones the folders' one-way roads allow must pass, the others must fail.
// Run from anywhere: node tests/rules/ui_import_zones.mjs [UI_DIR]
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const uiDir = path.resolve(
  process.argv[2] ?? path.join(here, "..", "..", "ui"),
);
const require = createRequire(path.join(uiDir, "package.json"));
const { ESLint } = await import(pathToFileURL(require.resolve("eslint")).href);

// [the importing file, what it imports, whether the lint lets it]
const cases = [
  // Only commands.ts reaches the bridge.
  ["src/commands.ts", "./bridge", true],
  ["src/app/app-shell.tsx", "../bridge", false],
  ["src/features/catalogue/use-catalogue.ts", "../../bridge", false],
  ["src/test/render-app.tsx", "../bridge.ts", false],
  // src/ itself is the ground floor.
  ["src/commands.ts", "./file-records", true],
  ["src/commands.ts", "./features/catalogue", false],
  ["src/first-load.ts", "./components/announce", false],
  ["src/types.ts", "./app/app-shell", false],
  ["src/mount.tsx", "./app/app-shell", true],
  // hooks/ and components/ stand below the features and the shell.
  ["src/hooks/use-latest.ts", "../types", true],
  ["src/hooks/use-latest.ts", "../components/announce", false],
  ["src/components/context-menu.tsx", "../hooks/use-latest", true],
  ["src/components/notices.tsx", "../features/catalogue", false],
  ["src/components/notices.tsx", "../app/app-shell", false],
  // A feature reaches another only through its index.ts, and never the shell.
  ["src/features/tree/use-tree-menus.ts", "../catalogue", true],
  ["src/features/tree/use-tree-menus.ts", "../catalogue/index", true],
  ["src/features/tree/use-tree-menus.ts", "../catalogue/undo", false],
  [
    "src/features/tree/use-tree-menus.ts",
    "../../features/catalogue/undo",
    false,
  ],
  ["src/features/tree/tree-sidebar.tsx", "./tree-row", true],
  ["src/features/tree/tree-sidebar.tsx", "../../components/announce", true],
  ["src/features/machine/machine-detail.tsx", "../tailscale/status", false],
  ["src/features/catalogue/key-detail.test.tsx", "../../test/render-app", true],
  ["src/features/catalogue/use-catalogue.ts", "../../app/app-shell", false],
  // The shell takes each feature whole.
  ["src/app/app-shell.tsx", "../features/tree", true],
  ["src/app/app-shell.tsx", "../features/tree/tree-row", false],
];

const eslint = new ESLint({ cwd: uiDir });
let wrong = 0;
for (const [file, source, allowed] of cases) {
  const code = `import { x } from "${source}";\nexport const y = x;\n`;
  const [result] = await eslint.lintText(code, {
    filePath: path.join(uiDir, file),
  });
  const refused = result.messages.some(
    (m) => m.ruleId === "no-restricted-imports",
  );
  const other = result.messages.filter(
    (m) => m.ruleId !== "no-restricted-imports",
  );
  if (other.length) {
    console.error(`${file}: ${other.map((m) => m.message).join("; ")}`);
    wrong++;
  } else if (refused === allowed) {
    console.error(
      `${file} importing "${source}": ${allowed ? "refused" : "let through"}`,
    );
    wrong++;
  }
}
if (wrong) {
  console.error(
    `ui_import_zones: ${wrong} of ${cases.length} imports judged wrongly`,
  );
  process.exit(1);
}
console.log(
  `ui_import_zones: all ${cases.length} imports judged as the folders' roads say`,
);
