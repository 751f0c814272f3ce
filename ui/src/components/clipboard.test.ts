import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLIPBOARD_CLEAR_MS, copyAuthKey } from "./clipboard";

// The system clipboard as another program sees it, and what the page may do with it.
let held: string;
let readable: boolean;
const clipboard = {
  writeText: vi.fn(async (text: string) => {
    held = text;
  }),
  readText: vi.fn(async () => {
    if (!readable) throw new DOMException("denied", "NotAllowedError");
    return held;
  }),
};

beforeEach(() => {
  held = "";
  readable = true;
  clipboard.writeText.mockClear();
  clipboard.readText.mockClear();
  Object.defineProperty(navigator, "clipboard", { value: clipboard, configurable: true });
  vi.useFakeTimers();
});
afterEach(() => {
  delete window.__keyvaneInvoke;
});

const KEY = "hskey-auth-Xb3kQ9aLm2Rt-secret";

describe("a copied auth key", () => {
  it.each<[string, () => void, string]>([
    ["still on the clipboard is cleared", () => {}, ""],
    ["replaced by something else is left alone", () => void (held = "a note"), "a note"],
    ["that the page may not read back is left alone", () => void (readable = false), KEY],
  ])("%s a minute later", async (_, meanwhile, after) => {
    expect(await copyAuthKey(KEY)).toBe(true);
    expect(held).toBe(KEY);
    meanwhile();
    const before = held;
    await vi.advanceTimersByTimeAsync(CLIPBOARD_CLEAR_MS - 1);
    expect(held).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(held).toBe(after);
  });

  it("is left to a window that takes it on, and read back by the page where one does not", async () => {
    // The bridge as the windows answer: the GTK window takes it on, the Windows one does not.
    for (const taken of [true, false]) {
      held = "";
      const invoke = vi.fn(async () => taken);
      window.__keyvaneInvoke = invoke;
      await copyAuthKey(KEY);
      await vi.advanceTimersByTimeAsync(CLIPBOARD_CLEAR_MS);
      expect(invoke).toHaveBeenCalledWith("clear_clipboard_if_holds", { text: KEY });
      expect(held).toBe(taken ? KEY : "");
    }
    expect(clipboard.readText).toHaveBeenCalledTimes(1);
  });

  it("is not cleared when the copy was refused, nor when it was empty", async () => {
    clipboard.writeText.mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    expect(await copyAuthKey(KEY)).toBe(false);
    expect(await copyAuthKey("")).toBe(true);
    await vi.advanceTimersByTimeAsync(CLIPBOARD_CLEAR_MS);
    expect(clipboard.writeText).toHaveBeenCalledTimes(2);
  });
});
