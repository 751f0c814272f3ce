import type { Notice } from "./types";
import type { Deletion } from "./undo";

// A deletion's notice offers to take it back.
export type CornerNoticeState = Notice & { readonly undo?: Deletion };

interface CornerNoticeProps {
  notice: Notice;
  onDismiss: () => void;
  onUndo?: () => void;
}

// Drawn inside a live region (status or alert by `ok`), which speaks it. The notice is one
// group, so its message and its Undo button reach a screen reader as one new child, read whole.
export function CornerNotice({ notice, onDismiss, onUndo }: CornerNoticeProps) {
  return (
    <div
      className={`toast ${notice.ok ? "toast-ok" : "toast-error"}${onUndo ? " toast-with-undo" : ""}`}
      role="group"
      onClick={onDismiss}
    >
      {onUndo ? (
        <>
          <span className="toast-message">{notice.message}</span>
          <button
            type="button"
            className="toast-undo"
            title="Undo (Ctrl+Z)"
            onClick={(event) => {
              event.stopPropagation();
              onUndo();
            }}
          >
            Undo
          </button>
        </>
      ) : (
        notice.message
      )}
    </div>
  );
}
