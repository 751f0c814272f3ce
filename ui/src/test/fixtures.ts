import type { AppStore, TailscaleStatus } from "../types";

export const STOPPED: TailscaleStatus = {
  state: "Stopped",
  tailnet: null,
  dnsName: null,
  ips: [],
  error: null,
};

export const RUNNING: TailscaleStatus = {
  state: "Running",
  tailnet: "example.org",
  dnsName: "laptop.example.org",
  ips: ["100.64.0.7", "fd7a:115c:a1e0::7"],
  error: null,
  user: "alice@example.org",
  hostName: "laptop",
  nodeId: "7",
};

export const LONG_KEY = "hskey-auth-0123456789abcdefghijXYZW";

// Two groups; the second is empty. Names repeat on purpose: ids keep them apart.
export function sampleStore(): AppStore {
  return {
    groups: [
      {
        id: "g1",
        name: "Office",
        keys: [
          { id: "k1", name: "Laptop", authKey: LONG_KEY },
          { id: "k2", name: "Laptop", authKey: "short-key" },
        ],
      },
      { id: "g2", name: "Home", keys: [] },
    ],
  };
}
