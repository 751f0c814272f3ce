import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import type { CornerNoticeState } from "./corner-notice";

export const NOTICE_MS = 6000;

// The ways to change the corner notice, for every part of the page that reports in it. They
// never change, so a callback made once can hold them.
export interface Notify {
  // Replaces whatever the corner shows.
  show: (notice: CornerNoticeState) => void;
  // A failure; a deletion whose save failed can still be taken back, so its Undo stays beside it.
  showError: (message: string) => void;
  dismiss: () => void;
  // Dismisses the notice shown, if it is one `which` names.
  dismissIf: (which: (notice: CornerNoticeState) => boolean) => void;
}

const NoticeContext = createContext<CornerNoticeState | null>(null);
const NotifyContext = createContext<Notify | null>(null);

// The corner notice: one at a time, each with its own full NOTICE_MS before it goes. `initial`
// is the one the page starts with.
export function NoticeProvider({
  initial,
  children,
}: {
  initial: CornerNoticeState | null;
  children: ReactNode;
}) {
  const [notice, setNotice] = useState(initial);
  const notify = useMemo<Notify>(
    () => ({
      show: setNotice,
      showError: (message) => setNotice((shown) => ({ ok: false, message, undo: shown?.undo })),
      dismiss: () => setNotice(null),
      dismissIf: (which) => setNotice((shown) => (shown && which(shown) ? null : shown)),
    }),
    [],
  );
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(notify.dismiss, NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, notify]);
  return (
    <NotifyContext value={notify}>
      <NoticeContext value={notice}>{children}</NoticeContext>
    </NotifyContext>
  );
}

// The notice shown now, or null.
export const useNotice = () => useContext(NoticeContext);

export function useNotify(): Notify {
  const notify = useContext(NotifyContext);
  if (!notify) throw new Error("useNotify is called outside NoticeProvider");
  return notify;
}
