import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { invokeCommand } from "./bridge";
import {
  EMPTY_STORE,
  createGroup,
  createKey,
  deleteGroup,
  deleteKey,
  findGroup,
  findKey,
  renameGroup,
  renameKey,
  selectionAfterGroupDelete,
  selectionAfterKeyDelete,
  updateKey,
} from "./catalogue";
import { copyText } from "./clipboard";
import { ContextMenu } from "./context-menu";
import { CornerNotice } from "./corner-notice";
import { GroupDetail } from "./group-detail";
import { KeyDetail } from "./key-detail";
import { SidebarFooter } from "./sidebar-footer";
import { fallbackStatus } from "./status";
import { applyTheme, initialTheme, isThemeShortcut, toggledTheme } from "./theme";
import { TreeSidebar } from "./tree-sidebar";
import type {
  AppStore,
  ContextMenuState,
  NodeRef,
  Notice,
  TailscaleStatus,
  Theme,
} from "./types";

export const STATUS_POLL_MS = 5000;
export const NOTICE_MS = 6000;

const groupRef = (groupId: string): NodeRef => ({ type: "group", groupId });
const keyRef = (groupId: string, keyId: string): NodeRef => ({ type: "key", groupId, keyId });

export function AppShell() {
  const [store, setStore] = useState<AppStore>(EMPTY_STORE);
  const [loaded, setLoaded] = useState(false);
  const [selection, setSelection] = useState<NodeRef | null>(null);
  const [renaming, setRenaming] = useState<NodeRef | null>(null);
  const [contextMenu, setContextMenu] = useState<ContextMenuState | null>(null);
  const [toast, setToast] = useState<Notice | null>(null);
  const [disconnecting, setDisconnecting] = useState(false);
  const [status, setStatus] = useState<TailscaleStatus | null>(null);
  const [theme, setTheme] = useState<Theme>(initialTheme);
  const skipFirstSave = useRef(true);
  const [loadError, setLoadError] = useState<string | null>(null);

  // The tree's callbacks stay the same functions for the page's whole life, so a change
  // redraws only the rows it touches; they read the latest catalogue and rename target here.
  const latest = useRef({ store, renaming });
  useLayoutEffect(() => {
    latest.current = { store, renaming };
  });

  const refreshStatus = useCallback(() => {
    invokeCommand<TailscaleStatus>("tailscale_status").then(setStatus, (reason) =>
      setStatus(fallbackStatus(reason)),
    );
  }, []);

  useEffect(() => {
    refreshStatus();
    const timer = setInterval(refreshStatus, STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [refreshStatus]);

  const loadStarted = useRef(false);
  useEffect(() => {
    if (loadStarted.current) return;
    loadStarted.current = true;
    invokeCommand<AppStore>("load_store").then(
      (loadedStore) => {
        setStore(loadedStore);
        setLoaded(true);
      },
      (reason) => setLoadError(String(reason)),
    );
  }, []);

  useEffect(() => {
    if (!loaded) return;
    if (skipFirstSave.current) {
      skipFirstSave.current = false;
      return;
    }
    invokeCommand("save_store", { store }).catch((reason) =>
      setToast({ ok: false, message: String(reason) }),
    );
  }, [store, loaded]);

  useLayoutEffect(() => applyTheme(theme), [theme]);
  const toggleTheme = useCallback(() => setTheme(toggledTheme), []);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isThemeShortcut(event)) return;
      event.preventDefault();
      // Holding the keys down must not make the page flicker between the themes.
      if (!event.repeat) toggleTheme();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [toggleTheme]);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  // Catalogue operations. New ids are made outside the state updaters, which React may run
  // twice.
  const addGroup = useCallback(() => {
    const id = crypto.randomUUID();
    setStore((s) => createGroup(s, id, "New group"));
    setSelection(groupRef(id));
    setRenaming(groupRef(id));
  }, []);

  const renameGroupOp = useCallback((groupId: string, name: string) => {
    setStore((s) => renameGroup(s, groupId, name));
  }, []);

  const deleteGroupOp = useCallback((groupId: string) => {
    setStore((s) => deleteGroup(s, groupId));
    setSelection((sel) => selectionAfterGroupDelete(sel, groupId));
  }, []);

  const createKeyOp = useCallback((groupId: string, name: string, authKey: string) => {
    const id = crypto.randomUUID();
    setStore((s) => createKey(s, groupId, id, name, authKey));
    setSelection(keyRef(groupId, id));
    return id;
  }, []);

  const addKey = useCallback((groupId: string) => {
    const id = createKeyOp(groupId, "New key", "");
    setRenaming(keyRef(groupId, id));
  }, [createKeyOp]);

  const updateKeyOp = useCallback(
    (groupId: string, keyId: string, name: string, authKey: string) => {
      setStore((s) => updateKey(s, groupId, keyId, name, authKey));
    },
    [],
  );

  const deleteKeyOp = useCallback((groupId: string, keyId: string) => {
    setStore((s) => deleteKey(s, groupId, keyId));
    setSelection((sel) => selectionAfterKeyDelete(sel, keyId));
  }, []);

  const commitRename = useCallback((name: string) => {
    const target = latest.current.renaming;
    if (target?.type === "group") setStore((s) => renameGroup(s, target.groupId, name));
    else if (target?.type === "key") {
      setStore((s) => renameKey(s, target.groupId, target.keyId, name));
    }
    setRenaming(null);
  }, []);

  const cancelRename = useCallback(() => setRenaming(null), []);

  const selectGroup = useCallback((groupId: string) => setSelection(groupRef(groupId)), []);
  const selectKey = useCallback(
    (groupId: string, keyId: string) => setSelection(keyRef(groupId, keyId)),
    [],
  );

  const connectWithNotice = useCallback(
    (authKey: string) => {
      invokeCommand<string>("connect_key", { authKey })
        .then(
          (message) => setToast({ ok: true, message: String(message) }),
          (reason) => setToast({ ok: false, message: String(reason) }),
        )
        .finally(refreshStatus);
    },
    [refreshStatus],
  );

  const runDisconnect = useCallback(() => {
    setDisconnecting(true);
    invokeCommand<string>("disconnect")
      .then(
        (message) => setToast({ ok: true, message: String(message) }),
        (reason) => setToast({ ok: false, message: String(reason) }),
      )
      .finally(() => {
        setDisconnecting(false);
        refreshStatus();
      });
  }, [refreshStatus]);

  // Menus: each replaces the web view's own menu with the page's.
  const openMenu = useCallback((event: MouseEvent, items: ContextMenuState["items"]) => {
    event.preventDefault();
    setContextMenu({ x: event.clientX, y: event.clientY, items });
  }, []);

  const openEmptyMenu = useCallback((event: MouseEvent) => {
    openMenu(event, [{ label: "Add group", onClick: addGroup }]);
  }, [openMenu, addGroup]);

  const openGroupMenu = useCallback(
    (event: MouseEvent, groupId: string) => {
      openMenu(event, [
        { label: "Add key", onClick: () => addKey(groupId) },
        {
          label: "Rename group",
          divider: true,
          onClick: () => {
            selectGroup(groupId);
            setRenaming(groupRef(groupId));
          },
        },
        { label: "Delete group", danger: true, onClick: () => deleteGroupOp(groupId) },
      ]);
    },
    [openMenu, addKey, selectGroup, deleteGroupOp],
  );

  const openKeyMenu = useCallback(
    (event: MouseEvent, groupId: string, keyId: string) => {
      const key = findKey(latest.current.store, groupId, keyId);
      openMenu(event, [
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
          onClick: () => {
            selectKey(groupId, keyId);
            setRenaming(keyRef(groupId, keyId));
          },
        },
        { label: "Delete", danger: true, onClick: () => deleteKeyOp(groupId, keyId) },
      ]);
    },
    [openMenu, selectKey, connectWithNotice, deleteKeyOp],
  );

  const closeMenu = useCallback(() => setContextMenu(null), []);
  const dismissToast = useCallback(() => setToast(null), []);

  if (!loaded) {
    return (
      <main className="app-shell app-shell-loading">
        <p>Loading…</p>
        {loadError !== null && (
          <>
            <p className="load-error" role="alert">
              {loadError}
            </p>
            <p className="detail-subtle">
              The catalogue file on disk was left as it is, and nothing is saved while it cannot
              be read. Repair or move store.json, then start Keyvane again.
            </p>
          </>
        )}
      </main>
    );
  }

  const selectedGroup = selection?.type === "group" ? findGroup(store, selection.groupId) : undefined;
  const selectedKeyGroup = selection?.type === "key" ? findGroup(store, selection.groupId) : undefined;
  const selectedKey =
    selection?.type === "key" ? selectedKeyGroup?.keys.find((k) => k.id === selection.keyId) : undefined;

  let pane;
  if (selectedGroup) {
    const groupId = selectedGroup.id;
    pane = (
      <GroupDetail
        key={groupId}
        group={selectedGroup}
        onAddKey={(name, authKey) => createKeyOp(groupId, name, authKey)}
        onRename={(name) => renameGroupOp(groupId, name)}
        onSelectKey={(keyId) => selectKey(groupId, keyId)}
      />
    );
  } else if (selectedKeyGroup && selectedKey) {
    const groupId = selectedKeyGroup.id;
    const keyId = selectedKey.id;
    pane = (
      <KeyDetail
        key={`${groupId}/${keyId}`}
        keyItem={selectedKey}
        onSave={(name, authKey) => updateKeyOp(groupId, keyId, name, authKey)}
        onDelete={() => deleteKeyOp(groupId, keyId)}
        onConnectAttempted={refreshStatus}
      />
    );
  } else {
    pane = (
      <div className="detail-content detail-empty">
        <p>Select a group or key from the list on the left.</p>
        <p className="detail-subtle">Right-click the list to add a group.</p>
      </div>
    );
  }

  return (
    <main className="app-shell">
      <aside className="tree-sidebar-wrapper">
        <TreeSidebar
          groups={store.groups}
          selection={selection}
          renaming={renaming}
          onSelectGroup={selectGroup}
          onSelectKey={selectKey}
          onContextMenuGroup={openGroupMenu}
          onContextMenuKey={openKeyMenu}
          onContextMenuEmpty={openEmptyMenu}
          onRenameCommit={commitRename}
          onRenameCancel={cancelRename}
        />
        <SidebarFooter
          status={status}
          disconnecting={disconnecting}
          theme={theme}
          onAddGroup={addGroup}
          onDisconnect={runDisconnect}
          onToggleTheme={toggleTheme}
        />
      </aside>
      {contextMenu && <ContextMenu state={contextMenu} onClose={closeMenu} />}
      <section className="detail-pane">{pane}</section>
      {toast && <CornerNotice notice={toast} onDismiss={dismissToast} />}
    </main>
  );
}
