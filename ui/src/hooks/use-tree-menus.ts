import { useMemo, type MouseEvent, type RefObject } from "react";
import { findKey } from "../catalogue";
import { copyText } from "../clipboard";
import type { AppStore, ContextMenuState } from "../types";
import { groupRef, keyRef, type CatalogueOperations } from "./use-catalogue-operations";

// The tree's three context menus. Each replaces the web view's own menu with the page's.
export function useTreeMenus(
  operations: CatalogueOperations,
  connectWithNotice: (authKey: string) => void,
  setContextMenu: (menu: ContextMenuState | null) => void,
  // The catalogue of the latest drawing, where the key menu looks its key up.
  store: RefObject<AppStore>,
) {
  return useMemo(() => {
    const open = (event: MouseEvent, items: ContextMenuState["items"]) => {
      event.preventDefault();
      setContextMenu({ x: event.clientX, y: event.clientY, items });
    };
    const { addGroup, addKey, deleteGroup, deleteKey, selectKey, startRename } = operations;
    return {
      openEmptyMenu: (event: MouseEvent) => open(event, [{ label: "Add group", onClick: addGroup }]),
      openGroupMenu: (event: MouseEvent, groupId: string) =>
        open(event, [
          { label: "Add key", onClick: () => addKey(groupId) },
          { label: "Rename group", divider: true, onClick: () => startRename(groupRef(groupId)) },
          { label: "Delete group", danger: true, onClick: () => deleteGroup(groupId) },
        ]),
      openKeyMenu: (event: MouseEvent, groupId: string, keyId: string) => {
        // "Connect" and "Copy key" use the auth key as it was when the menu opened.
        const key = findKey(store.current, groupId, keyId);
        open(event, [
          {
            label: "Connect",
            onClick: () => {
              selectKey(groupId, keyId);
              if (key) connectWithNotice(key.authKey);
            },
          },
          {
            label: "Copy key",
            onClick: () => {
              if (key) void copyText(key.authKey);
            },
          },
          {
            label: "Rename",
            divider: true,
            onClick: () => startRename(keyRef(groupId, keyId)),
          },
          { label: "Delete", danger: true, onClick: () => deleteKey(groupId, keyId) },
        ]);
      },
      closeMenu: () => setContextMenu(null),
    };
  }, [operations, connectWithNotice, setContextMenu, store]);
}
