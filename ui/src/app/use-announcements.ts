import { useEffect, useRef } from "react";
import { announce, focusIsOn } from "../components/announce";
import { statusLabel } from "../features/tailscale";
import type { Notice, TailscaleStatus, Theme } from "../types";

interface Announced {
  notice: Notice | null;
  status: TailscaleStatus | null;
  saveError: string | null;
  joining: readonly { readonly id: number; readonly name: string }[];
  theme: Theme;
}

// Says what appears away from the keyboard's focus as it appears: a corner notice, the status
// line's new state, the "Not saved" marker, a join starting, the theme. Each is also drawn in
// a live region, for the readers that speak those; what the focus is on speaks for itself.
export function useAnnouncements({ notice, status, saveError, joining, theme }: Announced) {
  useEffect(() => {
    if (notice) announce(notice.message);
  }, [notice]);

  // The first answer is the state the window opened in, not a change.
  const label = status ? statusLabel(status) : null;
  const lastLabel = useRef(label);
  useEffect(() => {
    const before = lastLabel.current;
    lastLabel.current = label;
    if (before !== null && label !== null && label !== before && !focusIsOn(".status-pill")) {
      announce(label);
    }
  }, [label]);

  const failed = saveError !== null;
  const wasFailed = useRef(failed);
  useEffect(() => {
    if (failed && !wasFailed.current && !focusIsOn(".save-failed")) announce("Not saved.");
    wasFailed.current = failed;
  }, [failed]);

  const announcedJoins = useRef(new Set<number>());
  useEffect(() => {
    for (const join of joining) {
      if (announcedJoins.current.has(join.id)) continue;
      announcedJoins.current.add(join.id);
      // Connect pressed in the pane hands the focus to Cancel, which names the key.
      if (!focusIsOn(".cancel-join-button"))
        announce(`Joining with \u201c${join.name}\u201d\u2026`);
    }
  }, [joining]);

  const lastTheme = useRef(theme);
  useEffect(() => {
    if (theme === lastTheme.current) return;
    lastTheme.current = theme;
    if (!focusIsOn(".theme-toggle")) announce(theme === "dark" ? "Dark theme." : "Light theme.");
  }, [theme]);
}
