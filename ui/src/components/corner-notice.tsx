import type { Notice } from "../types";

// A deletion's notice offers to take it back: `undo` is what its Undo takes back, which the
// shell holds against the deletion still on offer.
export type CornerNoticeState = Notice & { readonly undo?: object };

// A choice the notice offers; taking it also dismisses the notice.
export interface NoticeAction {
  readonly label: string;
  readonly title: string;
  readonly onClick: () => void;
}

interface CornerNoticeProps {
  notice: Notice;
  onDismiss: () => void;
  onUndo?: () => void;
  actions?: readonly NoticeAction[];
}

// Drawn inside a live region (status or alert by `ok`), which speaks it. The notice is one
// group, so its message and its Undo button reach a screen reader as one new child, read whole.
export function CornerNotice({ notice, onDismiss, onUndo, actions }: CornerNoticeProps) {
  const undo = onUndo && (
    <button
      type="button"
      className="corner-notice-undo"
      title="Undo (Ctrl+Z works until the next change, also once this notice has gone)"
      onClick={(event) => {
        event.stopPropagation();
        onUndo();
      }}
    >
      Undo
    </button>
  );
  return (
    <div
      className={`corner-notice ${notice.ok ? "corner-notice-ok" : "corner-notice-error"}${undo && !actions ? " corner-notice-with-undo" : ""}`}
      role="group"
      onClick={onDismiss}
    >
      {actions ? (
        <>
          <span className="corner-notice-message">{notice.message}</span>
          <span className="corner-notice-actions">
            {undo}
            {actions.map((action) => (
              <button
                key={action.label}
                type="button"
                title={action.title}
                onClick={(event) => {
                  event.stopPropagation();
                  onDismiss();
                  action.onClick();
                }}
              >
                {action.label}
              </button>
            ))}
          </span>
        </>
      ) : undo ? (
        <>
          <span className="corner-notice-message">{notice.message}</span>
          {undo}
        </>
      ) : (
        notice.message
      )}
    </div>
  );
}
