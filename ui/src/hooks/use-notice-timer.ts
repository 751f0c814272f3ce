import { useEffect } from "react";
import type { Notice } from "../types";

export const NOTICE_MS = 6000;

export interface NoticeTimerOptions {
  notice: Notice | null;
  clear: () => void;
}

// Each new notice gets its own full NOTICE_MS before it goes.
export function useNoticeTimer({ notice, clear }: NoticeTimerOptions): void {
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(clear, NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, clear]);
}
