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

export function explainJoinFailure(message: string): string {
  const known = KNOWN_REFUSALS.find(([words]) => words.test(message));
  return known ? `${known[1]}\n${message}` : message;
}
