import { memo, useId, useState, type FocusEvent } from "react";
import { LOGIN_SERVER_URL } from "./config";
import { canDisconnect, isTrouble, statusClass, statusLabel, statusTooltip } from "./status";
import type { TailscaleStatus, Theme } from "./types";

interface SidebarFooterProps {
  status: TailscaleStatus | null;
  disconnecting: boolean;
  // Why the catalogue on disk is behind the page's, or null when it is not.
  saveError?: string | null;
  theme: Theme;
  onAddGroup: () => void;
  onDisconnect: () => void;
  onToggleTheme: () => void;
}

// A click focuses without a focus ring; only the keyboard's focus shows the details.
function focusVisible(event: FocusEvent<HTMLElement>): boolean {
  try {
    return event.currentTarget.matches(":focus-visible");
  } catch {
    return true;
  }
}

export const SidebarFooter = memo(function SidebarFooter({
  status,
  disconnecting,
  saveError = null,
  theme,
  onAddGroup,
  onDisconnect,
  onToggleTheme,
}: SidebarFooterProps) {
  const active = canDisconnect(status);
  const reasonId = useId();
  const detailsId = useId();
  // The tooltip's lines, shown beside the pill while it has the keyboard's focus: a keyboard
  // cannot hover. Assistive technology reads them as the pill's description.
  const [details, setDetails] = useState(false);
  const other = theme === "dark" ? "light" : "dark";
  return (
    <div className="sidebar-footer">
      {saveError !== null && (
        <>
          <div className="save-failed" role="alert" title={saveError} aria-describedby={reasonId}>
            Not saved
          </div>
          <span id={reasonId} hidden>
            {saveError}
          </span>
        </>
      )}
      <div
        className={`status-pill ${statusClass(status)}`}
        title={statusTooltip(status)}
        tabIndex={0}
        aria-describedby={detailsId}
        onFocus={(event) => setDetails(focusVisible(event))}
        onBlur={() => setDetails(false)}
        onKeyDown={(event) => {
          if (event.key === "Escape" && details) {
            event.preventDefault();
            setDetails(false);
          }
        }}
      >
        <span className="status-dot" />
        {/* React leaves an unchanged label's text alone, so a poll that brings the same
            state announces nothing. */}
        <span
          className="status-text"
          role="status"
          aria-live={isTrouble(status) ? "assertive" : "polite"}
        >
          {statusLabel(status)}
        </span>
      </div>
      <div id={detailsId} role="tooltip" className="status-details is-top" hidden={!details}>
        {statusTooltip(status)}
      </div>
      <button type="button" className="add-group-button" onClick={onAddGroup}>
        Add group
      </button>
      <div className="sidebar-footer-row">
        <button
          type="button"
          className="disconnect-button"
          disabled={disconnecting || !active}
          title={
            active
              ? `Run tailscale down — disconnects this machine from ${LOGIN_SERVER_URL}`
              : "Nothing to disconnect"
          }
          onClick={onDisconnect}
        >
          {disconnecting ? "Disconnecting…" : "Disconnect"}
        </button>
        <button
          type="button"
          className="theme-toggle icon-only"
          title={`Switch to ${other} theme (Ctrl+Shift+D)`}
          aria-label={`Switch to ${other} theme`}
          onClick={onToggleTheme}
        >
          {theme === "dark" ? "☀" : "🌙"}
        </button>
      </div>
    </div>
  );
});
