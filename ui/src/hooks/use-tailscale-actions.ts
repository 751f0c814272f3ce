import { useMemo } from "react";
import { connectKey, disconnect } from "../commands";
import type { Notice } from "../types";

export interface TailscaleActionsOptions {
  setToast: (notice: Notice) => void;
  setDisconnecting: (disconnecting: boolean) => void;
  refreshStatus: () => void;
  onJoined: (keyId: string | null) => void;
}

// Joins and leaves that report in the corner notice and then ask for the status again. A join
// that works names its key to `onJoined`, a leave that works names none.
export function useTailscaleActions({
  setToast,
  setDisconnecting,
  refreshStatus,
  onJoined,
}: TailscaleActionsOptions) {
  return useMemo(() => {
    const report = (attempt: Promise<string>, joined: string | null) =>
      attempt.then(
        (message) => {
          onJoined(joined);
          setToast({ ok: true, message });
        },
        (reason) => setToast({ ok: false, message: String(reason) }),
      );
    return {
      connectWithNotice: (keyId: string, authKey: string) => {
        void report(connectKey(authKey), keyId).finally(refreshStatus);
      },
      runDisconnect: () => {
        setDisconnecting(true);
        void report(disconnect(), null).finally(() => {
          setDisconnecting(false);
          refreshStatus();
        });
      },
    };
  }, [setToast, setDisconnecting, refreshStatus, onJoined]);
}
