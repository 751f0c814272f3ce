import { announce as announceCommand } from "./commands";

// What one drawing has to say goes out as one announcement: a second one would cut the first
// short, as a screen reader speaks the newest notification at once.
let pending: string[] = [];

export function announce(text: string): void {
  if (!text) return;
  if (pending.length === 0) {
    queueMicrotask(() => {
      const words = pending.join(" ");
      pending = [];
      void announceCommand(words);
    });
  }
  pending.push(text);
}

// Whether the keyboard's focus is on an element `selector` matches, which then speaks for
// itself as the focus lands on it.
export function focusIsOn(selector: string): boolean {
  const active = document.activeElement;
  return active instanceof Element && active.matches(selector);
}
