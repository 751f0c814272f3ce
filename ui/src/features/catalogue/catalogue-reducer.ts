import type { AppStore, NodeRef } from "../../types";
import {
  createGroup,
  createKey,
  deleteGroup,
  deleteKey,
  EMPTY_STORE,
  groupRef,
  keyRef,
  renameGroup,
  renameKey,
  selectionAfterGroupDelete,
  selectionAfterKeyDelete,
  updateKey,
} from "./catalogue";
import { type Deletion, undoDeletion } from "./undo";

// The catalogue as the page edits it, with what the tree and the panes point at in it.
export interface CatalogueState {
  // Whether `store` is the catalogue read from disk (or a change of it) yet.
  readonly loaded: boolean;
  readonly store: AppStore;
  readonly selection: NodeRef | null;
  // The node whose name is open for editing in the tree.
  readonly renaming: NodeRef | null;
  // The last deletion (or pasted batch), which can be taken back until the catalogue changes
  // again; moving the selection or opening a name for editing does not end the offer.
  readonly offered: Deletion | null;
}

export interface NewKey {
  readonly id: string;
  readonly name: string;
  readonly authKey: string;
}

// Every edit of the catalogue, the selection and the rename target. New ids come with the
// action: a reducer may run twice for one dispatch, and must make the same record both times.
export type CatalogueAction =
  | { readonly type: "loaded"; readonly store: AppStore }
  // The file as it is now replaces the page's catalogue, and a name being typed with it.
  | { readonly type: "reloaded"; readonly store: AppStore }
  | { readonly type: "addGroup"; readonly id: string; readonly name: string }
  | { readonly type: "renameGroup"; readonly groupId: string; readonly name: string }
  // `deletion` is what the user is offered back: what the group was, where it stood.
  | { readonly type: "deleteGroup"; readonly groupId: string; readonly deletion: Deletion | null }
  // `rename` opens the new key's name for editing in the tree.
  | {
      readonly type: "addKey";
      readonly groupId: string;
      readonly key: NewKey;
      readonly rename: boolean;
    }
  // A pasted batch, added in order and offered back as one; the selection stays where it was.
  | {
      readonly type: "addKeys";
      readonly groupId: string;
      readonly keys: readonly NewKey[];
      readonly offer: Deletion;
    }
  | {
      readonly type: "updateKey";
      readonly groupId: string;
      readonly keyId: string;
      readonly name: string;
      readonly authKey: string;
    }
  | {
      readonly type: "deleteKey";
      readonly groupId: string;
      readonly keyId: string;
      readonly deletion: Deletion | null;
    }
  // Puts a deletion back where it stood and selects it, or takes a pasted batch away; the
  // offer ends either way.
  | { readonly type: "restore"; readonly deletion: Deletion }
  // The rename field that ends names its own node: another rename may have been asked for
  // since it was drawn.
  | { readonly type: "commitRename"; readonly target: NodeRef | null; readonly name: string }
  | { readonly type: "cancelRename" }
  | { readonly type: "select"; readonly node: NodeRef }
  // Selects the node and opens its name for editing.
  | { readonly type: "startRename"; readonly node: NodeRef };

export function initialCatalogue(store: AppStore | null): CatalogueState {
  return {
    loaded: store !== null,
    store: store ?? EMPTY_STORE,
    selection: null,
    renaming: null,
    offered: null,
  };
}

// `store` is replaced only when the catalogue changes, since every new value of it is saved; a
// change ends the offer to take the last deletion back, unless it is that deletion.
export function catalogueReducer(state: CatalogueState, action: CatalogueAction): CatalogueState {
  const withStore = (store: AppStore, rest: Partial<CatalogueState> = {}): CatalogueState => ({
    ...state,
    offered: null,
    ...rest,
    store,
  });
  switch (action.type) {
    case "loaded":
      return withStore(action.store, { loaded: true });
    case "reloaded":
      return withStore(action.store, { renaming: null });
    case "addGroup": {
      const node = groupRef(action.id);
      return withStore(createGroup(state.store, action.id, action.name), {
        selection: node,
        renaming: node,
      });
    }
    case "renameGroup":
      return withStore(renameGroup(state.store, action.groupId, action.name));
    case "deleteGroup":
      return withStore(deleteGroup(state.store, action.groupId), {
        selection: selectionAfterGroupDelete(state.selection, action.groupId),
        offered: action.deletion,
      });
    case "addKey": {
      const { groupId, key } = action;
      const node = keyRef(groupId, key.id);
      return withStore(createKey(state.store, groupId, key.id, key.name, key.authKey), {
        selection: node,
        renaming: action.rename ? node : state.renaming,
      });
    }
    case "addKeys":
      return withStore(
        action.keys.reduce(
          (store, key) => createKey(store, action.groupId, key.id, key.name, key.authKey),
          state.store,
        ),
        { offered: action.offer },
      );
    case "updateKey":
      return withStore(
        updateKey(state.store, action.groupId, action.keyId, action.name, action.authKey),
      );
    case "deleteKey":
      return withStore(deleteKey(state.store, action.groupId, action.keyId), {
        selection: selectionAfterKeyDelete(state.selection, action.keyId),
        offered: action.deletion,
      });
    case "restore": {
      const undone = undoDeletion(state.store, action.deletion);
      return undone
        ? withStore(undone.store, { selection: undone.restored })
        : { ...state, offered: null };
    }
    case "commitRename": {
      const { target, name } = action;
      const store =
        target?.type === "group"
          ? renameGroup(state.store, target.groupId, name)
          : target?.type === "key"
            ? renameKey(state.store, target.groupId, target.keyId, name)
            : state.store;
      return store === state.store
        ? { ...state, renaming: null }
        : withStore(store, { renaming: null });
    }
    case "cancelRename":
      return { ...state, renaming: null };
    case "select":
      return { ...state, selection: action.node };
    case "startRename":
      return { ...state, selection: action.node, renaming: action.node };
  }
}
