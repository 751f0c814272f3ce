import { useEffect } from "react";
import type { Notice } from "../types";

export const NOTICE_MS = 6000;

export interface NoticeTimerOptions {
  toast: Notice | null;
  clear: () => void;
}

// Each new notice gets its own full NOTICE_MS before it goes.
export function useNoticeTimer({ toast, clear }: NoticeTimerOptions): void {
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(clear, NOTICE_MS);
    return () => clearTimeout(timer);
  }, [toast, clear]);
}
