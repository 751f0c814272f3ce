// The page's lint: the React hooks rules, and the one road to the native side.
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { parser: tseslint.parser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // Every command goes through commands.ts, the one place a command name is written.
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)bridge(\\.ts)?$",
              message: "Only src/commands.ts talks to the bridge; call a command from there.",
            },
          ],
        },
      ],
    },
  },
  { files: ["src/commands.ts"], rules: { "no-restricted-imports": "off" } },
);
