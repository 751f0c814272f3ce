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
  delete window.webkit;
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

  it("is left to the GTK window, which reads the clipboard back itself", async () => {
    const postMessage = vi.fn();
    window.webkit = { messageHandlers: { keyvaneClipboardClear: { postMessage } } };
    await copyAuthKey(KEY);
    await vi.advanceTimersByTimeAsync(CLIPBOARD_CLEAR_MS);
    expect(postMessage).toHaveBeenCalledWith(KEY);
    expect(clipboard.readText).not.toHaveBeenCalled();
    expect(held).toBe(KEY);
  });

  it("is not cleared when the copy was refused, nor when it was empty", async () => {
    clipboard.writeText.mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    expect(await copyAuthKey(KEY)).toBe(false);
    expect(await copyAuthKey("")).toBe(true);
    await vi.advanceTimersByTimeAsync(CLIPBOARD_CLEAR_MS);
    expect(clipboard.writeText).toHaveBeenCalledTimes(2);
  });
});
