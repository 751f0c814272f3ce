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
    field.focus();
    field.select();
  }, []);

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
          commit(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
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
