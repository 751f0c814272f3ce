import { memo, type MouseEvent } from "react";
import type { HeadscaleKey, KeyGroup, MenuOpenEvent, NodeRef } from "../../types";
import { groupRef, keyRef, sameNode } from "../catalogue";
import { TreeRenameInput } from "./tree-rename-input";

// 7.css: the list's 6px padding, and 4px above every row.
export const LIST_PADDING_PX = 6;
export const ROW_GAP_PX = 4;

// Each focusable node carries its reference, so key presses and focus changes find their node.
const nodeAttribute = (ref: NodeRef) =>
  JSON.stringify(ref.type === "group" ? [ref.groupId] : [ref.groupId, ref.keyId]);

export function nodeOf(element: EventTarget | null): NodeRef | null {
  const value = element instanceof HTMLElement ? element.dataset.node : undefined;
  if (value === undefined) return null;
  const [groupId, keyId] = JSON.parse(value) as string[];
  return keyId === undefined ? groupRef(groupId) : keyRef(groupId, keyId);
}

export function nodeElement(list: HTMLElement | null, ref: NodeRef): HTMLElement | null {
  const wanted = nodeAttribute(ref);
  for (const element of list?.querySelectorAll<HTMLElement>("[data-node]") ?? []) {
    if (element.dataset.node === wanted) return element;
  }
  return null;
}

// A group's row is its summary; a key's item is its row.
export const rowOf = (element: HTMLElement): HTMLElement =>
  element.querySelector<HTMLElement>(":scope > details > summary") ?? element;

// Scrolls the tree just enough to show the whole row. The row alone: a group's item also holds
// its keys, and one taller than the tree brought into view as a whole may leave its row outside.
export function bringIntoView(list: HTMLElement, row: HTMLElement) {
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
export function menuEventAt(element: HTMLElement): MenuOpenEvent {
  const box = rowOf(element).getBoundingClientRect();
  return { clientX: box.left + 8, clientY: box.bottom, preventDefault: () => {} };
}

// What the tree reports back to the page. Each is the same function for the page's whole life,
// so a row is redrawn only when what it shows changes.
export interface TreeActions {
  select: (node: NodeRef) => void;
  // A right-click or the menu key on a node, or on the tree's empty area (null).
  openMenu: (event: MenuOpenEvent, node: NodeRef | null) => void;
  commitRename: (name: string) => void;
  cancelRename: () => void;
  // F2 and Delete on the focused node.
  startRename?: (node: NodeRef) => void;
  delete?: (node: NodeRef) => void;
}

export interface GroupRowProps {
  group: KeyGroup;
  // Where the group stands among all of them, drawn or not, for assistive technology.
  position: number;
  count: number;
  open: boolean;
  // Only references into this group reach a row, so rows of other groups keep their props
  // and are not redrawn when the selection moves elsewhere.
  selected: NodeRef | null;
  renaming: NodeRef | null;
  // The node whose context menu is open, when it is in this group.
  menuTarget: NodeRef | null;
  joinedKeyId: string | null;
  tabStop: NodeRef | null;
  // The ref of each key's row, which the row drawn in its place takes the focus over through.
  carryFocus?: (row: HTMLElement | null) => (() => void) | undefined;
  // Where a windowed row goes, and how its height is reported.
  top?: number;
  measure?: (element: HTMLElement | null) => (() => void) | undefined;
  actions: TreeActions;
  onToggle: (groupId: string) => void;
  onRenameDone: (node: NodeRef, refocus: boolean) => void;
}

// One group of the tree: its row, and below it its keys' rows or the "No keys" hint.
export const GroupRow = memo(function GroupRow({
  group,
  position,
  count,
  open,
  selected,
  renaming,
  menuTarget,
  joinedKeyId,
  tabStop,
  carryFocus,
  top,
  measure,
  actions,
  onToggle,
  onRenameDone,
}: GroupRowProps) {
  const ref = groupRef(group.id);
  const groupSelected = sameNode(selected, ref);
  const groupRenaming = sameNode(renaming, ref);

  const onRowClick = (event: MouseEvent<HTMLElement>) => {
    // The open state follows `expanded` alone, never the disclosure element's own toggle.
    event.preventDefault();
    if (groupRenaming) return;
    const row = event.currentTarget.getBoundingClientRect();
    if (event.clientX < row.left || groupSelected) onToggle(group.id);
    actions.select(ref);
    focusClicked(event.currentTarget);
  };

  return (
    <li
      ref={measure}
      data-window-key={measure ? group.id : undefined}
      style={top === undefined ? undefined : { top }}
      role="treeitem"
      data-node={nodeAttribute(ref)}
      className={sameNode(menuTarget, ref) ? MENU_TARGET : undefined}
      tabIndex={sameNode(tabStop, ref) ? 0 : -1}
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
            actions.openMenu(event, ref);
          }}
        >
          {groupRenaming ? (
            <TreeRenameInput
              initialValue={group.name}
              onCommit={actions.commitRename}
              onCancel={actions.cancelRename}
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
            group.keys.map((key, index) => (
              <KeyRow
                key={rowReactKey(
                  key.id,
                  key.name,
                  key.id === joinedKeyId,
                  sameNode(renaming, keyRef(group.id, key.id)),
                )}
                groupId={group.id}
                keyItem={key}
                position={index + 1}
                count={group.keys.length}
                selected={selected}
                renaming={renaming}
                menuTarget={menuTarget}
                joined={key.id === joinedKeyId}
                tabStop={tabStop}
                carryFocus={carryFocus}
                actions={actions}
                onRenameDone={onRenameDone}
              />
            ))
          )}
        </ul>
      </details>
    </li>
  );
});

interface KeyRowProps extends Pick<
  GroupRowProps,
  | "position"
  | "count"
  | "selected"
  | "renaming"
  | "menuTarget"
  | "tabStop"
  | "carryFocus"
  | "actions"
  | "onRenameDone"
> {
  groupId: string;
  keyItem: HeadscaleKey;
  joined: boolean;
}

function KeyRow({
  groupId,
  keyItem: key,
  position,
  count,
  selected,
  renaming,
  menuTarget,
  joined,
  tabStop,
  carryFocus,
  actions,
  onRenameDone,
}: KeyRowProps) {
  const ref = keyRef(groupId, key.id);
  const keySelected = sameNode(selected, ref);
  return (
    <li
      ref={carryFocus}
      role="treeitem"
      data-node={nodeAttribute(ref)}
      className={sameNode(menuTarget, ref) ? MENU_TARGET : undefined}
      tabIndex={sameNode(tabStop, ref) ? 0 : -1}
      aria-selected={keySelected}
      aria-level={2}
      aria-posinset={position}
      aria-setsize={count}
    >
      {sameNode(renaming, ref) ? (
        <TreeRenameInput
          initialValue={key.name}
          onCommit={actions.commitRename}
          onCancel={actions.cancelRename}
          onDone={(refocus) => onRenameDone(ref, refocus)}
        />
      ) : (
        <a
          href="#"
          tabIndex={-1}
          className={
            [keySelected && "tree-node-selected", joined && "tree-node-joined"]
              .filter(Boolean)
              .join(" ") || undefined
          }
          onClick={(event) => {
            event.preventDefault();
            actions.select(ref);
            focusClicked(event.currentTarget);
          }}
          onContextMenu={(event) => {
            event.stopPropagation();
            actions.openMenu(event, ref);
          }}
        >
          <NodeName name={key.name} />
          {joined && (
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
}

// A row is drawn anew when its words change (a new name, the joined marker coming or going, its
// rename field coming or going, whose label "Name" the row is named by meanwhile): a screen
// reader keeps the name it first read of a node, and WebKitGTK tells it of no change.
// Its rename field is gone by then, and the focus request that follows a rename finds the
// new row by its node; a key's row that had the focus hands it on through `carryFocus`.
export const rowReactKey = (id: string, name: string, joined = false, renaming = false) =>
  `${id}\n${name}${joined ? "\njoined" : ""}${renaming ? "\nrenaming" : ""}`;

// The node whose menu is open wears the focus's outline (app.css).
const MENU_TARGET = "tree-node-menu-target";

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
