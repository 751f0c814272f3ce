import type { AppStore, HeadscaleKey, KeyGroup, NodeRef } from "../../types";

export const EMPTY_STORE: AppStore = { groups: [] };

// Every operation returns a new AppStore; records it does not change are shared with the
// previous value, so React can tell unchanged rows apart cheaply.

export function createGroup(store: AppStore, id: string, name: string): AppStore {
  return { groups: [...store.groups, { id, name, keys: [] }] };
}

export function renameGroup(store: AppStore, groupId: string, name: string): AppStore {
  return {
    groups: store.groups.map((g) => (g.id === groupId ? { ...g, name } : g)),
  };
}

export function deleteGroup(store: AppStore, groupId: string): AppStore {
  return { groups: store.groups.filter((g) => g.id !== groupId) };
}

function withGroupKeys(
  store: AppStore,
  groupId: string,
  change: (keys: readonly HeadscaleKey[]) => readonly HeadscaleKey[],
): AppStore {
  return {
    groups: store.groups.map((g) => (g.id === groupId ? { ...g, keys: change(g.keys) } : g)),
  };
}

export function createKey(
  store: AppStore,
  groupId: string,
  id: string,
  name: string,
  authKey: string,
): AppStore {
  return withGroupKeys(store, groupId, (keys) => [...keys, { id, name, authKey }]);
}

export function updateKey(
  store: AppStore,
  groupId: string,
  keyId: string,
  name: string,
  authKey: string,
): AppStore {
  return withGroupKeys(store, groupId, (keys) =>
    keys.map((k) => (k.id === keyId ? { ...k, name, authKey } : k)),
  );
}

export function renameKey(store: AppStore, groupId: string, keyId: string, name: string): AppStore {
  return withGroupKeys(store, groupId, (keys) =>
    keys.map((k) => (k.id === keyId ? { ...k, name } : k)),
  );
}

export function deleteKey(store: AppStore, groupId: string, keyId: string): AppStore {
  return withGroupKeys(store, groupId, (keys) => keys.filter((k) => k.id !== keyId));
}

export const groupRef = (groupId: string): NodeRef => ({ type: "group", groupId });
export const keyRef = (groupId: string, keyId: string): NodeRef => ({
  type: "key",
  groupId,
  keyId,
});

// Whether the two refer to the same group or key; a selection, a focus or a tree node alike.
export function sameNode(a: NodeRef | null, b: NodeRef): boolean {
  if (a === null || a.groupId !== b.groupId) return false;
  if (a.type === "group") return b.type === "group";
  return b.type === "key" && a.keyId === b.keyId;
}

export function selectionAfterGroupDelete(selection: NodeRef | null, groupId: string) {
  return selection !== null && selection.groupId === groupId ? null : selection;
}

export function selectionAfterKeyDelete(selection: NodeRef | null, keyId: string) {
  return selection?.type === "key" && selection.keyId === keyId ? null : selection;
}

export function findGroup(store: AppStore, groupId: string): KeyGroup | undefined {
  return store.groups.find((g) => g.id === groupId);
}

export function findKey(store: AppStore, groupId: string, keyId: string): HeadscaleKey | undefined {
  return findGroup(store, groupId)?.keys.find((k) => k.id === keyId);
}

export function maskAuthKey(authKey: string): string {
  // Counted in code points so a pasted non-ASCII character is never cut in half.
  const chars = Array.from(authKey);
  if (chars.length <= 14) return authKey;
  return `${chars.slice(0, 10).join("")}\u2026${chars.slice(-4).join("")}`;
}

// Puts a deleted group back at its old place, or at the end when the list has since become
// shorter.
export function insertGroup(store: AppStore, group: KeyGroup, index: number): AppStore {
  const groups = [...store.groups];
  groups.splice(Math.min(index, groups.length), 0, group);
  return { groups };
}

export function insertKey(
  store: AppStore,
  groupId: string,
  key: HeadscaleKey,
  index: number,
): AppStore {
  return withGroupKeys(store, groupId, (keys) => {
    const next = [...keys];
    next.splice(Math.min(index, next.length), 0, key);
    return next;
  });
}
