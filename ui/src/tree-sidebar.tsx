import { memo, useCallback, useMemo, useRef, useState, type MouseEvent } from "react";
import { sameSelection } from "./catalogue";
import { TreeRenameInput } from "./tree-rename-input";
import { useTreeWindow } from "./tree-window";
import type { KeyGroup, NodeRef } from "./types";

export interface TreeSidebarProps {
  groups: readonly KeyGroup[];
  selection: NodeRef | null;
  renaming: NodeRef | null;
  onSelectGroup: (groupId: string) => void;
  onSelectKey: (groupId: string, keyId: string) => void;
  onContextMenuGroup: (event: MouseEvent, groupId: string) => void;
  onContextMenuKey: (event: MouseEvent, groupId: string, keyId: string) => void;
  onContextMenuEmpty: (event: MouseEvent) => void;
  onRenameCommit: (name: string) => void;
  onRenameCancel: () => void;
}

type Expanded = Readonly<Record<string, boolean>>;

const isOpen = (expanded: Expanded, groupId: string) => expanded[groupId] !== false;

// Rows a group takes when open: its own, and one per key or the "No keys" hint.
const groupRows = (group: KeyGroup) => 1 + Math.max(1, group.keys.length);
const ROW_PX = 20;

// Above this many rows only the groups in view are drawn: every 7.css tree row is a positioned
// box, and the web view's layout and scrolling slow down with each one of them.
export const WINDOWED_ROWS = 1500;
// 7.css: the list's 6px padding, and 4px above every row.
const LIST_PADDING_PX = 6;
const ROW_GAP_PX = 4;

export function TreeSidebar(props: TreeSidebarProps) {
  const { groups, selection, renaming, onContextMenuEmpty } = props;
  const [expanded, setExpanded] = useState<Expanded>({});
  const [seenSelection, setSeenSelection] = useState(selection);

  // Opening the group of a newly selected key happens while drawing, not in an effect, so
  // a rename field created in a collapsed group is already visible when it takes the focus.
  if (seenSelection !== selection) {
    setSeenSelection(selection);
    if (selection?.type === "key" && !isOpen(expanded, selection.groupId)) {
      setExpanded({ ...expanded, [selection.groupId]: true });
    }
  }

  const toggle = useCallback(
    (groupId: string) =>
      setExpanded((current) => ({ ...current, [groupId]: !isOpen(current, groupId) })),
    [],
  );

  const windowed = useMemo(
    () => groups.reduce((rows, group) => rows + groupRows(group), 0) > WINDOWED_ROWS,
    [groups],
  );
  const list = useRef<HTMLUListElement>(null);
  // The groups holding the selection and the rename field are always drawn, so the field keeps
  // its focus and its text while it is scrolled out of view.
  const pinned = useMemo(() => {
    if (!windowed) return [];
    const ids = new Set([selection?.groupId, renaming?.groupId]);
    return groups.flatMap((group, index) => (ids.has(group.id) ? [index] : []));
  }, [windowed, groups, selection, renaming]);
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
    overscanPx: 400,
  });

  const node = (group: KeyGroup, top?: number) => (
    <GroupNode
      key={group.id}
      group={group}
      open={isOpen(expanded, group.id)}
      selected={selection?.groupId === group.id ? selection : null}
      renaming={renaming?.groupId === group.id ? renaming : null}
      top={top}
      measure={windowed ? view.measure : undefined}
      onToggle={toggle}
      onSelectGroup={props.onSelectGroup}
      onSelectKey={props.onSelectKey}
      onContextMenuGroup={props.onContextMenuGroup}
      onContextMenuKey={props.onContextMenuKey}
      onRenameCommit={props.onRenameCommit}
      onRenameCancel={props.onRenameCancel}
    />
  );

  return (
    <div className="tree-sidebar" onContextMenu={onContextMenuEmpty}>
      <ul
        ref={list}
        className={`tree-view has-collapse-button has-connector has-container${windowed ? " tree-view-windowed" : ""}`}
      >
        {windowed ? (
          <>
            <li
              className="tree-view-sizer"
              aria-hidden="true"
              style={{ height: Math.max(0, view.totalHeight - 2 * LIST_PADDING_PX) }}
            />
            {view.rows.map((row) => node(groups[row.index], row.top - ROW_GAP_PX))}
          </>
        ) : (
          groups.map((group) => node(group))
        )}
      </ul>
    </div>
  );
}

interface GroupNodeProps
  extends Omit<TreeSidebarProps, "groups" | "selection" | "renaming" | "onContextMenuEmpty"> {
  group: KeyGroup;
  open: boolean;
  // Only references into this group reach a row, so rows of other groups keep their props
  // and are not redrawn when the selection moves elsewhere.
  selected: NodeRef | null;
  renaming: NodeRef | null;
  // Where a windowed row goes, and how its height is reported.
  top?: number;
  measure?: (element: HTMLElement | null) => (() => void) | undefined;
  onToggle: (groupId: string) => void;
}

const GroupNode = memo(function GroupNode({
  group,
  open,
  selected,
  renaming,
  top,
  measure,
  onToggle,
  onSelectGroup,
  onSelectKey,
  onContextMenuGroup,
  onContextMenuKey,
  onRenameCommit,
  onRenameCancel,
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
  };

  return (
    <li
      ref={measure}
      data-window-key={measure ? group.id : undefined}
      style={top === undefined ? undefined : { top }}
    >
      <details open={open}>
        <summary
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
            />
          ) : (
            group.name
          )}
        </summary>
        <ul>
          {group.keys.length === 0 ? (
            <li className="tree-empty-hint">No keys</li>
          ) : (
            group.keys.map((key) => {
              const keyRef: NodeRef = { type: "key", groupId: group.id, keyId: key.id };
              return (
                <li key={key.id}>
                  {sameSelection(renaming, keyRef) ? (
                    <TreeRenameInput
                      initialValue={key.name}
                      onCommit={onRenameCommit}
                      onCancel={onRenameCancel}
                    />
                  ) : (
                    <a
                      href="#"
                      className={sameSelection(selected, keyRef) ? "tree-node-selected" : undefined}
                      onClick={(event) => {
                        event.preventDefault();
                        onSelectKey(group.id, key.id);
                      }}
                      onContextMenu={(event) => {
                        event.stopPropagation();
                        onContextMenuKey(event, group.id, key.id);
                      }}
                    >
                      {key.name}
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
