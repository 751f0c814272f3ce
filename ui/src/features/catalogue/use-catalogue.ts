import { type Dispatch, type RefObject, useReducer, useState } from "react";
import { type Notify, useNotify } from "../../components/notices";
import { useLatest } from "../../hooks/use-latest";
import type { AppStore, NodeRef } from "../../types";
import { keyRef } from "./catalogue";
import {
  type CatalogueAction,
  catalogueReducer,
  type CatalogueState,
  initialCatalogue,
} from "./catalogue-reducer";
import { type Deletion, deletionMessage, groupDeletion, keyDeletion, undoDeletion } from "./undo";

export type CatalogueOperations = ReturnType<typeof catalogueOperations>;

// The operations the page's parts call, each one action of the reducer. What a deletion takes
// is read from the latest drawing, the catalogue the user saw when asking; its notice offers
// it back.
function catalogueOperations(
  dispatch: Dispatch<CatalogueAction>,
  latest: RefObject<CatalogueState>,
  notify: Notify,
) {
  const offer = (deletion: Deletion | null) => {
    if (deletion) notify.show({ ok: true, message: deletionMessage(deletion), undo: deletion });
    return deletion;
  };
  // Puts a deleted group or key back where it stood and selects it; returns its node, or null
  // when it could not go back.
  const restore = (deletion: Deletion): NodeRef | null => {
    const undone = undoDeletion(latest.current.store, deletion);
    dispatch({ type: "restore", deletion });
    return undone?.restored ?? null;
  };
  // New ids are made outside the reducer, which React may run twice.
  const createKey = (groupId: string, name: string, authKey: string, rename = false) => {
    const id = crypto.randomUUID();
    dispatch({ type: "addKey", groupId, key: { id, name, authKey }, rename });
    return id;
  };
  return {
    loaded: (store: AppStore) => dispatch({ type: "loaded", store }),
    reloaded: (store: AppStore) => dispatch({ type: "reloaded", store }),
    // A pasted batch, added in order as one change that one Undo takes back.
    createKeys: (groupId: string, entries: readonly { name: string; authKey: string }[]) => {
      const group = latest.current.store.groups.find((g) => g.id === groupId);
      if (!group) return;
      const keys = entries.map((e) => ({ id: crypto.randomUUID(), ...e }));
      const keyIds = keys.map((k) => k.id);
      const added = offer({ type: "added", groupId, groupName: group.name, keyIds })!;
      dispatch({ type: "addKeys", groupId, keys, offer: added });
    },
    addGroup: () => dispatch({ type: "addGroup", id: crypto.randomUUID(), name: "New group" }),
    renameGroup: (groupId: string, name: string) =>
      dispatch({ type: "renameGroup", groupId, name }),
    deleteGroup: (groupId: string) => {
      const deletion = offer(groupDeletion(latest.current.store, groupId));
      dispatch({ type: "deleteGroup", groupId, deletion });
    },
    createKey: (groupId: string, name: string, authKey: string) =>
      createKey(groupId, name, authKey),
    addKey: (groupId: string) => {
      createKey(groupId, "New key", "", true);
    },
    updateKey: (groupId: string, keyId: string, name: string, authKey: string) =>
      dispatch({ type: "updateKey", groupId, keyId, name, authKey }),
    deleteKey: (groupId: string, keyId: string) => {
      const deletion = offer(keyDeletion(latest.current.store, groupId, keyId));
      dispatch({ type: "deleteKey", groupId, keyId, deletion });
    },
    // Takes the offered deletion back, and its notice with it while it still shows; returns
    // the node put back, or null.
    undo: (): NodeRef | null => {
      const offered = latest.current.offered;
      if (!offered) return null;
      notify.dismissIf((notice) => notice.undo !== undefined);
      return restore(offered);
    },
    commitRename: (name: string) =>
      dispatch({ type: "commitRename", target: latest.current.renaming, name }),
    cancelRename: () => dispatch({ type: "cancelRename" }),
    select: (node: NodeRef) => dispatch({ type: "select", node }),
    selectKey: (groupId: string, keyId: string) =>
      dispatch({ type: "select", node: keyRef(groupId, keyId) }),
    // Selects the node and opens its name for editing in the tree.
    startRename: (node: NodeRef) => dispatch({ type: "startRename", node }),
  };
}

// The catalogue, the selection and the rename target, with the operations on them. The
// operations are made once and stay the same functions for the page's whole life: the tree
// then redraws only the rows a change touches.
export function useCatalogue(initial: AppStore | null): [CatalogueState, CatalogueOperations] {
  const [state, dispatch] = useReducer(catalogueReducer, initial, initialCatalogue);
  const latest = useLatest(state);
  const notify = useNotify();
  const [operations] = useState(() => catalogueOperations(dispatch, latest, notify));
  return [state, operations];
}
