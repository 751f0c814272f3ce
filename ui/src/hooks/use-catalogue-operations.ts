import { useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import {
  createGroup,
  createKey,
  deleteGroup,
  deleteKey,
  renameGroup,
  renameKey,
  selectionAfterGroupDelete,
  selectionAfterKeyDelete,
  updateKey,
} from "../catalogue";
import type { AppStore, NodeRef } from "../types";

export const groupRef = (groupId: string): NodeRef => ({ type: "group", groupId });
export const keyRef = (groupId: string, keyId: string): NodeRef => ({
  type: "key",
  groupId,
  keyId,
});

export interface CatalogueState {
  setStore: Dispatch<SetStateAction<AppStore>>;
  setSelection: Dispatch<SetStateAction<NodeRef | null>>;
  setRenaming: Dispatch<SetStateAction<NodeRef | null>>;
  // The rename target of the latest drawing, for the commit that ends it.
  renaming: RefObject<NodeRef | null>;
}

export type CatalogueOperations = ReturnType<typeof catalogueOperations>;

// Every edit of the catalogue, the selection and the rename target.
function catalogueOperations({ setStore, setSelection, setRenaming, renaming }: CatalogueState) {
  // New ids are made outside the state updaters, which React may run twice.
  const createKeyOp = (groupId: string, name: string, authKey: string) => {
    const id = crypto.randomUUID();
    setStore((s) => createKey(s, groupId, id, name, authKey));
    setSelection(keyRef(groupId, id));
    return id;
  };
  return {
    addGroup: () => {
      const id = crypto.randomUUID();
      setStore((s) => createGroup(s, id, "New group"));
      setSelection(groupRef(id));
      setRenaming(groupRef(id));
    },
    renameGroup: (groupId: string, name: string) => setStore((s) => renameGroup(s, groupId, name)),
    deleteGroup: (groupId: string) => {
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
      setStore((s) => deleteKey(s, groupId, keyId));
      setSelection((sel) => selectionAfterKeyDelete(sel, keyId));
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
