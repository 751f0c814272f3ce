import { useEffect } from "react";
import type { Notice } from "../types";

export const NOTICE_MS = 6000;

// Each new notice gets its own full NOTICE_MS before it goes.
export function useNoticeTimer(toast: Notice | null, clear: () => void): void {
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(clear, NOTICE_MS);
    return () => clearTimeout(timer);
  }, [toast, clear]);
}
