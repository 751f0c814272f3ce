import type { AppStore, HeadscaleKey, KeyGroup, NodeRef } from "./types";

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

// The file may repeat an id (a hand edit, a group copied whole), but every reference the page
// keeps (selection, rename field, focus, rows, undo) names a record by its id. So the page
// works on ids that are unique among the groups and among all keys: a repeat is given an id
// of its own for as long as the window lives, and is written back under the id it came with.
// `ids` maps each such page id to the file's.
export interface FileIds {
  readonly groups: ReadonlyMap<string, string>;
  readonly keys: ReadonlyMap<string, string>;
}

export const NO_FILE_IDS: FileIds = { groups: new Map(), keys: new Map() };

export function distinctIds(store: AppStore): { store: AppStore; ids: FileIds } {
  const seenGroups = new Set<string>();
  const seenKeys = new Set<string>();
  for (const group of store.groups) {
    seenGroups.add(group.id);
    for (const key of group.keys) seenKeys.add(key.id);
  }
  const usedGroups = new Set<string>();
  const usedKeys = new Set<string>();
  const groupIds = new Map<string, string>();
  const keyIds = new Map<string, string>();
  // A repeat's own id stays clear of every id in the file, repeated or not.
  const own = (id: string, used: Set<string>, seen: Set<string>, ids: Map<string, string>) => {
    if (!used.has(id)) {
      used.add(id);
      return id;
    }
    let n = 2;
    while (seen.has(`${id}#${n}`) || used.has(`${id}#${n}`)) n++;
    const pageId = `${id}#${n}`;
    used.add(pageId);
    ids.set(pageId, id);
    return pageId;
  };
  let changed = false;
  const groups = store.groups.map((group) => {
    const id = own(group.id, usedGroups, seenGroups, groupIds);
    let keysChanged = false;
    const keys = group.keys.map((key) => {
      const keyId = own(key.id, usedKeys, seenKeys, keyIds);
      if (keyId === key.id) return key;
      keysChanged = true;
      return { ...key, id: keyId };
    });
    if (id === group.id && !keysChanged) return group;
    changed = true;
    return { ...group, id, keys: keysChanged ? keys : group.keys };
  });
  return changed
    ? { store: { groups }, ids: { groups: groupIds, keys: keyIds } }
    : { store, ids: NO_FILE_IDS };
}

// The catalogue as the file holds it: every id as it came. Without repeats it is the page's
// catalogue itself.
export function fileRecords(store: AppStore, ids: FileIds): AppStore {
  if (ids.groups.size === 0 && ids.keys.size === 0) return store;
  return {
    groups: store.groups.map((group) => ({
      id: ids.groups.get(group.id) ?? group.id,
      name: group.name,
      keys: group.keys.map((key) => ({
        id: ids.keys.get(key.id) ?? key.id,
        name: key.name,
        authKey: key.authKey,
      })),
    })),
  };
}
