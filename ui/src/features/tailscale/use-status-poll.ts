import { useCallback, useEffect, useRef, useState } from "react";
import { tailscaleStatus } from "../../commands";
import { useLatest } from "../../hooks/use-latest";
import type { TailscaleStatus } from "../../types";
import { fallbackStatus, sameStatus } from "./status";

export const STATUS_POLL_MS = 5000;

// Asks for the status now and every STATUS_POLL_MS, running `onTick` with each timed question;
// returns the status shown (null until the first answer) and the one-off refresh, whose promise
// gives its answer. Answers are not serialised, but
// the newest question's answer wins: one to an older question arriving later is not shown. An
// answer equal to the last one is not passed on at all, so an unchanged status (nearly every
// poll) draws nothing: even setting an equal value can cost React one more render of the whole
// shell.
export function useStatusPoll(
  onTick: () => void = () => {},
): [TailscaleStatus | null, () => Promise<TailscaleStatus>] {
  const [status, setStatus] = useState<TailscaleStatus | null>(null);
  const shown = useRef<TailscaleStatus | null>(null);
  // Questions are numbered as they leave; an answer to one older than the answer shown is
  // dropped: a slow question that read the state before a join would otherwise show the state
  // from before it after a newer answer.
  const asked = useRef(0);
  const shownNumber = useRef(0);
  const tick = useLatest(onTick);
  const refreshStatus = useCallback(() => {
    const number = ++asked.current;
    const show = (next: TailscaleStatus) => {
      if (number < shownNumber.current) return next;
      shownNumber.current = number;
      if (!sameStatus(shown.current, next)) {
        shown.current = next;
        setStatus(next);
      }
      return next;
    };
    return tailscaleStatus().then(show, (reason) => show(fallbackStatus(reason)));
  }, []);

  useEffect(() => {
    void refreshStatus();
    const timer = setInterval(() => {
      void refreshStatus();
      tick.current();
    }, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [refreshStatus, tick]);

  return [status, refreshStatus];
}
