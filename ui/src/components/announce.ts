import { announce as announceCommand } from "../commands";

// What comes within a moment goes out as one announcement (a join that ends at once, its
// notice and the status line's change): a screen reader cuts a notification short when the
// next one appears.
const GATHER_MS = 150;
let pending: string[] = [];

export function announce(text: string): void {
  if (!text) return;
  if (pending.length === 0) {
    setTimeout(() => {
      const words = pending.join(" ");
      pending = [];
      void announceCommand(words);
    }, GATHER_MS);
  }
  pending.push(text);
}

// Whether the keyboard's focus is on an element `selector` matches, which then speaks for
// itself as the focus lands on it.
export function focusIsOn(selector: string): boolean {
  const active = document.activeElement;
  return active instanceof Element && active.matches(selector);
}
