import { useMemo } from "react";
import { disconnect } from "../commands";
import type { Notice } from "../types";

export interface TailscaleActionsOptions {
  setNotice: (notice: Notice) => void;
  setDisconnecting: (disconnecting: boolean) => void;
  refreshStatus: () => void;
  onLeft: () => void;
}

// The leave, which reports in the corner notice and then asks for the status again. A leave
// that works tells `onLeft`.
export function useTailscaleActions({
  setNotice,
  setDisconnecting,
  refreshStatus,
  onLeft,
}: TailscaleActionsOptions) {
  return useMemo(
    () => ({
      runDisconnect: () => {
        setDisconnecting(true);
        void disconnect()
          .then(
            (message) => {
              onLeft();
              setNotice({ ok: true, message });
            },
            (reason) => setNotice({ ok: false, message: String(reason) }),
          )
          .finally(() => {
            setDisconnecting(false);
            refreshStatus();
          });
      },
    }),
    [setNotice, setDisconnecting, refreshStatus, onLeft],
  );
}
