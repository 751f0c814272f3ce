import { useCallback, useEffect } from "react";
import { tailscaleStatus } from "../commands";
import { fallbackStatus } from "../status";
import type { TailscaleStatus } from "../types";

export const STATUS_POLL_MS = 5000;

// Asks for the status now and every STATUS_POLL_MS; returns the one-off refresh. Answers are
// not serialised: whichever arrives last wins.
export function useStatusPoll(setStatus: (status: TailscaleStatus) => void): () => void {
  const refreshStatus = useCallback(() => {
    tailscaleStatus().then(setStatus, (reason) => setStatus(fallbackStatus(reason)));
  }, [setStatus]);

  useEffect(() => {
    refreshStatus();
    const timer = setInterval(refreshStatus, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [refreshStatus]);

  return refreshStatus;
}
