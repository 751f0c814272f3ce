import { memo, useId, useState, type FocusEvent, type KeyboardEvent } from "react";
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

// What a tooltip tells, shown above the footer while its element has the keyboard's focus (a
// keyboard cannot hover), and read by assistive technology as the element's description.
function useKeyboardTooltip() {
  const id = useId();
  const [shown, setShown] = useState(false);
  const owner = {
    tabIndex: 0,
    "aria-describedby": id,
    onFocus: (event: FocusEvent<HTMLElement>) => setShown(focusVisible(event)),
    onBlur: () => setShown(false),
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (event.key === "Escape" && shown) {
        event.preventDefault();
        setShown(false);
      }
    },
  };
  const tooltip = { id, role: "tooltip", className: "status-details is-top", hidden: !shown };
  return { owner, tooltip };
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
  const reason = useKeyboardTooltip();
  const details = useKeyboardTooltip();
  const other = theme === "dark" ? "light" : "dark";
  return (
    <div className="sidebar-footer">
      {saveError !== null && (
        <>
          <div className="save-failed" role="alert" title={saveError} {...reason.owner}>
            Not saved
          </div>
          <div {...reason.tooltip}>{saveError}</div>
        </>
      )}
      <div
        className={`status-pill ${statusClass(status)}`}
        title={statusTooltip(status)}
        {...details.owner}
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
      <div {...details.tooltip}>{statusTooltip(status)}</div>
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
