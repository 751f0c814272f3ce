import { type RefObject, useMemo, useState } from "react";
import { copyAuthKey } from "../../components/clipboard";
import type { AppStore, ContextMenuState, HeadscaleKey, MenuOpenEvent, NodeRef } from "../../types";
import { type CatalogueOperations, findKey, groupRef, keyRef } from "../catalogue";
import type { TreeSidebarHandle } from "./tree-sidebar";

export interface TreeMenusOptions {
  operations: CatalogueOperations;
  // A join whose outcome goes to the corner notice.
  connectWithNotice: (groupId: string, key: HeadscaleKey) => void;
  // The catalogue of the latest drawing, where the key menu looks its key up.
  store: RefObject<AppStore>;
  tree: RefObject<TreeSidebarHandle | null>;
}

// The tree's three context menus. Each replaces the web view's own menu with the page's. After
// an item the focus is on its node again, unless the item gave it to a rename field or the
// node is gone, when it goes to the next one. Returns the menu open now, or null, with the ways
// to open and close one.
export function useTreeMenus({ operations, connectWithNotice, store, tree }: TreeMenusOptions) {
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const menus = useMemo(() => {
    const open = (event: MenuOpenEvent, node: NodeRef | null, items: ContextMenuState["items"]) => {
      event.preventDefault();
      setContextMenu({ x: event.clientX, y: event.clientY, items, node });
    };
    const focus = (node: NodeRef) => tree.current?.focusNode(node);
    const focusAfterRemoving = (node: NodeRef) => tree.current?.focusAfterRemoving(node);
    const { addGroup, addKey, deleteGroup, deleteKey, selectKey, startRename } = operations;
    const openEmptyMenu = (event: MenuOpenEvent) =>
      open(event, null, [{ label: "Add group", onClick: addGroup }]);
    const openGroupMenu = (event: MenuOpenEvent, groupId: string) => {
      const node = groupRef(groupId);
      open(event, node, [
        { label: "Add key", onClick: () => addKey(groupId) },
        { label: "Rename group", divider: true, onClick: () => startRename(node) },
        {
          label: "Delete group",
          danger: true,
          onClick: () => {
            focusAfterRemoving(node);
            deleteGroup(groupId);
          },
        },
      ]);
    };
    const openKeyMenu = (event: MenuOpenEvent, groupId: string, keyId: string) => {
      const node = keyRef(groupId, keyId);
      // "Connect" and "Copy key" use the auth key as it was when the menu opened.
      const key = findKey(store.current, groupId, keyId);
      open(event, node, [
        {
          label: "Connect",
          onClick: () => {
            selectKey(groupId, keyId);
            if (key) connectWithNotice(groupId, key);
            focus(node);
          },
        },
        {
          label: "Copy key",
          onClick: () => {
            if (key) void copyAuthKey(key.authKey);
            focus(node);
          },
        },
        { label: "Rename", divider: true, onClick: () => startRename(node) },
        {
          label: "Delete",
          danger: true,
          onClick: () => {
            focusAfterRemoving(node);
            deleteKey(groupId, keyId);
          },
        },
      ]);
    };
    return {
      // The menu of the node, or of the tree's empty area for none.
      openMenu: (event: MenuOpenEvent, node: NodeRef | null) =>
        node === null
          ? openEmptyMenu(event)
          : node.type === "group"
            ? openGroupMenu(event, node.groupId)
            : openKeyMenu(event, node.groupId, node.keyId),
      closeMenu: () => setContextMenu(null),
    };
  }, [operations, connectWithNotice, store, tree]);
  return { contextMenu, ...menus };
}
