import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { loadStore, tooltipGone } from "../commands";
import { ContextMenu } from "../components/context-menu";
import {
  CornerNotice,
  type CornerNoticeState,
  type NoticeAction,
} from "../components/corner-notice";
import { LiveRegion, messageReactKey } from "../components/live-region";
import { NoticeProvider, useNotice, useNotify } from "../components/notices";
import {
  findGroup,
  GroupDetail,
  KeyDetail,
  keyRef,
  useCatalogue,
  useCatalogueLoad,
  useCatalogueSave,
} from "../features/catalogue";
import { MachineDetail } from "../features/machine";
import {
  joinOf,
  lastJoinedText,
  markedKey,
  useJoinedKey,
  useJoins,
  useLeave,
  useStatusPoll,
} from "../features/tailscale";
import {
  type TreeActions,
  TreeSidebar,
  type TreeSidebarHandle,
  useTreeMenus,
} from "../features/tree";
import type { FirstLoad } from "../first-load";
import { useLatest } from "../hooks/use-latest";
import type { AppStore, HeadscaleKey, NodeRef } from "../types";
import { startupNotice } from "./reload-notice";
import { SidebarFooter } from "./sidebar-footer";
import { watchTooltips } from "./tooltip-watch";
import { useAnnouncements } from "./use-announcements";
import { useFocusRescue } from "./use-focus-rescue";
import { useTheme } from "./use-theme";
import { useUndoShortcut } from "./use-undo-shortcut";

export { NOTICE_MS } from "../components/notices";
export { STATUS_POLL_MS } from "../features/tailscale";

// `firstLoad`: the catalogue's load as the page's entry started it, so the first drawing can
// already show it; without one, the shell asks for the catalogue itself.
export function AppShell({ firstLoad }: { firstLoad?: FirstLoad } = {}) {
  return (
    <NoticeProvider initial={startupNotice}>
      <Shell firstLoad={firstLoad} />
    </NoticeProvider>
  );
}

function Shell({ firstLoad }: { firstLoad?: FirstLoad }) {
  const arrived = firstLoad?.settled;
  const [catalogue, operations] = useCatalogue(arrived?.ok ? arrived.store : null);
  const { store, loaded, selection, renaming, offered } = catalogue;
  const notice = useNotice();
  const notify = useNotify();
  const [loadError, setLoadError] = useState<string | null>(
    arrived && !arrived.ok ? arrived.reason : null,
  );
  const { joinedKeyId, history: joinHistory, rememberJoin, forgetJoin } = useJoinedKey();

  const latestStore = useLatest(store);
  const latestSelection = useLatest(selection);
  // The "This machine" pane, opened from the status line; it stays until the selection changes.
  const [machineFor, setMachineFor] = useState<{ selection: NodeRef | null } | null>(null);
  const showMachine = useCallback(
    () => setMachineFor({ selection: latestSelection.current }),
    [latestSelection],
  );
  const tree = useRef<TreeSidebarHandle>(null);

  useCatalogueLoad({ onLoaded: operations.loaded, onFailed: setLoadError, firstLoad });
  // Each failed attempt draws its reason anew, so a screen reader speaks it again even when
  // the words are the same.
  const [loadAttempt, setLoadAttempt] = useState(0);
  const retryLoad = useCallback(() => {
    loadStore().then(operations.loaded, (reason) => {
      setLoadError(String(reason));
      setLoadAttempt((n) => n + 1);
    });
  }, [operations]);
  const showReloaded = useCallback(
    (reloaded: AppStore) => {
      operations.reloaded(reloaded);
      // A deletion's Undo belonged to the catalogue the file no longer holds.
      notify.dismiss();
    },
    [operations, notify],
  );
  const { saveError, retrySave, changedOutside, reload, overwrite } = useCatalogueSave({
    store,
    loaded,
    onFailed: notify.showError,
    onReloaded: showReloaded,
    onNote: notify.showError,
  });
  const saveChoices = useMemo(
    () => (changedOutside ? changedOutsideChoices(reload, overwrite) : undefined),
    [changedOutside, reload, overwrite],
  );
  // A folder or disk repaired meanwhile heals at the next poll, without another edit.
  const [status, refreshStatus] = useStatusPoll(retrySave);
  const latestStatus = useLatest(status);
  const [theme, toggleTheme] = useTheme();

  // The last deletion can be put back until the next change of the catalogue.
  const undo = useCallback(() => {
    const restored = operations.undo();
    if (restored) tree.current?.focusNode(restored);
  }, [operations]);
  useUndoShortcut(offered ? undo : null);
  const { disconnecting, runDisconnect } = useLeave({
    refreshStatus,
    onLeft: forgetJoin,
  });
  const joins = useJoins(selection, {
    selection: latestSelection,
    status: latestStatus,
    refreshStatus,
    onJoined: rememberJoin,
  });
  const { startJoin } = joins;
  useAnnouncements({ notice, status, saveError, joining: joins.joins, theme });
  const connectWithNotice = useCallback(
    (groupId: string, key: HeadscaleKey) => startJoin(groupId, key, "menu"),
    [startJoin],
  );
  const { contextMenu, ...menus } = useTreeMenus({
    operations,
    connectWithNotice,
    store: latestStore,
    tree,
  });
  const { openMenu } = menus;
  const treeActions = useMemo<TreeActions>(
    () => ({
      select: operations.select,
      openMenu,
      commitRename: operations.commitRename,
      cancelRename: operations.cancelRename,
      startRename: operations.startRename,
      delete: (node) =>
        node.type === "group"
          ? operations.deleteGroup(node.groupId)
          : operations.deleteKey(node.groupId, node.keyId),
    }),
    [operations, openMenu],
  );
  const focusTree = useCallback(() => tree.current?.focusNode(null), []);
  const returnFocusFromMenu = useCallback(
    () => tree.current?.focusNode(contextMenu?.node ?? null),
    [contextMenu],
  );
  useFocusRescue(focusTree);
  useEffect(() => watchTooltips(tooltipGone), []);

  if (!loaded) return <LoadingScreen error={loadError} attempt={loadAttempt} onRetry={retryLoad} />;

  const marked = markedKey(store, status, joinedKeyId, joinHistory);

  const selectedGroup =
    selection?.type === "group" ? findGroup(store, selection.groupId) : undefined;
  const selectedKeyGroup =
    selection?.type === "key" ? findGroup(store, selection.groupId) : undefined;
  const selectedKey =
    selection?.type === "key"
      ? selectedKeyGroup?.keys.find((k) => k.id === selection.keyId)
      : undefined;

  let pane;
  if (machineFor !== null && machineFor.selection === selection) {
    pane = <MachineDetail status={status} />;
  } else if (selectedGroup) {
    const groupId = selectedGroup.id;
    pane = (
      <GroupDetail
        key={groupId}
        group={selectedGroup}
        onAddKey={(name, authKey) => operations.createKey(groupId, name, authKey)}
        onAddKeys={(entries) => operations.createKeys(groupId, entries)}
        onRename={(name) => operations.renameGroup(groupId, name)}
        onSelectKey={(keyId) => operations.selectKey(groupId, keyId)}
      />
    );
  } else if (selectedKeyGroup && selectedKey) {
    const groupId = selectedKeyGroup.id;
    const keyId = selectedKey.id;
    const key = selectedKey;
    const result = joins.result;
    const lastJoined = joinOf(joinHistory, keyId);
    pane = (
      <KeyDetail
        key={`${groupId}/${keyId}`}
        keyItem={selectedKey}
        onSave={(name, authKey) => operations.updateKey(groupId, keyId, name, authKey)}
        onDelete={() => {
          tree.current?.focusAfterRemoving(keyRef(groupId, keyId));
          operations.deleteKey(groupId, keyId);
        }}
        joined={marked?.keyId === keyId}
        lastJoined={lastJoined ? lastJoinedText(lastJoined) : null}
        connecting={joins.joins.some((j) => j.groupId === groupId && j.keyId === keyId)}
        result={result?.groupId === groupId && result.keyId === keyId ? result.notice : null}
        onConnect={() => startJoin(groupId, key, "pane")}
        onCancelJoin={joins.cancel}
      />
    );
  } else {
    pane = <EmptyPane />;
  }

  const corner = (notice: CornerNoticeState) => (
    <CornerNotice
      key={messageReactKey(notice)}
      notice={notice}
      onDismiss={notify.dismiss}
      onUndo={notice.undo && notice.undo === offered ? undo : undefined}
      actions={!notice.ok && notice.message === saveError ? saveChoices : undefined}
    />
  );

  return (
    <main className="app-shell">
      <aside className="tree-sidebar-wrapper">
        <TreeSidebar
          ref={tree}
          groups={store.groups}
          selection={selection}
          renaming={renaming}
          joinedKeyId={marked?.keyId ?? null}
          menuTarget={contextMenu?.node ?? null}
          actions={treeActions}
        />
        <SidebarFooter
          status={status}
          disconnecting={disconnecting}
          saveError={saveError}
          saveChoices={saveChoices}
          joining={joins.joins}
          theme={theme}
          onAddGroup={operations.addGroup}
          onDisconnect={runDisconnect}
          onToggleTheme={toggleTheme}
          onShowMachine={showMachine}
        />
      </aside>
      {contextMenu && (
        <ContextMenu
          state={contextMenu}
          onClose={menus.closeMenu}
          onReturnFocus={returnFocusFromMenu}
        />
      )}
      <section className="detail-pane">{pane}</section>
      <LiveRegion>{notice?.ok && corner(notice)}</LiveRegion>
      <LiveRegion assertive>{notice && !notice.ok && corner(notice)}</LiveRegion>
    </main>
  );
}

function changedOutsideChoices(reload: () => void, overwrite: () => void): NoticeAction[] {
  return [
    { label: "Reload", title: "Show store.json as it is now", onClick: reload },
    { label: "Overwrite", title: "Write this window\u2019s catalogue over it", onClick: overwrite },
  ];
}

function LoadingScreen({
  error,
  attempt,
  onRetry,
}: {
  error: string | null;
  attempt: number;
  onRetry: () => void;
}) {
  return (
    <main className="app-shell app-shell-loading">
      <p>Loading…</p>
      <LiveRegion assertive>
        {error !== null && (
          <div key={attempt}>
            <p className="load-error">{error}</p>
            <p className="detail-subtle">
              The catalogue file on disk was left as it is, and nothing is saved while it cannot be
              read. Repair or move the file, then press Try again.
            </p>
          </div>
        )}
      </LiveRegion>
      {/* Outside the alert, so that pressing it keeps the focus while the reason is spoken. */}
      {error !== null && (
        <p>
          <button type="button" className="load-retry" onClick={onRetry}>
            Try again
          </button>
        </p>
      )}
    </main>
  );
}

function EmptyPane() {
  return (
    <div className="detail-content detail-empty">
      <p>Select a group or key from the list on the left.</p>
      <p className="detail-subtle">Right-click the list to add a group.</p>
    </div>
  );
}
