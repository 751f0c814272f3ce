import { useEffect, useId, useRef } from "react";
import { announce } from "../../components/announce";
import { useFocusCarrier } from "../../components/live-region";
import { Fieldset } from "../../components/settled-fieldset";
import { useCopyButton } from "../../components/use-copy-button";
import { LOGIN_SERVER_URL, placeholderWarning, PROGRAM_VERSION } from "../../config";
import type { TailscaleStatus } from "../../types";
import { stateInWords, statusClass } from "../tailscale";

interface MachineDetailProps {
  // The last status; the pane follows every poll.
  status: TailscaleStatus | null;
}

const NONE = "\u2014";

function AddressRow({ address }: { address: string }) {
  const [copied, copy] = useCopyButton();
  const carryFocus = useFocusCarrier<HTMLButtonElement>();
  const label = copied ? "Copied" : "Copy";
  return (
    <li className="key-value-row">
      <span className="key-value">{address}</span>
      {/* Drawn anew when its words change: a screen reader keeps the name it first read. */}
      <button
        key={label}
        ref={carryFocus}
        type="button"
        aria-label={`${label} ${address}`}
        onClick={() => copy(address)}
      >
        {label}
      </button>
    </li>
  );
}

// What the status line's tooltip tells, where it can be read at leisure and copied.
export function MachineDetail({ status }: MachineDetailProps) {
  const ips = status?.ips ?? [];
  const heading = useId();
  const warning = placeholderWarning();
  // Opened from the status line, where the focus stays: the pane's heading and its first line
  // are said as it opens.
  const opened = useRef(stateInWords(status));
  useEffect(() => announce(`This machine. ${opened.current}`), []);
  return (
    <div className="detail-content machine-detail" role="region" aria-labelledby={heading}>
      <h2 id={heading}>This machine</h2>
      <p className={`machine-state ${statusClass(status)}`}>
        <span className="status-dot" aria-hidden="true" />
        {stateInWords(status)}
      </p>
      {status?.error && <div className="key-status key-status-error">{status.error}</div>}
      {warning && <div className="key-status key-status-error placeholder-warning">{warning}</div>}
      <Fieldset>
        <legend>Details</legend>
        <dl className="machine-facts">
          <dt>Tailnet</dt>
          <dd>{status?.tailnet || NONE}</dd>
          <dt>User</dt>
          <dd>{status?.user || NONE}</dd>
          <dt>Machine name</dt>
          <dd>{status?.dnsName || NONE}</dd>
          <dt>Addresses</dt>
          <dd>
            {ips.length > 0 ? (
              <ul className="machine-addresses" aria-label="Addresses">
                {ips.map((ip) => (
                  <AddressRow key={ip} address={ip} />
                ))}
              </ul>
            ) : (
              NONE
            )}
          </dd>
          <dt>Control server</dt>
          <dd>{LOGIN_SERVER_URL}</dd>
          <dt>Program</dt>
          <dd>{PROGRAM_VERSION}</dd>
        </dl>
      </Fieldset>
    </div>
  );
}
