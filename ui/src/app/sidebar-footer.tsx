import { type FocusEvent, type KeyboardEvent, memo, type MouseEvent, useId, useState } from "react";
import type { NoticeAction } from "../components/corner-notice";
import { LiveRegion, useFocusCarrier } from "../components/live-region";
import { LOGIN_SERVER_URL } from "../config";
import {
  canDisconnect,
  isTrouble,
  statusClass,
  statusLabel,
  statusTooltip,
} from "../features/tailscale";
import type { TailscaleStatus, Theme } from "../types";

// What the footer needs of a join under way.
interface Joining {
  readonly id: number;
  readonly name: string;
  // On a machine that was on the network, the join is a switch to the key.
  readonly switching?: boolean;
}

interface SidebarFooterProps {
  status: TailscaleStatus | null;
  disconnecting: boolean;
  // Why the catalogue on disk is behind the page's, or null when it is not.
  saveError?: string | null;
  // Offered beside the marker when another program changed the file: the choices it leaves.
  saveChoices?: readonly NoticeAction[];
  // The joins under way, each shown on a line of its own.
  joining?: readonly Joining[];
  theme: Theme;
  onAddGroup: () => void;
  onDisconnect: () => void;
  onToggleTheme: () => void;
  // Opens the "This machine" pane: a click or Enter on the status line.
  onShowMachine?: () => void;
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

// A line cut off with an ellipsis shows its whole text as the tooltip. Only then: a tooltip
// is also what a screen reader reads as the description, and would say the line twice.
const wholeWhenCut = (text: string) => (event: MouseEvent<HTMLElement>) => {
  const element = event.currentTarget;
  if (element.scrollWidth > element.clientWidth) element.title = text;
  else element.removeAttribute("title");
};

export const SidebarFooter = memo(function SidebarFooter({
  status,
  disconnecting,
  saveError = null,
  saveChoices,
  joining = [],
  theme,
  onAddGroup,
  onDisconnect,
  onToggleTheme,
  onShowMachine,
}: SidebarFooterProps) {
  const active = canDisconnect(status);
  const reason = useKeyboardTooltip();
  const details = useKeyboardTooltip();
  const other = theme === "dark" ? "light" : "dark";
  const label = statusLabel(status);
  const tooltip = statusTooltip(status);
  const trouble = isTrouble(status);
  const carryPillFocus = useFocusCarrier<HTMLDivElement>();
  const carryDisconnectFocus = useFocusCarrier<HTMLButtonElement>();
  const carryThemeFocus = useFocusCarrier<HTMLButtonElement>();
  const carryMarkerFocus = useFocusCarrier<HTMLDivElement>();
  const pill = (
    <div
      key={`${label}\n${tooltip}`}
      ref={carryPillFocus}
      className={`status-pill ${statusClass(status)}`}
      role="status"
      aria-label={label}
      title={tooltip}
      {...details.owner}
      onClick={onShowMachine}
      onKeyDown={(event) => {
        if (event.key === "Enter" && onShowMachine) {
          event.preventDefault();
          onShowMachine();
        } else {
          details.owner.onKeyDown(event);
        }
      }}
    >
      <span className="status-dot" />
      <span className="status-text">{label}</span>
    </div>
  );
  const disconnectText = disconnecting ? "Disconnecting…" : "Disconnect";
  const disconnectTitle = active
    ? `Run tailscale down — disconnects this machine from ${LOGIN_SERVER_URL}`
    : "Nothing to disconnect";
  return (
    <div className="sidebar-footer">
      {/* Spoken as it appears, so drawn into a region that is there before it; drawn anew
          when the reason changes, which a screen reader would otherwise keep as first read. */}
      <LiveRegion assertive>
        {saveError !== null && (
          <div
            key={saveError}
            ref={carryMarkerFocus}
            className="save-failed"
            title={saveError}
            // Named and given a role a screen reader speaks when the focus lands on it: on a
            // plain block Orca says nothing, and its warning sign is no part of the name.
            role="status"
            aria-label="Not saved"
            {...reason.owner}
          >
            Not saved
          </div>
        )}
      </LiveRegion>
      {saveError !== null && (
        <>
          <div {...reason.tooltip}>{saveError}</div>
          {saveChoices && (
            <div className="save-choices">
              {saveChoices.map((choice) => (
                <button
                  key={choice.label}
                  type="button"
                  title={choice.title}
                  onClick={choice.onClick}
                >
                  {choice.label}
                </button>
              ))}
            </div>
          )}
        </>
      )}
      <LiveRegion className="join-progress-lines">
        {joining.map((join) => {
          const text = join.switching
            ? `Switching to \u201c${join.name}\u201d\u2026`
            : `Joining with \u201c${join.name}\u201d\u2026`;
          return (
            <div key={join.id} className="join-progress" onMouseEnter={wholeWhenCut(text)}>
              {text}
            </div>
          );
        })}
      </LiveRegion>
      {/* A screen reader keeps the words it first read, so the pill is drawn anew whenever its
          label or details change: a new element in the live region is what gets spoken, and
          the keyboard's focus moves along to it. Trouble interrupts, the rest waits its turn. */}
      <LiveRegion className="status-line">{!trouble && pill}</LiveRegion>
      <LiveRegion className="status-line" assertive>
        {trouble && pill}
      </LiveRegion>
      <div {...details.tooltip}>{tooltip}</div>
      <button type="button" className="add-group-button" onClick={onAddGroup}>
        Add group
      </button>
      <div className="sidebar-footer-row">
        {/* Drawn anew when its words change, as the pill is. */}
        <button
          key={`${disconnectText}\n${disconnectTitle}`}
          ref={carryDisconnectFocus}
          type="button"
          className="disconnect-button"
          disabled={disconnecting || !active}
          title={disconnectTitle}
          onClick={onDisconnect}
        >
          {disconnectText}
        </button>
        <button
          key={theme}
          ref={carryThemeFocus}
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
