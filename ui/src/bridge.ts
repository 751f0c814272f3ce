// The one way the page reaches the native side. Tests replace this module.
type Pending = (name: string, args: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    // Installed by the program's own user script in the top frame only; it carries the
    // launch secret, so nothing else on the page needs to know about it.
    __keyvaneInvoke?: Pending;
    // WebKitGTK's message handlers; the GTK window registers "keyvaneTooltipGone" and
    // "keyvaneClipboardClear".
    webkit?: { messageHandlers?: Record<string, { postMessage(value: unknown): void }> };
  }
}

export function invokeCommand<T = unknown>(
  name: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const invoke = window.__keyvaneInvoke;
  if (!invoke) {
    return Promise.reject("the native bridge is not available");
  }
  return invoke(name, args) as Promise<T>;
}

// Tells the window that the titled element under the pointer has gone or changed its title,
// so the tooltip the web view drew for it goes too. Only the GTK window listens: WebKitGTK
// changes its tooltip only when the pointer moves.
export function tooltipGone(): void {
  window.webkit?.messageHandlers?.keyvaneTooltipGone?.postMessage(null);
}

// Asks the GTK window to clear the clipboard if it still holds `text`, read back as any other
// program reads it. False where no window listens (elsewhere the page does it itself).
export function clearClipboardIfHolds(text: string): boolean {
  const handler = window.webkit?.messageHandlers?.keyvaneClipboardClear;
  if (!handler) return false;
  handler.postMessage(text);
  return true;
}
