import { useEffect, useRef, useState } from "react";
import { announce } from "../../components/announce";
import { useFieldName } from "../../components/field-name";
import type { KeyGroup } from "../../types";
import { foldNames } from "./tree-filter";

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

const REDRAW_AFTER_BLUR_MS = 1000;

// The "Filter" field above the tree; Ctrl+F reaches it from anywhere in the window.
export function TreeFilterField({
  value,
  onChange,
  groups,
  onEscape,
  onArrowDown,
}: TreeFilterFieldProps) {
  const field = useRef<HTMLInputElement>(null);
  // The field is drawn anew each time the focus leaves it. Orca 43 ignores the focus of the
  // field its last caret was in (its WebKitGtk script takes it as already read), and that
  // caret stays in the filter until a caret moves in another text: without a new field, the
  // filter would be named only the first time it is reached.
  const [generation, setGeneration] = useState(0);
  const [named, name, drawing] = useFieldName("Filter");

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
      if (event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      const element = field.current;
      if (!element) return;
      if (document.activeElement === element) {
        element.select();
        return;
      }
      // WebKitGTK reports the caret that focusing a field puts in it before the field's focus,
      // nearly always, and Orca 43 then takes the field as already read and says nothing of it;
      // a Tab into the field is spoken, as Orca sets no caret for a Tab. So the field's name is
      // also said as a notification. A caret left elsewhere on the page is given up first, as it
      // would be reported as the focus moves.
      document.getSelection()?.removeAllRanges();
      element.focus();
      setTimeout(() => element.select(), 0);
      announce("Filter");
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <>
      {name}
      <input
        key={`${generation} ${drawing}`}
        ref={field}
        type="search"
        className="tree-filter"
        placeholder="Filter"
        {...named}
        title="Filter the groups and keys by name (Ctrl+F)"
        spellCheck={false}
        autoComplete="off"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        onFocus={() => foldNames(groups)}
        onBlur={(event) => {
          const element = event.currentTarget;
          // A moment later, once the screen reader has taken in where the focus went: a field
          // gone by then leaves it nothing to compare the new place with, and it would not say
          // that the focus has entered the tree. Not when the window alone lost the focus, or
          // when it has come back meanwhile.
          setTimeout(() => {
            if (document.activeElement !== element) setGeneration((n) => n + 1);
          }, REDRAW_AFTER_BLUR_MS);
        }}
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
    </>
  );
}
