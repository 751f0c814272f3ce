import type { AppStore } from "./types";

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
  let repeated = false;
  for (const group of store.groups) {
    repeated ||= seenGroups.has(group.id);
    seenGroups.add(group.id);
    for (const key of group.keys) {
      repeated ||= seenKeys.has(key.id);
      seenKeys.add(key.id);
    }
  }
  // The usual file, every id once: nothing more is built (a catalogue of 10,000 keys is
  // loaded with the page's start, and what is built here is garbage by the first frame).
  if (!repeated) return { store, ids: NO_FILE_IDS };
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
