// The one way the page reaches the native side. Tests replace this module.
type Pending = (name: string, args: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    // Installed by the program's own user script in the top frame only; it carries the
    // launch secret, so nothing else on the page needs to know about it.
    __keyvaneInvoke?: Pending;
    // WebKitGTK's message handlers; the GTK window registers "keyvaneTooltipGone".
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
