import { useMemo } from "react";
import { connectKey, disconnect } from "../commands";
import type { Notice } from "../types";

// Joins and leaves that report in the corner notice and then ask for the status again.
export function useTailscaleActions(
  setToast: (notice: Notice) => void,
  setDisconnecting: (disconnecting: boolean) => void,
  refreshStatus: () => void,
) {
  return useMemo(() => {
    const report = (attempt: Promise<string>) =>
      attempt.then(
        (message) => setToast({ ok: true, message }),
        (reason) => setToast({ ok: false, message: String(reason) }),
      );
    return {
      connectWithNotice: (authKey: string) => {
        void report(connectKey(authKey)).finally(refreshStatus);
      },
      runDisconnect: () => {
        setDisconnecting(true);
        void report(disconnect()).finally(() => {
          setDisconnecting(false);
          refreshStatus();
        });
      },
    };
  }, [setToast, setDisconnecting, refreshStatus]);
}
