import type { Notice } from "./types";

interface CornerNoticeProps {
  notice: Notice;
  onDismiss: () => void;
}

export function CornerNotice({ notice, onDismiss }: CornerNoticeProps) {
  return (
    <div
      className={`toast ${notice.ok ? "toast-ok" : "toast-error"}`}
      role={notice.ok ? "status" : "alert"}
      onClick={onDismiss}
    >
      {notice.message}
    </div>
  );
}
