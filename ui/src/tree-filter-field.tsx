import { useEffect, useRef } from "react";
import { foldNames } from "./tree-filter";
import type { KeyGroup } from "./types";

export interface TreeFilterFieldProps {
  value: string;
  onChange: (text: string) => void;
  // The catalogue whose names the filter will match, folded once the field takes the focus.
  groups: readonly KeyGroup[];
  // Escape: the field has been cleared and the tree takes the focus back.
  onEscape: () => void;
  // Down: the tree takes the focus as it is.
  onArrowDown: () => void;
}

// The "Filter" field above the tree; Ctrl+F reaches it from anywhere in the window.
export function TreeFilterField({
  value,
  onChange,
  groups,
  onEscape,
  onArrowDown,
}: TreeFilterFieldProps) {
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
      if (event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      // The text is selected once the focus has been reported: WebKitGTK reports a caret put
      // in a field before the field's focus, and Orca then takes the field as already read and
      // says nothing of it. A caret left elsewhere on the page is given up for the same reason.
      document.getSelection()?.removeAllRanges();
      const element = field.current;
      element?.focus();
      setTimeout(() => element?.select(), 0);
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <input
      ref={field}
      type="search"
      className="tree-filter"
      placeholder="Filter"
      aria-label="Filter"
      title="Filter the groups and keys by name (Ctrl+F)"
      spellCheck={false}
      autoComplete="off"
      value={value}
      onChange={(event) => onChange(event.target.value)}
      onFocus={() => foldNames(groups)}
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          onChange("");
          onEscape();
        } else if (event.key === "ArrowDown") {
          event.preventDefault();
          onArrowDown();
        }
      }}
      // Its own text menu (paste, undo) beats the tree's "Add group".
      onContextMenu={(event) => event.stopPropagation()}
    />
  );
}
