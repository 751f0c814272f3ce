import type { AppStore, HeadscaleKey, KeyGroup, NodeRef } from "../../types";
import { findGroup, groupRef, insertGroup, insertKey, keyRef } from "./catalogue";

// What a deletion took away and where it stood, enough to put it back; or the keys a pasted
// batch added, which its one Undo takes away again.
export type Deletion =
  | { readonly type: "group"; readonly group: KeyGroup; readonly index: number }
  | {
      readonly type: "key";
      readonly groupId: string;
      readonly key: HeadscaleKey;
      readonly index: number;
    }
  | {
      readonly type: "added";
      readonly groupId: string;
      readonly groupName: string;
      readonly keyIds: readonly string[];
    };

export function groupDeletion(store: AppStore, groupId: string): Deletion | null {
  const index = store.groups.findIndex((g) => g.id === groupId);
  return index < 0 ? null : { type: "group", group: store.groups[index], index };
}

export function keyDeletion(store: AppStore, groupId: string, keyId: string): Deletion | null {
  const keys = findGroup(store, groupId)?.keys ?? [];
  const index = keys.findIndex((k) => k.id === keyId);
  return index < 0 ? null : { type: "key", groupId, key: keys[index], index };
}

export function deletionMessage(deletion: Deletion): string {
  switch (deletion.type) {
    case "group":
      return `Deleted group \u201c${deletion.group.name}\u201d.`;
    case "key":
      return `Deleted key \u201c${deletion.key.name}\u201d.`;
    case "added":
      return `Added ${deletion.keyIds.length} keys to \u201c${deletion.groupName}\u201d.`;
  }
}

// The catalogue with the item back and a reference to it, or null when it cannot go back:
// it is there already, or the group a key came from is gone.
export function undoDeletion(
  store: AppStore,
  deletion: Deletion,
): { store: AppStore; restored: NodeRef } | null {
  if (deletion.type === "added") {
    const group = findGroup(store, deletion.groupId);
    const added = new Set(deletion.keyIds);
    if (!group || !group.keys.some((k) => added.has(k.id))) return null;
    return {
      store: {
        groups: store.groups.map((g) =>
          g === group ? { ...g, keys: g.keys.filter((k) => !added.has(k.id)) } : g,
        ),
      },
      restored: groupRef(deletion.groupId),
    };
  }
  if (deletion.type === "group") {
    if (findGroup(store, deletion.group.id)) return null;
    return {
      store: insertGroup(store, deletion.group, deletion.index),
      restored: groupRef(deletion.group.id),
    };
  }
  const group = findGroup(store, deletion.groupId);
  if (!group || group.keys.some((k) => k.id === deletion.key.id)) return null;
  return {
    store: insertKey(store, deletion.groupId, deletion.key, deletion.index),
    restored: keyRef(deletion.groupId, deletion.key.id),
  };
}
