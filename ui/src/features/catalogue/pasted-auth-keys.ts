// Headscale hands keys out in batches (`headscale preauthkeys create` run in a loop, a list
// copied from `preauthkeys list`), and a single-line field makes one long key of them, joined
// by blanks. These tell a batch from one key.

// A pre-auth key as Headscale prints it: current releases' "hskey-auth-" form, or the 48
// hexadecimal digits of older ones. Names and words of a sentence are shorter or hold other
// characters.
const KEY_SHAPED = /^[A-Za-z0-9][A-Za-z0-9_-]{15,}$/;

// The keys a field's text holds when it holds more than one: blank-separated words that all
// look like keys. One key, or any other text, gives null and is taken whole, trimmed.
export function authKeysInText(text: string): string[] | null {
  const words = text.trim().split(/\s+/);
  return words.length > 1 && words.every((word) => KEY_SHAPED.test(word)) ? words : null;
}

// The keys of a pasted text that has more than one line: one per line that is not blank, in
// order. A paste of one line gives null.
export function authKeysInPastedLines(text: string): string[] | null {
  const lines = text
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  return lines.length > 1 ? lines : null;
}

// The names a batch's keys get: the name typed, numbered, or "Key 1", "Key 2"… without one.
export function batchNames(name: string, count: number): string[] {
  const base = name.trim() || "Key";
  return Array.from({ length: count }, (_, i) => `${base} ${i + 1}`);
}

export const ONE_KEY_HERE = "Paste one key here; add the others with Add key.";

export function addKeysLabel(count: number): string {
  return count > 1 ? `Add ${count} keys` : "Add key";
}
