import { useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import {
  createGroup,
  createKey,
  deleteGroup,
  deleteKey,
  groupRef,
  keyRef,
  renameGroup,
  renameKey,
  selectionAfterGroupDelete,
  selectionAfterKeyDelete,
  updateKey,
} from "../catalogue";
import type { AppStore, NodeRef } from "../types";
import { groupDeletion, keyDeletion, undoDeletion, type Deletion } from "../undo";

export interface CatalogueState {
  setStore: Dispatch<SetStateAction<AppStore>>;
  setSelection: Dispatch<SetStateAction<NodeRef | null>>;
  setRenaming: Dispatch<SetStateAction<NodeRef | null>>;
  // The rename target of the latest drawing, for the commit that ends it.
  renaming: RefObject<NodeRef | null>;
  // The catalogue of the latest drawing, from which a deletion is taken and put back.
  store: RefObject<AppStore>;
  // What a deletion took, or a pasted batch added, so that it can be offered back.
  onDeleted: (deletion: Deletion) => void;
}

export type CatalogueOperations = ReturnType<typeof catalogueOperations>;

// Every edit of the catalogue, the selection and the rename target.
function catalogueOperations({
  setStore,
  setSelection,
  setRenaming,
  renaming,
  store,
  onDeleted,
}: CatalogueState) {
  const deleted = (deletion: Deletion | null) => {
    if (deletion) onDeleted(deletion);
  };
  // New ids are made outside the state updaters, which React may run twice.
  const createKeyOp = (groupId: string, name: string, authKey: string) => {
    const id = crypto.randomUUID();
    setStore((s) => createKey(s, groupId, id, name, authKey));
    setSelection(keyRef(groupId, id));
    return id;
  };
  return {
    // A pasted batch, added in order as one change that one Undo takes back.
    createKeys: (groupId: string, entries: readonly { name: string; authKey: string }[]) => {
      const group = store.current.groups.find((g) => g.id === groupId);
      if (!group) return;
      const ids = entries.map(() => crypto.randomUUID());
      setStore((s) =>
        entries.reduce((next, e, i) => createKey(next, groupId, ids[i], e.name, e.authKey), s),
      );
      onDeleted({ type: "added", groupId, groupName: group.name, keyIds: ids });
    },
    addGroup: () => {
      const id = crypto.randomUUID();
      setStore((s) => createGroup(s, id, "New group"));
      setSelection(groupRef(id));
      setRenaming(groupRef(id));
    },
    renameGroup: (groupId: string, name: string) => setStore((s) => renameGroup(s, groupId, name)),
    deleteGroup: (groupId: string) => {
      deleted(groupDeletion(store.current, groupId));
      setStore((s) => deleteGroup(s, groupId));
      setSelection((sel) => selectionAfterGroupDelete(sel, groupId));
    },
    createKey: createKeyOp,
    addKey: (groupId: string) => {
      const id = createKeyOp(groupId, "New key", "");
      setRenaming(keyRef(groupId, id));
    },
    updateKey: (groupId: string, keyId: string, name: string, authKey: string) =>
      setStore((s) => updateKey(s, groupId, keyId, name, authKey)),
    deleteKey: (groupId: string, keyId: string) => {
      deleted(keyDeletion(store.current, groupId, keyId));
      setStore((s) => deleteKey(s, groupId, keyId));
      setSelection((sel) => selectionAfterKeyDelete(sel, keyId));
    },
    // Puts a deleted group or key back where it stood and selects it; returns its node, or
    // null when it could not go back.
    restore: (deletion: Deletion): NodeRef | null => {
      const undone = undoDeletion(store.current, deletion);
      if (!undone) return null;
      setStore(undone.store);
      setSelection(undone.restored);
      return undone.restored;
    },
    commitRename: (name: string) => {
      const target = renaming.current;
      if (target?.type === "group") setStore((s) => renameGroup(s, target.groupId, name));
      else if (target?.type === "key") {
        setStore((s) => renameKey(s, target.groupId, target.keyId, name));
      }
      setRenaming(null);
    },
    cancelRename: () => setRenaming(null),
    selectGroup: (groupId: string) => setSelection(groupRef(groupId)),
    selectKey: (groupId: string, keyId: string) => setSelection(keyRef(groupId, keyId)),
    // Selects the node and opens its name for editing in the tree.
    startRename: (ref: NodeRef) => {
      setSelection(ref);
      setRenaming(ref);
    },
  };
}

// State setters never change, so the operations are made once and stay the same functions for
// the page's whole life: the tree then redraws only the rows a change touches.
export function useCatalogueOperations(state: CatalogueState): CatalogueOperations {
  const [operations] = useState(() => catalogueOperations(state));
  return operations;
}
