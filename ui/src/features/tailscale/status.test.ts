import { describe, expect, it } from "vitest";
import {
  canDisconnect,
  fallbackStatus,
  isTrouble,
  sameStatus,
  statusClass,
  stateInWords,
  statusLabel,
  statusTooltip,
} from "./status";
import { RUNNING } from "../../test/fixtures";
import type { TailscaleStatus } from "../../types";

const withState = (state: string, more: Partial<TailscaleStatus> = {}): TailscaleStatus => ({
  state,
  tailnet: null,
  dnsName: null,
  ips: [],
  error: null,
  ...more,
});

describe("status indicator", () => {
  // Label, class, whether Disconnect is offered, and whether the state is trouble (a red dot).
  it.each<[string, TailscaleStatus | null, string, string, boolean, boolean]>([
    ["no answer yet", null, "Checking…", "status-unknown", false, false],
    ["running on a tailnet", RUNNING, "Connected — example.org", "status-running", true, false],
    [
      "running, empty tailnet",
      withState("Running", { tailnet: "" }),
      "Connected",
      "status-running",
      true,
      false,
    ],
    ["running, no tailnet", withState("Running"), "Connected", "status-running", true, false],
    ["starting", withState("Starting"), "Connecting…", "status-starting", true, false],
    ["stopped", withState("Stopped"), "Disconnected", "status-stopped", false, false],
    ["needs login", withState("NeedsLogin"), "Not logged in", "status-needslogin", false, true],
    [
      "awaiting approval",
      withState("NeedsMachineAuth"),
      "Awaiting approval",
      "status-needsmachineauth",
      false,
      true,
    ],
    ["no state", withState("NoState"), "Not configured", "status-nostate", false, false],
    [
      "unavailable",
      withState("Unavailable"),
      "Tailscale unavailable",
      "status-unavailable",
      false,
      true,
    ],
    [
      "a state the page does not know",
      withState("Unknown"),
      "Unknown",
      "status-unknown",
      false,
      false,
    ],
    [
      "a state named like an object member",
      withState("toString"),
      "toString",
      "status-tostring",
      false,
      false,
    ],
  ])("%s", (_, status, label, className, disconnectable, trouble) => {
    expect(statusLabel(status)).toBe(label);
    expect(statusClass(status)).toBe(className);
    expect(canDisconnect(status)).toBe(disconnectable);
    expect(isTrouble(status)).toBe(trouble);
  });

  it.each<[string, TailscaleStatus | null, string]>([
    ["before the first answer", null, "Checking Tailscale status…"],
    [
      "running with everything",
      RUNNING,
      "State: Running\nTailnet: example.org\nThis machine: laptop.example.org\nIP: 100.64.0.7, fd7a:115c:a1e0::7",
    ],
    [
      "empty texts and no addresses leave their lines out",
      withState("Running", { tailnet: "", dnsName: "", error: "", user: "" }),
      "State: Running",
    ],
    [
      "the reason of a failure",
      withState("Unavailable", { error: "no tailscaled" }),
      "State: Unavailable\nno tailscaled",
    ],
  ])("tooltip %s", (_, status, tooltip) => {
    expect(statusTooltip(status)).toBe(tooltip);
  });

  it.each([
    [
      "the program not found",
      "could not run the Tailscale CLI (program not found). Is Tailscale installed on this machine?",
      /not installed on this machine/,
    ],
    [
      "the program's file gone",
      "could not run the Tailscale CLI (No such file or directory (os error 2)). Is Tailscale installed on this machine?",
      /not installed on this machine/,
    ],
    [
      "the program refused",
      "could not run the Tailscale CLI (Permission denied (os error 13)). Is Tailscale installed on this machine?",
      /cannot be reached/,
    ],
    [
      "tailscaled not running (Linux)",
      "failed to connect to local tailscaled; it doesn't appear to be running (sudo systemctl start tailscaled ?)\n",
      /service is not running on this machine/,
    ],
    [
      "the service not running (Windows)",
      "failed to connect to local tailscaled process; is the Tailscale service running?\n",
      /service is not running on this machine/,
    ],
    [
      "the service not running (macOS)",
      "failed to connect to local Tailscale service; is Tailscale running?\n",
      /service is not running on this machine/,
    ],
    [
      "a service running but not answering",
      "failed to connect to local tailscaled (which appears to be running as tailscaled, pid 7). Got error: timeout\n",
      /cannot be reached/,
    ],
    ["a task that failed", "status task failed: cancelled", /cannot be reached/],
  ])("tells %s apart by its words in the pane only", (_, error, words) => {
    const status = withState("Unavailable", { error });
    expect(stateInWords(status)).toMatch(words);
    // The footer's label is one for every cause; the tool's own words are in the tooltip.
    expect(statusLabel(status)).toBe("Tailscale unavailable");
    expect(statusTooltip(status)).toBe(`State: Unavailable\n${error}`);
  });

  it("turns a failed query into the Unavailable record with the reason", () => {
    const status = fallbackStatus("status task failed: cancelled");
    expect(status).toEqual({
      state: "Unavailable",
      tailnet: null,
      dnsName: null,
      ips: [],
      error: "status task failed: cancelled",
    });
    expect(statusLabel(status)).toBe("Tailscale unavailable");
    expect(statusTooltip(status)).toBe("State: Unavailable\nstatus task failed: cancelled");
  });

  it.each<[string, TailscaleStatus | null, boolean]>([
    ["an equal copy", { ...RUNNING, ips: [...RUNNING.ips] }, true],
    ["no answer yet", null, false],
    [
      "another state",
      withState("Stopped", {
        tailnet: RUNNING.tailnet,
        dnsName: RUNNING.dnsName,
        ips: RUNNING.ips,
      }),
      false,
    ],
    ["another tailnet", { ...RUNNING, tailnet: "other.org" }, false],
    ["another name", { ...RUNNING, dnsName: null }, false],
    ["the last address gone", { ...RUNNING, ips: RUNNING.ips.slice(0, -1) }, false],
    ["the addresses in another order", { ...RUNNING, ips: [...RUNNING.ips].reverse() }, false],
    ["an error added", { ...RUNNING, error: "slow" }, false],
    // Another user or node on the same network changes who the machine is, and so the marker.
    ["another user", { ...RUNNING, user: "bob" }, false],
    ["another node", { ...RUNNING, nodeId: "8" }, false],
    ["another host name", { ...RUNNING, hostName: "desk" }, false],
    ["no identity at all, as the page's own records", withState("Running"), false],
  ])("compares %s with the shown answer", (_, other, same) => {
    expect(sameStatus(RUNNING, other)).toBe(same);
    expect(sameStatus(other, RUNNING)).toBe(same);
  });
});
