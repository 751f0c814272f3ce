import type { TailscaleStatus } from "../../types";

const STATE_LABELS: Readonly<Record<string, string>> = {
  Starting: "Connecting…",
  Stopped: "Disconnected",
  NeedsLogin: "Not logged in",
  NeedsMachineAuth: "Awaiting approval",
  NoState: "Not configured",
  Unavailable: "Tailscale unavailable",
};

// Why the status could not be had, read from the failure's words: the program could not be
// found, or the tool reports that its service does not answer (Linux, macOS and Windows word it
// each their own way, all starting so). A service the tool finds running but cannot reach is
// neither. Only the "This machine" pane tells them apart; the footer's label stays one.
export type UnavailableCause = "not-installed" | "service-stopped" | "other";

const TOOL_MISSING =
  /^could not run the Tailscale CLI \((?:program not found|.*\(os error [23]\))\)\./;
const SERVICE_STOPPED = /failed to connect to local tailscale(?!d \(which appears to be running)/i;

export function unavailableCause(status: TailscaleStatus | null): UnavailableCause | null {
  if (status?.state !== "Unavailable") return null;
  const error = status.error ?? "";
  if (TOOL_MISSING.test(error)) return "not-installed";
  if (SERVICE_STOPPED.test(error)) return "service-stopped";
  return "other";
}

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

const UNAVAILABLE_WORDS: Readonly<Record<UnavailableCause, string>> = {
  "not-installed": "Tailscale is not installed on this machine. Install it to join a network.",
  "service-stopped":
    "The Tailscale service is not running on this machine. Start it to join a network.",
  other: STATE_WORDS.Unavailable,
};

// The state as a sentence, for the "This machine" pane.
export function stateInWords(status: TailscaleStatus | null): string {
  if (status === null) return "Checking Tailscale status…";
  const cause = unavailableCause(status);
  if (cause) return UNAVAILABLE_WORDS[cause];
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
    (a.user ?? null) === (b.user ?? null) &&
    (a.hostName ?? null) === (b.hostName ?? null) &&
    (a.nodeId ?? null) === (b.nodeId ?? null) &&
    a.ips.length === b.ips.length &&
    a.ips.every((ip, i) => ip === b.ips[i])
  );
}
