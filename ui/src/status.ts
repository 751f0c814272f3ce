import type { TailscaleStatus } from "./types";

const STATE_LABELS: Readonly<Record<string, string>> = {
  Starting: "Connecting…",
  Stopped: "Disconnected",
  NeedsLogin: "Not logged in",
  NeedsMachineAuth: "Awaiting approval",
  NoState: "Not configured",
  Unavailable: "Tailscale unavailable",
};

export function statusLabel(status: TailscaleStatus | null): string {
  if (status === null) return "Checking…";
  if (status.state === "Running") {
    return status.tailnet ? `Connected — ${status.tailnet}` : "Connected";
  }
  return Object.hasOwn(STATE_LABELS, status.state) ? STATE_LABELS[status.state] : status.state;
}

export function statusClass(status: TailscaleStatus | null): string {
  return `status-${status === null ? "unknown" : status.state.toLowerCase()}`;
}

export function statusTooltip(status: TailscaleStatus | null): string {
  if (status === null) return "Checking Tailscale status…";
  const lines = [`State: ${status.state}`];
  if (status.tailnet) lines.push(`Tailnet: ${status.tailnet}`);
  if (status.dnsName) lines.push(`This machine: ${status.dnsName}`);
  if (status.ips.length > 0) lines.push(`IP: ${status.ips.join(", ")}`);
  if (status.error) lines.push(status.error);
  return lines.join("\n");
}

const STATE_WORDS: Readonly<Record<string, string>> = {
  Running: "This machine is on the network.",
  Starting: "This machine is joining the network.",
  Stopped: "This machine is off the network.",
  NeedsLogin: "This machine is not logged in to a network. Connect with a key to join one.",
  NeedsMachineAuth:
    "This machine has joined and waits for an administrator to approve it on the control server.",
  NoState: "Tailscale has not been set up on this machine yet.",
  Unavailable: "Tailscale cannot be reached on this machine.",
};

// The state as a sentence, for the "This machine" pane.
export function stateInWords(status: TailscaleStatus | null): string {
  if (status === null) return "Checking Tailscale status…";
  return Object.hasOwn(STATE_WORDS, status.state)
    ? STATE_WORDS[status.state]
    : `Tailscale reports the state \u201c${status.state}\u201d.`;
}

// The states drawn with a red dot: this machine cannot be on the network as things stand.
const TROUBLE_STATES = new Set(["NeedsLogin", "NeedsMachineAuth", "Unavailable"]);

export function isTrouble(status: TailscaleStatus | null): boolean {
  return status !== null && TROUBLE_STATES.has(status.state);
}

export function canDisconnect(status: TailscaleStatus | null): boolean {
  return status !== null && (status.state === "Running" || status.state === "Starting");
}

// What the page shows when the status question itself could not be answered.
export function fallbackStatus(reason: unknown): TailscaleStatus {
  return { state: "Unavailable", tailnet: null, dnsName: null, ips: [], error: String(reason) };
}

// Two answers that would draw the same indicator and tooltip, member for member.
export function sameStatus(a: TailscaleStatus | null, b: TailscaleStatus | null): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  return (
    a.state === b.state &&
    a.tailnet === b.tailnet &&
    a.dnsName === b.dnsName &&
    a.error === b.error &&
    a.ips.length === b.ips.length &&
    a.ips.every((ip, i) => ip === b.ips[i])
  );
}
