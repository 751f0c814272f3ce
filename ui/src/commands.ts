// The native commands, typed. The only module that knows their names or talks to the bridge.
import { invokeCommand } from "./bridge";
import { distinctIds, fileRecords, NO_FILE_IDS, type FileIds } from "./catalogue";
import type { AppStore, TailscaleStatus } from "./types";

// The page's own ids for records whose id the file repeats, from the latest load; the file
// gets its own back with every save.
let fileIds: FileIds = NO_FILE_IDS;

export const loadStore = () =>
  invokeCommand<AppStore>("load_store").then((loaded) => {
    const page = distinctIds(loaded);
    fileIds = page.ids;
    return page.store;
  });

// A save replaces store.json only while it holds what this window last read or wrote; one
// that another program changed meanwhile is refused with this message, and only `overwrite`
// writes over it.
export const CHANGED_OUTSIDE =
  "could not write store: store.json was changed by another program since Keyvane last read it";

export const saveStore = (store: AppStore, { overwrite = false } = {}) =>
  invokeCommand<null>("save_store", {
    store: fileRecords(store, fileIds),
    ...(overwrite ? { overwrite: true } : {}),
  });

// Resolves with the tool's outcome as text.
export const connectKey = (authKey: string) =>
  invokeCommand<string>("connect_key", { authKey }).then(String);

export const disconnect = () => invokeCommand<string>("disconnect").then(String);

export const tailscaleStatus = () => invokeCommand<TailscaleStatus>("tailscale_status");

// Stops every join under way; each then rejects with "Join cancelled.". Resolves with whether
// there was one.
export const cancelJoin = () => invokeCommand<boolean>("cancel_join").then(Boolean);
