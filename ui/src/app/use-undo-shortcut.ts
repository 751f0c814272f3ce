import { useEffect } from "react";

const isUndoShortcut = (event: KeyboardEvent) =>
  (event.ctrlKey || event.metaKey) &&
  !event.shiftKey &&
  !event.altKey &&
  event.key.toLowerCase() === "z";

// Inside a text field Ctrl+Z takes back typing, as everywhere else.
const isTextField = (target: EventTarget | null) =>
  target instanceof HTMLTextAreaElement ||
  (target instanceof HTMLInputElement && target.type !== "button") ||
  (target instanceof HTMLElement && target.isContentEditable);

// Ctrl+Z (or Meta+Z) runs `undo` while `undo` is given.
export function useUndoShortcut(undo: (() => void) | null): void {
  useEffect(() => {
    if (!undo) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isUndoShortcut(event) || isTextField(event.target)) return;
      event.preventDefault();
      undo();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [undo]);
}
