import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type Ref,
} from "react";
import { sameSelection } from "./catalogue";
import { useLatest } from "./hooks/use-latest";
import { filterGroups, filterQuery, foldNames } from "./tree-filter";
import {
  TYPE_AHEAD_MS,
  isMenuKey,
  nodeInPlaceOf,
  treeKeyAction,
  typeAheadTarget,
  visibleNodes,
  type TreeNode,
} from "./tree-keys";
import { TreeRenameInput } from "./tree-rename-input";
import { useTreeWindow } from "./tree-window";
import type { KeyGroup, MenuOpenEvent, NodeRef } from "./types";

export interface TreeSidebarHandle {
  // Focuses the node once it is drawn; none, or a node no longer shown, focuses where Tab
  // would enter the tree.
  focusNode(node: NodeRef | null): void;
  // Called just before the node is deleted: the focus goes to the node after it (else the one
  // before it, else the tree) once it is gone.
  focusAfterRemoving(node: NodeRef): void;
}

export interface TreeSidebarProps {
  groups: readonly KeyGroup[];
  selection: NodeRef | null;
  renaming: NodeRef | null;
  // The key this machine joined with, while it is on the network.
  joinedKeyId?: string | null;
  onSelectGroup: (groupId: string) => void;
  onSelectKey: (groupId: string, keyId: string) => void;
  onContextMenuGroup: (event: MenuOpenEvent, groupId: string) => void;
  onContextMenuKey: (event: MenuOpenEvent, groupId: string, keyId: string) => void;
  onContextMenuEmpty: (event: MenuOpenEvent) => void;
  onRenameCommit: (name: string) => void;
  onRenameCancel: () => void;
  // F2 and Delete on the focused node.
  onRenameNode?: (node: NodeRef) => void;
  onDeleteNode?: (node: NodeRef) => void;
  ref?: Ref<TreeSidebarHandle>;
}

type Expanded = Readonly<Record<string, boolean>>;

// A node to focus once drawn. With `around`, the nodes shown when it was asked for, a node
// that is no longer shown hands the focus to its nearest neighbour that is.
interface FocusRequest {
  readonly node: NodeRef | null;
  readonly around?: readonly TreeNode[];
}

interface LastFilter {
  readonly from: readonly KeyGroup[];
  readonly query: string;
  readonly renaming: NodeRef | null;
  readonly shown: readonly KeyGroup[];
}

const isOpen = (expanded: Expanded, groupId: string) => expanded[groupId] !== false;

// Rows a group takes when open: its own, and one per key or the "No keys" hint.
const groupRows = (group: KeyGroup) => 1 + Math.max(1, group.keys.length);
const ROW_PX = 20;

// Above this many rows only the groups in view are drawn: every 7.css tree row is a positioned
// box, and the web view's layout and scrolling slow down with each one of them.
export const WINDOWED_ROWS = 1500;
// A filtered tree is drawn anew with every keystroke, which leaves room for far fewer rows.
export const FILTERED_WINDOWED_ROWS = 60;
// 7.css: the list's 6px padding, and 4px above every row.
const LIST_PADDING_PX = 6;
const ROW_GAP_PX = 4;

// Each focusable node carries its reference, so key presses and focus changes find their node.
const nodeAttribute = (ref: NodeRef) =>
  JSON.stringify(ref.type === "group" ? [ref.groupId] : [ref.groupId, ref.keyId]);

function nodeOf(element: EventTarget | null): NodeRef | null {
  const value = element instanceof HTMLElement ? element.dataset.node : undefined;
  if (value === undefined) return null;
  const [groupId, keyId] = JSON.parse(value) as string[];
  return keyId === undefined ? { type: "group", groupId } : { type: "key", groupId, keyId };
}

function nodeElement(list: HTMLElement | null, ref: NodeRef): HTMLElement | null {
  const wanted = nodeAttribute(ref);
  for (const element of list?.querySelectorAll<HTMLElement>("[data-node]") ?? []) {
    if (element.dataset.node === wanted) return element;
  }
  return null;
}

// A group's row is its summary; a key's item is its row.
const rowOf = (element: HTMLElement): HTMLElement =>
  element.querySelector<HTMLElement>(":scope > details > summary") ?? element;

// Scrolls the tree just enough to show the whole row. The row alone: a group's item also holds
// its keys, and one taller than the tree brought into view as a whole may leave its row outside.
function bringIntoView(list: HTMLElement, row: HTMLElement) {
  const box = row.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  // As far from the edges as the first and last rows stand, so Home and End scroll all the way.
  const margin = LIST_PADDING_PX + ROW_GAP_PX;
  const top = view.top + list.clientTop + margin;
  const bottom = view.top + list.clientTop + list.clientHeight - margin;
  if (box.top < top) list.scrollTop -= top - box.top;
  else if (box.bottom > bottom) list.scrollTop += Math.min(box.bottom - bottom, box.top - top);
}

// A menu opened from the keyboard appears below the node's own row.
function menuEventAt(element: HTMLElement): MenuOpenEvent {
  const box = rowOf(element).getBoundingClientRect();
  return { clientX: box.left + 8, clientY: box.bottom, preventDefault: () => {} };
}

export function TreeSidebar(props: TreeSidebarProps) {
  const { groups: allGroups, selection, renaming, joinedKeyId = null, onContextMenuEmpty, ref } =
    props;
  const [filterText, setFilterText] = useState("");
  const query = filterQuery(filterText);
  const filtering = query !== null;
  // The groups' own open state, and the one a filtered tree uses instead, in which every shown
  // group starts open; clearing the filter drops the latter, so the own state comes back.
  const [ownExpanded, setOwnExpanded] = useState<Expanded>({});
  const [filterExpanded, setFilterExpanded] = useState<Expanded>({});
  const expanded = filtering ? filterExpanded : ownExpanded;
  const setExpanded = filtering ? setFilterExpanded : setOwnExpanded;
  const [wasFiltering, setWasFiltering] = useState(filtering);
  const [seenSelection, setSeenSelection] = useState(selection);
  // The node holding the focus while the focus is in the tree.
  const [focused, setFocused] = useState<NodeRef | null>(null);
  const [focusRequest, setFocusRequest] = useState<FocusRequest | null>(null);
  const typed = useRef({ text: "", at: -Infinity });

  if (wasFiltering !== filtering) {
    setWasFiltering(filtering);
    if (!filtering) setFilterExpanded({});
  }
  // Opening the group of a newly selected key happens while drawing, not in an effect, so
  // a rename field created in a collapsed group is already visible when it takes the focus.
  // Both states open it: the key stays in view once the filter is cleared.
  if (seenSelection !== selection) {
    setSeenSelection(selection);
    if (selection?.type === "key") {
      const groupId = selection.groupId;
      if (!isOpen(ownExpanded, groupId)) setOwnExpanded({ ...ownExpanded, [groupId]: true });
      if (!isOpen(filterExpanded, groupId)) {
        setFilterExpanded({ ...filterExpanded, [groupId]: true });
      }
    }
  }

  // The node being renamed stays in a filtered tree whatever its name, until the rename ends.
  // A query that extends the last one can only match within the groups shown for that one, so
  // typing on narrows the last result instead of searching the whole catalogue again.
  const lastFilter = useRef<LastFilter | null>(null);
  const groups = useMemo(() => {
    if (query === null) return allGroups;
    const last = lastFilter.current;
    const narrowing =
      last !== null &&
      last.from === allGroups &&
      last.renaming === renaming &&
      query.includes(last.query);
    const byId = narrowing ? new Map(allGroups.map((g) => [g.id, g])) : null;
    const candidates = byId ? last!.shown.map((g) => byId.get(g.id)!) : allGroups;
    const shown = filterGroups(candidates, query, renaming);
    lastFilter.current = { from: allGroups, query, renaming, shown };
    return shown;
  }, [allGroups, query, renaming]);

  const toggle = useCallback(
    (groupId: string) =>
      setExpanded((current) => ({ ...current, [groupId]: !isOpen(current, groupId) })),
    [setExpanded],
  );

  const nodes = useMemo(
    () => visibleNodes(groups, (groupId) => isOpen(expanded, groupId)),
    [groups, expanded],
  );
  const shown = (node: NodeRef | null) =>
    node !== null && nodes.some((visible) => sameSelection(visible.ref, node));
  // The one node Tab stops at: the focused one, else the selected one, else the first.
  const tabStop = [focused, selection].find(shown) ?? nodes[0]?.ref ?? null;

  const windowed = useMemo(
    () =>
      groups.reduce((rows, group) => rows + groupRows(group), 0) >
      (filtering ? FILTERED_WINDOWED_ROWS : WINDOWED_ROWS),
    [groups, filtering],
  );
  const list = useRef<HTMLUListElement>(null);
  const filterField = useRef<HTMLInputElement>(null);

  // Where the unfiltered tree was scrolled to, so clearing the filter comes back there; each
  // new query shows its matches from the top.
  const ownScrollTop = useRef(0);
  const lastQuery = useRef(query);
  useLayoutEffect(() => {
    const element = list.current;
    if (!element || lastQuery.current === query) return;
    if (lastQuery.current === null) ownScrollTop.current = element.scrollTop;
    element.scrollTop = query === null ? ownScrollTop.current : 0;
    lastQuery.current = query;
  }, [query]);

  useEffect(() => {
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
      if (event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      filterField.current?.focus();
      filterField.current?.select();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);

  // Groups that are always drawn: the ones holding the selection and the rename field, so the
  // field keeps its focus and its text while scrolled out of view, and the ones holding the
  // focus and the node about to take it, so the keyboard can reach them.
  const requested =
    focusRequest === null
      ? null
      : shown(focusRequest.node)
        ? focusRequest.node
        : focusRequest.around && focusRequest.node
          ? nodeInPlaceOf(focusRequest.around, focusRequest.node, shown)
          : null;
  const pinnedIds = [selection, renaming, focused, requested].map((n) => n?.groupId);
  const pinnedKey = pinnedIds.join("\n");
  const pinned = useMemo(() => {
    if (!windowed) return [];
    const ids = new Set(pinnedKey.split("\n"));
    return groups.flatMap((group, index) => (ids.has(group.id) ? [index] : []));
  }, [windowed, groups, pinnedKey]);
  const keys = useMemo(() => groups.map((group) => group.id), [groups]);
  const view = useTreeWindow({
    enabled: windowed,
    keys,
    lines: (index) => (isOpen(expanded, groups[index].id) ? groupRows(groups[index]) : 1),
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

  // The request is drawn first (its group pinned), then focused.
  useLayoutEffect(() => {
    if (!focusRequest) return;
    setFocusRequest(null);
    const target = requested ?? tabStop;
    const element = target && nodeElement(list.current, target);
    if (element) {
      element.focus({ preventScroll: true });
      bringIntoView(list.current!, rowOf(element));
    } else list.current?.focus();
  });

  const latestNodes = useLatest(nodes);
  useImperativeHandle(
    ref,
    () => ({
      focusNode: (node) => setFocusRequest({ node }),
      focusAfterRemoving: (node) => setFocusRequest({ node, around: latestNodes.current }),
    }),
    [latestNodes],
  );

  const select = (node: NodeRef) => {
    if (node.type === "group") props.onSelectGroup(node.groupId);
    else props.onSelectKey(node.groupId, node.keyId);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const target = event.target as HTMLElement;
    const node = nodeOf(target);
    if (!node) {
      // Only the empty tree itself takes the focus; its menu is the empty area's.
      if (target === list.current && isMenuKey(event)) {
        event.preventDefault();
        onContextMenuEmpty(menuEventAt(target));
      }
      return;
    }
    const at = nodes.findIndex((visible) => sameSelection(visible.ref, node));
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    const typing = event.timeStamp - typed.current.at < TYPE_AHEAD_MS;
    if (plain && event.key.length === 1 && (event.key !== " " || typing)) {
      event.preventDefault();
      const text = (typing ? typed.current.text : "") + event.key;
      typed.current = { text, at: event.timeStamp };
      const to = typeAheadTarget(nodes, at, text, text.length > 1);
      if (to && !sameSelection(to, node)) {
        select(to);
        setFocusRequest({ node: to });
      }
      return;
    }
    const action = treeKeyAction(nodes, node, (groupId) => isOpen(expanded, groupId), event);
    if (!action) return;
    event.preventDefault();
    switch (action.kind) {
      case "move":
        select(action.to);
        setFocusRequest({ node: action.to });
        break;
      case "open":
      case "close":
        setExpanded((current) => ({ ...current, [action.groupId]: action.kind === "open" }));
        break;
      case "activate":
        // As a click on the node: a group that is already selected opens or closes.
        if (node.type === "group" && sameSelection(selection, node)) toggle(node.groupId);
        select(node);
        break;
      case "rename":
        props.onRenameNode?.(node);
        break;
      case "delete":
        setFocusRequest({ node, around: nodes });
        props.onDeleteNode?.(node);
        break;
      case "menu":
        if (node.type === "group") props.onContextMenuGroup(menuEventAt(target), node.groupId);
        else props.onContextMenuKey(menuEventAt(target), node.groupId, node.keyId);
        break;
    }
  };

  // A name that no longer matches the filter takes its node out of view; the focus then goes to
  // the node that took its place.
  const renameDone = useCallback(
    (node: NodeRef, refocus: boolean) => {
      if (refocus) setFocusRequest({ node, around: latestNodes.current });
    },
    [latestNodes],
  );

  const node = (group: KeyGroup, index: number, top?: number) => (
    <GroupNode
      key={group.id}
      group={group}
      position={index + 1}
      count={groups.length}
      open={isOpen(expanded, group.id)}
      selected={selection?.groupId === group.id ? selection : null}
      renaming={renaming?.groupId === group.id ? renaming : null}
      joinedKeyId={group.keys.some((key) => key.id === joinedKeyId) ? joinedKeyId : null}
      tabStop={tabStop?.groupId === group.id ? tabStop : null}
      top={top}
      measure={windowed ? view.measure : undefined}
      onToggle={toggle}
      onSelectGroup={props.onSelectGroup}
      onSelectKey={props.onSelectKey}
      onContextMenuGroup={props.onContextMenuGroup}
      onContextMenuKey={props.onContextMenuKey}
      onRenameCommit={props.onRenameCommit}
      onRenameCancel={props.onRenameCancel}
      onRenameDone={renameDone}
    />
  );

  return (
    <div className="tree-sidebar" onContextMenu={onContextMenuEmpty}>
      <input
        ref={filterField}
        type="search"
        className="tree-filter"
        placeholder="Filter"
        aria-label="Filter"
        title="Filter the groups and keys by name (Ctrl+F)"
        spellCheck={false}
        autoComplete="off"
        value={filterText}
        onChange={(event) => setFilterText(event.target.value)}
        onFocus={() => foldNames(allGroups)}
        onKeyDown={(event) => {
          // Escape clears and goes back to the tree; Down goes to the tree as it is.
          if (event.key === "Escape") {
            event.preventDefault();
            setFilterText("");
            setFocusRequest({ node: selection });
          } else if (event.key === "ArrowDown") {
            event.preventDefault();
            setFocusRequest({ node: null });
          }
        }}
        // Its own text menu (paste, undo) beats the tree's "Add group".
        onContextMenu={(event) => event.stopPropagation()}
      />
      <ul
        ref={list}
        role="tree"
        aria-label="Groups and keys"
        tabIndex={tabStopDrawn ? undefined : 0}
        className={`tree-view has-collapse-button has-connector has-container${windowed ? " tree-view-windowed" : ""}`}
        onKeyDown={onKeyDown}
        onFocus={(event) => {
          const at = nodeOf(event.target);
          if (at) setFocused(at);
          else if (event.target === list.current && tabStop) setFocusRequest({ node: tabStop });
        }}
        onBlur={(event) => {
          if (!list.current?.contains(event.relatedTarget as Node | null)) setFocused(null);
        }}
      >
        {windowed ? (
          <>
            <li
              className="tree-view-sizer"
              role="none"
              aria-hidden="true"
              style={{ height: Math.max(0, view.totalHeight - 2 * LIST_PADDING_PX) }}
            />
            {view.rows.map((row) => node(groups[row.index], row.index, row.top - ROW_GAP_PX))}
          </>
        ) : (
          groups.map((group, index) => node(group, index))
        )}
        {filtering && groups.length === 0 && (
          <li className="tree-empty-hint tree-no-matches" role="none">
            No matches
          </li>
        )}
      </ul>
    </div>
  );
}

interface GroupNodeProps
  extends Omit<
    TreeSidebarProps,
    | "groups"
    | "selection"
    | "renaming"
    | "joinedKeyId"
    | "onContextMenuEmpty"
    | "onRenameNode"
    | "onDeleteNode"
    | "ref"
  > {
  group: KeyGroup;
  // Where the group stands among all of them, drawn or not, for assistive technology.
  position: number;
  count: number;
  open: boolean;
  // Only references into this group reach a row, so rows of other groups keep their props
  // and are not redrawn when the selection moves elsewhere.
  selected: NodeRef | null;
  renaming: NodeRef | null;
  joinedKeyId: string | null;
  tabStop: NodeRef | null;
  // Where a windowed row goes, and how its height is reported.
  top?: number;
  measure?: (element: HTMLElement | null) => (() => void) | undefined;
  onToggle: (groupId: string) => void;
  onRenameDone: (node: NodeRef, refocus: boolean) => void;
}

const GroupNode = memo(function GroupNode({
  group,
  position,
  count,
  open,
  selected,
  renaming,
  joinedKeyId,
  tabStop,
  top,
  measure,
  onToggle,
  onSelectGroup,
  onSelectKey,
  onContextMenuGroup,
  onContextMenuKey,
  onRenameCommit,
  onRenameCancel,
  onRenameDone,
}: GroupNodeProps) {
  const ref: NodeRef = { type: "group", groupId: group.id };
  const groupSelected = sameSelection(selected, ref);
  const groupRenaming = sameSelection(renaming, ref);

  const onRowClick = (event: MouseEvent<HTMLElement>) => {
    // The open state follows `expanded` alone, never the disclosure element's own toggle.
    event.preventDefault();
    if (groupRenaming) return;
    const row = event.currentTarget.getBoundingClientRect();
    if (event.clientX < row.left || groupSelected) onToggle(group.id);
    onSelectGroup(group.id);
    focusClicked(event.currentTarget);
  };

  return (
    <li
      ref={measure}
      data-window-key={measure ? group.id : undefined}
      style={top === undefined ? undefined : { top }}
      role="treeitem"
      data-node={nodeAttribute(ref)}
      tabIndex={sameSelection(tabStop, ref) ? 0 : -1}
      aria-expanded={open}
      aria-selected={groupSelected}
      aria-level={1}
      aria-posinset={position}
      aria-setsize={count}
    >
      <details open={open}>
        <summary
          tabIndex={-1}
          className={groupSelected ? "tree-node-selected" : undefined}
          onClick={onRowClick}
          onContextMenu={(event) => {
            event.stopPropagation();
            onContextMenuGroup(event, group.id);
          }}
        >
          {groupRenaming ? (
            <TreeRenameInput
              initialValue={group.name}
              onCommit={onRenameCommit}
              onCancel={onRenameCancel}
              onDone={(refocus) => onRenameDone(ref, refocus)}
            />
          ) : (
            <NodeName name={group.name} />
          )}
        </summary>
        <ul role="group">
          {group.keys.length === 0 ? (
            <li className="tree-empty-hint" role="none">
              No keys
            </li>
          ) : (
            group.keys.map((key, index) => {
              const keyRef: NodeRef = { type: "key", groupId: group.id, keyId: key.id };
              return (
                <li
                  key={key.id}
                  role="treeitem"
                  data-node={nodeAttribute(keyRef)}
                  tabIndex={sameSelection(tabStop, keyRef) ? 0 : -1}
                  aria-selected={sameSelection(selected, keyRef)}
                  aria-level={2}
                  aria-posinset={index + 1}
                  aria-setsize={group.keys.length}
                >
                  {sameSelection(renaming, keyRef) ? (
                    <TreeRenameInput
                      initialValue={key.name}
                      onCommit={onRenameCommit}
                      onCancel={onRenameCancel}
                      onDone={(refocus) => onRenameDone(keyRef, refocus)}
                    />
                  ) : (
                    <a
                      href="#"
                      tabIndex={-1}
                      className={
                        [
                          sameSelection(selected, keyRef) && "tree-node-selected",
                          key.id === joinedKeyId && "tree-node-joined",
                        ]
                          .filter(Boolean)
                          .join(" ") || undefined
                      }
                      onClick={(event) => {
                        event.preventDefault();
                        onSelectKey(group.id, key.id);
                        focusClicked(event.currentTarget);
                      }}
                      onContextMenu={(event) => {
                        event.stopPropagation();
                        onContextMenuKey(event, group.id, key.id);
                      }}
                    >
                      <NodeName name={key.name} />
                      {key.id === joinedKeyId && (
                        <span
                          className="tree-joined-marker"
                          role="img"
                          aria-label="joined"
                          title="This machine joined with this key."
                        />
                      )}
                    </a>
                  )}
                </li>
              );
            })
          )}
        </ul>
      </details>
    </li>
  );
});

// A click gives the focus to the clicked node without scrolling: the row is where the pointer
// is, and a group's item, keys and all, brought into view would move it away from there.
function focusClicked(row: HTMLElement) {
  row.closest<HTMLElement>("[data-node]")?.focus({ preventScroll: true });
}

// A row's name, cut off with an ellipsis when the sidebar is too narrow for it; the whole name
// then shows as the tooltip. Whether it is cut off is only known once laid out, so it is
// asked when the pointer arrives rather than on every drawing.
function NodeName({ name }: { name: string }) {
  return (
    <span
      className="tree-node-name"
      onMouseEnter={(event) => {
        const element = event.currentTarget;
        if (element.scrollWidth > element.clientWidth) element.title = name;
        else element.removeAttribute("title");
      }}
    >
      {name}
    </span>
  );
}
