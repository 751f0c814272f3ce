import { type KeyboardEvent, type Ref, useCallback, useEffect, useMemo, useRef } from "react";
import { announce } from "../../components/announce";
import type { KeyGroup, NodeRef } from "../../types";
import { groupRef, sameNode } from "../catalogue";
import { TreeFilterField } from "./tree-filter-field";
import {
  isMenuKey,
  treeKeyboardAction,
  TYPE_AHEAD_MS,
  typeAheadTarget,
  visibleNodes,
} from "./tree-keyboard";
import {
  GroupRow,
  LIST_PADDING_PX,
  menuEventAt,
  nodeOf,
  ROW_GAP_PX,
  rowReactKey,
  type TreeActions,
} from "./tree-row";
import { useVisibleRows } from "./tree-visible-rows";
import { useTreeFilter } from "./use-tree-filter";
import { type TreeFocusHandle, useTreeFocus } from "./use-tree-focus";

export type TreeSidebarHandle = TreeFocusHandle;
export type { TreeActions };

export interface TreeSidebarProps {
  groups: readonly KeyGroup[];
  selection: NodeRef | null;
  renaming: NodeRef | null;
  // The key this machine joined with, while it is on the network.
  joinedKeyId?: string | null;
  // The node whose context menu is open: it shows the focus's outline meanwhile, so the eye is
  // on the node the menu acts on, which need not be the selected one.
  menuTarget?: NodeRef | null;
  actions: TreeActions;
  ref?: Ref<TreeSidebarHandle>;
}

// Rows a group takes when open: its own, and one per key or the "No keys" hint.
const groupRows = (group: KeyGroup) => 1 + Math.max(1, group.keys.length);
const ROW_PX = 20;

// Above this many rows only the groups in view are drawn. Drawn whole, every row costs about
// 50 KB of memory, and its style and layout before the first frame; drawn windowed, the
// tree costs the same at any size, about what 90 rows drawn whole do. A whole tree up to here
// costs at most about 3 MiB more than that, and a screen reader's browse mode still finds
// every row of it.
export const WINDOWED_ROWS = 150;
// A filtered tree is drawn anew with every keystroke, which leaves room for far fewer rows.
export const FILTERED_WINDOWED_ROWS = 60;

export function TreeSidebar(props: TreeSidebarProps) {
  const {
    groups: allGroups,
    selection,
    renaming,
    joinedKeyId = null,
    menuTarget = null,
    actions,
    ref,
  } = props;
  const list = useRef<HTMLUListElement>(null);
  const filter = useTreeFilter({ groups: allGroups, selection, renaming, list });
  const { groups, isOpen, toggle } = filter;
  const filtering = filter.query !== null;
  const nodes = useMemo(() => visibleNodes(groups, isOpen), [groups, isOpen]);
  useMatchesSaid(filter.query, groups);
  const focus = useTreeFocus({ nodes, selection, list, ref });
  const { tabStop, focusNode, focusAfterRemoving } = focus;
  const typed = useRef({ text: "", at: -Infinity });

  const windowed = useMemo(
    () =>
      groups.reduce((rows, group) => rows + groupRows(group), 0) >
      (filtering ? FILTERED_WINDOWED_ROWS : WINDOWED_ROWS),
    [groups, filtering],
  );

  // Groups that are always drawn: the ones holding the selection and the rename field, so the
  // field keeps its focus and its text while scrolled out of view, and the ones holding the
  // focus and the node about to take it, so the keyboard can reach them.
  const pinnedIds = [selection, renaming, focus.focused, focus.requested].map((n) => n?.groupId);
  const pinnedKey = pinnedIds.join("\n");
  const pinned = useMemo(() => {
    if (!windowed) return [];
    const ids = new Set(pinnedKey.split("\n"));
    return groups.flatMap((group, index) => (ids.has(group.id) ? [index] : []));
  }, [windowed, groups, pinnedKey]);
  const keys = useMemo(() => groups.map((group) => group.id), [groups]);
  const view = useVisibleRows({
    enabled: windowed,
    keys,
    lines: (index) => (isOpen(groups[index].id) ? groupRows(groups[index]) : 1),
    linePx: ROW_PX,
    pinned,
    list,
    paddingStart: LIST_PADDING_PX + ROW_GAP_PX,
    paddingEnd: LIST_PADDING_PX,
    gap: ROW_GAP_PX,
    // Each keystroke of a filter draws its rows anew, so fewer are drawn ahead.
    overscanPx: filtering ? 120 : 400,
  });

  // When the tab stop is scrolled out of the drawing, the list itself stands in for it and
  // hands the focus on.
  const tabStopDrawn =
    tabStop !== null &&
    (!windowed || view.rows.some((row) => groups[row.index].id === tabStop.groupId));

  const { select } = actions;

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    const node = nodeOf(target);
    if (!node) {
      // Only the empty tree itself takes the focus; its menu is the empty area's.
      if (target === list.current && isMenuKey(event)) {
        event.preventDefault();
        actions.openMenu(menuEventAt(target), null);
      }
      return;
    }
    const at = nodes.findIndex((visible) => sameNode(visible.ref, node));
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    const typing = event.timeStamp - typed.current.at < TYPE_AHEAD_MS;
    if (plain && event.key.length === 1 && (event.key !== " " || typing)) {
      event.preventDefault();
      const text = (typing ? typed.current.text : "") + event.key;
      typed.current = { text, at: event.timeStamp };
      const to = typeAheadTarget(nodes, at, text, text.length > 1);
      if (to && !sameNode(to, node)) {
        select(to);
        focusNode(to);
      }
      return;
    }
    const action = treeKeyboardAction(nodes, node, isOpen, event);
    if (!action) return;
    event.preventDefault();
    switch (action.kind) {
      case "move":
        select(action.to);
        focusNode(action.to);
        break;
      case "open":
      case "close":
        filter.setOpen(action.groupId, action.kind === "open");
        break;
      case "activate":
        // As a click on the node: a group that is already selected opens or closes.
        if (node.type === "group" && sameNode(selection, node)) toggle(node.groupId);
        select(node);
        break;
      case "rename":
        actions.startRename?.(node);
        break;
      case "delete":
        focusAfterRemoving(node);
        actions.delete?.(node);
        break;
      case "menu":
        actions.openMenu(menuEventAt(target), node);
        break;
    }
  };

  // A name that no longer matches the filter takes its node out of view; the focus then goes to
  // the node that took its place.
  const renameDone = useCallback(
    (node: NodeRef, refocus: boolean) => {
      if (refocus) focusAfterRemoving(node);
    },
    [focusAfterRemoving],
  );

  const row = (group: KeyGroup, index: number, top?: number) => (
    <GroupRow
      key={rowReactKey(group.id, group.name, false, sameNode(renaming, groupRef(group.id)))}
      group={group}
      position={index + 1}
      count={groups.length}
      open={isOpen(group.id)}
      selected={selection?.groupId === group.id ? selection : null}
      renaming={renaming?.groupId === group.id ? renaming : null}
      menuTarget={menuTarget?.groupId === group.id ? menuTarget : null}
      joinedKeyId={group.keys.some((key) => key.id === joinedKeyId) ? joinedKeyId : null}
      tabStop={tabStop?.groupId === group.id ? tabStop : null}
      carryFocus={focus.carryFocus}
      top={top}
      measure={windowed ? view.measure : undefined}
      onToggle={toggle}
      actions={actions}
      onRenameDone={renameDone}
    />
  );

  return (
    <div className="tree-sidebar" onContextMenu={(event) => actions.openMenu(event, null)}>
      <TreeFilterField
        value={filter.text}
        onChange={filter.setText}
        groups={allGroups}
        onEscape={() => focusNode(selection)}
        onArrowDown={() => focusNode(null)}
      />
      <ul
        ref={list}
        role="tree"
        aria-label="Groups and keys"
        tabIndex={tabStopDrawn ? undefined : 0}
        className={`tree-view has-collapse-button has-connector has-container${windowed ? " tree-view-windowed" : ""}`}
        onKeyDown={onKeyDown}
        onFocus={focus.onFocus}
        onBlur={focus.onBlur}
      >
        {windowed ? (
          <>
            {/* "presentation", not its synonym "none": WebKit keeps the tree's role only while
                every child of it is a tree item, a group or "presentation" by that name. */}
            <li
              className="tree-view-sizer"
              role="presentation"
              aria-hidden="true"
              style={{ height: Math.max(0, view.totalHeight - 2 * LIST_PADDING_PX) }}
            />
            {view.rows.map((r) => row(groups[r.index], r.index, r.top - ROW_GAP_PX))}
          </>
        ) : (
          groups.map((group, index) => row(group, index))
        )}
        {filtering && groups.length === 0 && (
          <li className="tree-empty-hint tree-no-matches" role="presentation">
            No matches
          </li>
        )}
      </ul>
    </div>
  );
}

// How much a filter shows, said once the typing pauses: the tree is away from the field the
// focus is in, and a count after every letter would talk over the letters' echo.
const MATCHES_SAID_MS = 600;

function matchesText(groups: readonly KeyGroup[]): string {
  if (groups.length === 0) return "No matches";
  const keys = groups.reduce((count, group) => count + group.keys.length, 0);
  const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
  return `${plural(groups.length, "group", "groups")}, ${plural(keys, "key", "keys")}`;
}

function useMatchesSaid(query: string | null, groups: readonly KeyGroup[]) {
  const text = query === null ? null : matchesText(groups);
  useEffect(() => {
    if (text === null) return;
    const timer = setTimeout(() => announce(text), MATCHES_SAID_MS);
    return () => clearTimeout(timer);
  }, [query, text]);
}
