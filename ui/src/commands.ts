// The native commands, typed. The only module that knows their names or talks to the bridge.
import { invokeCommand } from "./bridge";
import type { AppStore, TailscaleStatus } from "./types";

export const loadStore = () => invokeCommand<AppStore>("load_store");

export const saveStore = (store: AppStore) => invokeCommand<null>("save_store", { store });

// Resolves with the tool's outcome as text.
export const connectKey = (authKey: string) =>
  invokeCommand<string>("connect_key", { authKey }).then(String);

export const disconnect = () => invokeCommand<string>("disconnect").then(String);

export const tailscaleStatus = () => invokeCommand<TailscaleStatus>("tailscale_status");
