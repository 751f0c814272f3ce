// The page's lint: the React hooks rules, and the one-way roads between its folders.
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// The features of the page, each a folder of src/features/ that the others reach only through
// its index.ts.
const FEATURES = ["catalogue", "machine", "tailscale", "tree"];

// Every command goes through commands.ts, the one place a command name is written.
const bridge = {
  regex: "(^|/)bridge(\\.ts)?$",
  message: "Only src/commands.ts talks to the bridge; call a command from there.",
};
// src/ itself is the ground floor (records, commands, configuration), then the folders in this
// order, each importing only those before it: hooks/, components/, features/, app/.
const above = (folders, message) => ({
  regex: `^(\\./|(\\.\\./)+)(${folders.join("|")})(/|$)`,
  message,
});
const insideAFeature = {
  regex: "(^|/)features/[^/]+/(?!index(\\.ts)?$)",
  message: "Import a feature through its index.ts, never a file inside it.",
};
const zone = (files, ...patterns) => ({
  files,
  rules: { "no-restricted-imports": ["error", { patterns: [bridge, ...patterns] }] },
});
const ground = above(["hooks", "components", "features", "app"], "src/ itself imports only src/.");

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "no-restricted-imports": ["error", { patterns: [bridge] }],
    },
  },
  zone(["src/*.{ts,tsx}"], ground),
  zone(
    ["src/hooks/**"],
    above(["components", "features", "app"], "hooks/ imports only src/ and hooks/."),
  ),
  zone(
    ["src/components/**"],
    above(["features", "app"], "components/ imports only src/, hooks/ and components/."),
  ),
  ...FEATURES.map((feature) =>
    zone(
      [`src/features/${feature}/**`],
      above(["app"], "A feature never imports the shell in app/."),
      insideAFeature,
      {
        regex: `^\\.\\./(?!${feature}/)[^./][^/]*/(?!index(\\.ts)?$)`,
        message: "Import another feature through its index.ts, never a file inside it.",
      },
    ),
  ),
  zone(["src/app/**"], insideAFeature),
  // The entry mounts the shell; the test helpers reach whatever they stand in for.
  zone(["src/main.tsx", "src/mount.tsx", "src/test/**"]),
  {
    files: ["src/commands.ts"],
    rules: { "no-restricted-imports": ["error", { patterns: [ground] }] },
  },
);
