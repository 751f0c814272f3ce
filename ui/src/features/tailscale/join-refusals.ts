// Headscale's answers to a key it will not take reach the page inside the tool's text
// ("backend error: register request: http 401: authkey expired"). For those a user can act on,
// one line in plain words goes first; the tool's text follows unchanged.
const KNOWN_REFUSALS: readonly (readonly [RegExp, string])[] = [
  [/\bauthkey expired\b/, "The server refused this key: it has expired."],
  [
    /\bauthkey already used\b/,
    "The server refused this key: it was for one use and has been used.",
  ],
  [/\binvalid pre auth key\b/, "The server refused this key: it does not know it."],
];

// The tool refuses an `up` that would set back settings it does not mention, and prints the
// command that would mention them all (cmd/tailscale/cli/up.go). The refusal may be broken
// across lines anywhere between its words.
const REVERT_REFUSAL = /requires\s+mentioning\s+all\s+non-default\s+flags/;
const SUGGESTION = "tailscale up";

// The words of one line as a POSIX shell reads them: the tool quotes the values it suggests.
function shellWords(line: string): string[] {
  const words: string[] = [];
  let word = "";
  let inWord = false;
  let quote = "";
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote === "'") {
      if (c === "'") quote = "";
      else word += c;
    } else if (quote === '"') {
      if (c === '"') quote = "";
      else if (c === "\\" && i + 1 < line.length) word += line[++i];
      else word += c;
    } else if (c === " " || c === "\t") {
      if (inWord) words.push(word);
      word = "";
      inWord = false;
    } else {
      inWord = true;
      if (c === "'" || c === '"') quote = c;
      else if (c === "\\" && i + 1 < line.length) word += line[++i];
      else word += c;
    }
  }
  if (inWord) words.push(word);
  return words;
}

// The settings `tailscale set` takes back to their defaults (cmd/tailscale/cli/set.go): a
// boolean one by its opposite, any other by its default value. The operator is left out on
// purpose: clearing it takes the user's own rights away.
const CLEARABLE: ReadonlyMap<string, { readonly boolean: true } | { readonly value: string }> =
  new Map([
    ["accept-dns", { boolean: true }],
    ["accept-routes", { boolean: true }],
    ["advertise-connector", { boolean: true }],
    ["advertise-exit-node", { boolean: true }],
    ["advertise-routes", { value: "" }],
    ["exit-node", { value: "" }],
    ["exit-node-allow-lan-access", { boolean: true }],
    ["hostname", { value: "" }],
    ["netfilter-mode", { value: "on" }],
    ["report-posture", { boolean: true }],
    ["shields-up", { boolean: true }],
    ["snat-subnet-routes", { boolean: true }],
    ["ssh", { boolean: true }],
    ["stateful-filtering", { boolean: true }],
    ["unattended", { boolean: true }],
    ["webclient", { boolean: true }],
  ]);

// The flag that sets `name` back, from how the tool wrote its current value: a boolean one as
// "--NAME" (on) or "--NAME=false" (off), any other as "--NAME=VALUE". Nothing of the value the
// tool printed goes into it.
function clearingFlag(name: string, value: string | null): string | null {
  const known = CLEARABLE.get(name);
  if (!known) return null;
  if ("value" in known) return `--${name}=${known.value}`;
  if (value === null) return `--${name}=false`;
  if (value === "false") return `--${name}=true`;
  return null;
}

const OWN_FLAGS = new Set(["auth-key", "login-server", "force-reauth"]);

// The plain words and the one tip for the settings refusal, or null for any other text.
function settingsRefusal(message: string): string | null {
  const refusal = REVERT_REFUSAL.exec(message);
  if (!refusal) return null;
  const names: string[] = [];
  const clearing: string[] = [];
  let allClearable = true;
  const suggestion = message.indexOf(SUGGESTION, refusal.index);
  if (suggestion !== -1) {
    const line = message.slice(suggestion + SUGGESTION.length).split("\n", 1)[0];
    for (const word of shellWords(line)) {
      if (!word.startsWith("--")) continue;
      const equals = word.indexOf("=");
      const name = word.slice(2, equals === -1 ? undefined : equals);
      if (!/^[a-z0-9-]+$/.test(name) || OWN_FLAGS.has(name)) continue;
      names.push(`--${name}`);
      const flag = clearingFlag(name, equals === -1 ? null : word.slice(equals + 1));
      if (flag) clearing.push(flag);
      else allClearable = false;
    }
  }
  const flags = names.length > 0 ? ` (${names.join(", ")})` : "";
  const tip =
    names.length > 0 && allClearable
      ? `Tip: clear them by running tailscale set ${clearing.join(" ")} in a terminal, then try again.`
      : "Tip: clear them by running tailscale set in a terminal with each of them at its default " +
        "value (tailscale set --help lists them), then try again.";
  return `Tailscale refused: this machine has settings that a join through Keyvane would change${flags}.\n${tip}`;
}

export function explainJoinFailure(message: string): string {
  const settings = settingsRefusal(message);
  if (settings) return `${settings}\n${message}`;
  const known = KNOWN_REFUSALS.find(([words]) => words.test(message));
  return known ? `${known[1]}\n${message}` : message;
}
