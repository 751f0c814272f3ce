// A stand-in for ./bridge. A test says which commands it expects and how each answers; any
// other call fails the test (checked after each test by setup.ts), and the page sees a reply
// that never comes, so an unexpected call cannot quietly steer the page either.

import type { FailureCode } from "../commands";
import FAILURE_TEXTS from "../failure-codes.json";

type Handler = (args: Record<string, unknown>) => unknown;

// A failure the page acts on, as the window's bridge script rejects with it: its code, and its
// text wherever text is wanted.
export function codedFailure(code: FailureCode) {
  const message = FAILURE_TEXTS[code];
  const said = () => message;
  return Object.freeze({ message, code, toString: said, toJSON: said });
}

interface Call {
  name: string;
  args: Record<string, unknown>;
}

// The calls the window answers itself, answered as by a window that does nothing with them,
// unless a test says otherwise.
const WINDOW_CALLS: Partial<Record<string, Handler>> = {
  announce: () => null,
  tooltip_gone: () => null,
  clear_clipboard_if_holds: () => false,
};

class FakeBridge {
  private handlers = new Map<string, Handler>();
  private unexpected: Call[] = [];
  readonly calls: Call[] = [];

  // The handler's return value resolves the call; a thrown value or a rejected promise
  // rejects it. Handlers stay until the end of the test.
  on(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  callsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  invoke = (name: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    // Words for a screen reader and to the window about its tooltip and clipboard go out
    // beside everything else; a test reads them with callsOf(name).
    const handler = this.handlers.get(name) ?? WINDOW_CALLS[name];
    if (!handler) {
      this.unexpected.push({ name, args });
      return new Promise(() => {});
    }
    this.calls.push({ name, args });
    try {
      return Promise.resolve(handler(args));
    } catch (reason) {
      return Promise.reject(reason);
    }
  };

  verifyAndReset(): void {
    const unexpected = this.unexpected;
    this.handlers.clear();
    this.unexpected = [];
    this.calls.length = 0;
    if (unexpected.length > 0) {
      const list = unexpected.map((c) => `${c.name}(${JSON.stringify(c.args)})`).join(", ");
      throw new Error(`unexpected bridge call: ${list}`);
    }
  }
}

export const fakeBridge = new FakeBridge();

export const bridgeModule = {
  invokeCommand: (name: string, args?: Record<string, unknown>) => fakeBridge.invoke(name, args),
};

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
