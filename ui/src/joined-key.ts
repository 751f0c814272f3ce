import type { AppStore, TailscaleStatus } from "./types";

// The key this machine last joined with, remembered beside the theme so that it survives a
// restart. Only its id is kept: the auth key itself stays in the catalogue file alone.
export const JOINED_KEY_STORAGE_KEY = "joinedKey";

export function readJoinedKey(): string | null {
  try {
    return window.localStorage.getItem(JOINED_KEY_STORAGE_KEY) || null;
  } catch {
    return null;
  }
}

export function storeJoinedKey(keyId: string | null): void {
  try {
    if (keyId === null) window.localStorage.removeItem(JOINED_KEY_STORAGE_KEY);
    else window.localStorage.setItem(JOINED_KEY_STORAGE_KEY, keyId);
  } catch {
    // Without storage the marker still follows joins; it is just not remembered.
  }
}

// Which key to mark: the remembered one, while the machine is on the network and the key is
// still in the catalogue. Any other state hides the marker without forgetting the key.
export function markedKey(
  store: AppStore,
  status: TailscaleStatus | null,
  joinedKeyId: string | null,
): { groupId: string; keyId: string } | null {
  if (joinedKeyId === null || status?.state !== "Running") return null;
  for (const group of store.groups) {
    if (group.keys.some((key) => key.id === joinedKeyId)) {
      return { groupId: group.id, keyId: joinedKeyId };
    }
  }
  return null;
}
