import { useEffect, useRef, useState } from "react";

interface TreeRenameInputProps {
  initialValue: string;
  onCommit: (name: string) => void;
  onCancel: () => void;
  // After the edit has ended: `refocus` when the focus is left to nobody (Enter, Escape, or
  // a click on nothing that takes it), so the tree can put it back on the node.
  onDone?: (refocus: boolean) => void;
}

export function TreeRenameInput({
  initialValue,
  onCommit,
  onCancel,
  onDone,
}: TreeRenameInputProps) {
  const [value, setValue] = useState(initialValue);
  const input = useRef<HTMLInputElement>(null);
  // Set once Enter or Escape has ended the edit, so the blur that follows when the field
  // goes away does not end it a second time.
  const done = useRef(false);

  useEffect(() => {
    const field = input.current;
    if (!field) return;
    // A new group lands at the end of the tree, which may be scrolled far from there.
    field.scrollIntoView?.({ block: "nearest" });
    // Focused once the field has been laid out, in a task of its own: WebKitGTK reports the
    // focus of a field that has only just been drawn after the caret it puts there, and Orca
    // then takes the field as already read and says nothing of it.
    const timer = setTimeout(() => {
      field.focus();
      field.select();
    }, 0);
    return () => clearTimeout(timer);
  }, []);

  // The caret the field held would fall into its node's name as the field goes, which
  // WebKitGTK reports before the node's focus; Orca then takes the node as already read and
  // says only "selected". So the field gives it up first.
  const leaveCaret = () => document.getSelection()?.removeAllRanges();

  const commit = (refocus: boolean) => {
    if (done.current) return;
    done.current = true;
    const name = value.trim();
    if (name) onCommit(name);
    else onCancel();
    onDone?.(refocus);
  };

  return (
    <input
      ref={input}
      type="text"
      className="tree-rename-input"
      aria-label="Name"
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          leaveCaret();
          commit(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          leaveCaret();
          done.current = true;
          onCancel();
          onDone?.(true);
        }
      }}
      onBlur={(e) => commit(e.relatedTarget === null)}
      onClick={(e) => e.preventDefault()}
      onMouseDown={(e) => e.stopPropagation()}
    />
  );
}
