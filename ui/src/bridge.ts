// The one way the page reaches the native side. Tests replace this module.
type Pending = (name: string, args: Record<string, unknown>) => Promise<unknown>;

declare global {
  interface Window {
    // Installed by the program's own user script in the top frame only; it carries the
    // launch secret, so nothing else on the page needs to know about it.
    __keyvaneInvoke?: Pending;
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
