import { memo, useState, type MouseEvent } from "react";
import { sameSelection } from "./catalogue";
import { TreeRenameInput } from "./tree-rename-input";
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

export function TreeSidebar(props: TreeSidebarProps) {
  const { groups, selection, onContextMenuEmpty } = props;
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

  const toggle = (groupId: string) =>
    setExpanded((current) => ({ ...current, [groupId]: !isOpen(current, groupId) }));

  return (
    <div className="tree-sidebar" onContextMenu={onContextMenuEmpty}>
      <ul className="tree-view has-collapse-button has-connector has-container">
        {groups.map((group) => (
          <GroupNode
            key={group.id}
            group={group}
            open={isOpen(expanded, group.id)}
            selected={
              selection?.groupId === group.id ? selection : null
            }
            renaming={props.renaming?.groupId === group.id ? props.renaming : null}
            onToggle={toggle}
            onSelectGroup={props.onSelectGroup}
            onSelectKey={props.onSelectKey}
            onContextMenuGroup={props.onContextMenuGroup}
            onContextMenuKey={props.onContextMenuKey}
            onRenameCommit={props.onRenameCommit}
            onRenameCancel={props.onRenameCancel}
          />
        ))}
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
  onToggle: (groupId: string) => void;
}

const GroupNode = memo(function GroupNode({
  group,
  open,
  selected,
  renaming,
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
    <li>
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
