import { useMemo, useState } from "react";
import { disconnect } from "../../commands";
import { useNotify } from "../../components/notices";

export interface LeaveOptions {
  refreshStatus: () => void;
  onLeft: () => void;
}

// The leave, which reports in the corner notice and then asks for the status again, and
// whether it is under way. A leave that works tells `onLeft`.
export function useLeave({ refreshStatus, onLeft }: LeaveOptions) {
  const [disconnecting, setDisconnecting] = useState(false);
  const notify = useNotify();
  const runDisconnect = useMemo(
    () => () => {
      setDisconnecting(true);
      void disconnect()
        .then(
          (message) => {
            onLeft();
            notify.show({ ok: true, message });
          },
          (reason) => notify.show({ ok: false, message: String(reason) }),
        )
        .finally(() => {
          setDisconnecting(false);
          refreshStatus();
        });
    },
    [notify, refreshStatus, onLeft],
  );
  return { disconnecting, runDisconnect };
}
