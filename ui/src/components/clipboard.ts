import { clearClipboardIfHolds } from "../commands";

// Writes text to the system clipboard; resolves false when the web view refuses.
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

// A copied auth key does not stay on the clipboard: a minute later it is cleared, if the
// clipboard still holds it.
export const CLIPBOARD_CLEAR_MS = 60_000;

export const COPY_KEY_TITLE =
  "Copy the auth key (the clipboard is cleared after 60 s if it still holds it)";

// Copies an auth key and clears it from the clipboard CLIPBOARD_CLEAR_MS later if nothing
// else was copied meanwhile. The window reads the clipboard back itself (the web view lets the
// page neither read nor write it outside a click); without a window that does, the page reads
// it back, and where it may not, it leaves the clipboard alone rather than clear what it cannot
// see.
export async function copyAuthKey(text: string): Promise<boolean> {
  if (!(await copyText(text))) return false;
  if (text !== "") setTimeout(() => void clearIfStillHeld(text), CLIPBOARD_CLEAR_MS);
  return true;
}

async function clearIfStillHeld(text: string): Promise<void> {
  if (await clearClipboardIfHolds(text)) return;
  try {
    if ((await navigator.clipboard.readText()) === text) await navigator.clipboard.writeText("");
  } catch {
    // The clipboard could not be read back: whoever holds it now is left alone.
  }
}
