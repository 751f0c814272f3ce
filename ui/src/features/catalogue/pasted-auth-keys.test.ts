import { describe, expect, it } from "vitest";
import { batchNames, authKeysInPastedLines, authKeysInText } from "./pasted-auth-keys";

const NEW = (n: number) => `hskey-auth-${"abcdefghijkl".slice(0, 12)}-${String(n).repeat(64)}`;
const OLD = "0123456789abcdef0123456789abcdef0123456789abcdef";

describe("keys in a text", () => {
  it.each<[string, string, string[] | null]>([
    ["one key", NEW(1), null],
    ["one key with blanks around it", `  ${NEW(1)}  `, null],
    ["two keys joined by a blank", `${NEW(1)} ${NEW(2)}`, [NEW(1), NEW(2)]],
    ["old and new keys joined by tabs", `${OLD}\t${NEW(3)}`, [OLD, NEW(3)]],
    ["a key and a word", `${NEW(1)} laptop`, null],
    ["a sentence", "this is not a key at all", null],
    ["nothing", "   ", null],
  ])("%s", (_, text, keys) => {
    expect(authKeysInText(text)).toEqual(keys);
  });

  it.each<[string, string, string[] | null]>([
    ["one line", `${NEW(1)}\n`, null],
    ["three lines in paste order", `${NEW(3)}\n${NEW(1)}\r\n${NEW(2)}`, [NEW(3), NEW(1), NEW(2)]],
    ["lines with blanks and empty lines", `  ${NEW(1)} \n\n\t${OLD}\r`, [NEW(1), OLD]],
    ["lines of anything", "alpha\nbeta", ["alpha", "beta"]],
  ])("pasted: %s", (_, text, keys) => {
    expect(authKeysInPastedLines(text)).toEqual(keys);
  });

  it("numbers a batch's names after the name typed, or as Key without one", () => {
    expect(batchNames(" Office ", 3)).toEqual(["Office 1", "Office 2", "Office 3"]);
    expect(batchNames("", 2)).toEqual(["Key 1", "Key 2"]);
  });
});
