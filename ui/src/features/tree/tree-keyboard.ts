// The tree's keyboard model, the one of desktop tree views: what a key press on the focused
// node does, given the nodes in view. Pure, so every key can be checked from a table.
import { groupRef, keyRef, sameNode } from "../catalogue";
import type { KeyGroup, NodeRef } from "../../types";

export interface TreeNode {
  readonly ref: NodeRef;
  readonly name: string;
}

// Every node a user can see and reach, in order: each group, then its keys when it is open.
export function visibleNodes(
  groups: readonly KeyGroup[],
  isOpen: (groupId: string) => boolean,
): TreeNode[] {
  const nodes: TreeNode[] = [];
  for (const group of groups) {
    nodes.push({ ref: groupRef(group.id), name: group.name });
    if (!isOpen(group.id)) continue;
    for (const key of group.keys) {
      nodes.push({ ref: keyRef(group.id, key.id), name: key.name });
    }
  }
  return nodes;
}

export type TreeAction =
  // Move the focus, and the selection with it.
  | { readonly kind: "move"; readonly to: NodeRef }
  | { readonly kind: "open" | "close"; readonly groupId: string }
  | { readonly kind: "activate" | "rename" | "delete" | "menu"; readonly node: NodeRef };

export interface TreeKeyPress {
  readonly key: string;
  readonly shiftKey?: boolean;
  readonly ctrlKey?: boolean;
  readonly altKey?: boolean;
  readonly metaKey?: boolean;
}

export const isMenuKey = (event: TreeKeyPress) =>
  event.key === "ContextMenu" || (event.key === "F10" && !!event.shiftKey);

// Letters typed within this time of each other search for one name together.
export const TYPE_AHEAD_MS = 700;

// The next node after `from` (wrapping, `from` itself last) whose name starts with `prefix`,
// case-insensitively. A prefix of one letter repeated cycles through the names with that letter,
// as desktop trees do.
export function typeAheadTarget(
  nodes: readonly TreeNode[],
  from: number,
  prefix: string,
  includeFrom: boolean,
): NodeRef | null {
  const lower = prefix.toLocaleLowerCase();
  const search = [...lower].every((c) => c === lower[0]) ? lower[0] : lower;
  const start = includeFrom && search.length > 1 ? 0 : 1;
  for (let step = start; step <= nodes.length; ++step) {
    const node = nodes[(from + step) % nodes.length];
    if (node.name.toLocaleLowerCase().startsWith(search)) return node.ref;
  }
  return null;
}

// What `event` does on the focused node; null when the tree leaves the key alone. Type-ahead
// is handled by typeAheadTarget, since it keeps what was typed before.
export function treeKeyboardAction(
  nodes: readonly TreeNode[],
  focused: NodeRef,
  isOpen: (groupId: string) => boolean,
  event: TreeKeyPress,
): TreeAction | null {
  const at = nodes.findIndex((node) => sameNode(node.ref, focused));
  if (at < 0) return null;
  const move = (index: number): TreeAction | null =>
    index >= 0 && index < nodes.length && index !== at
      ? { kind: "move", to: nodes[index].ref }
      : null;
  if (isMenuKey(event)) return { kind: "menu", node: focused };
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return null;
  switch (event.key) {
    case "ArrowDown":
      return move(at + 1);
    case "ArrowUp":
      return move(at - 1);
    case "Home":
      return move(0);
    case "End":
      return move(nodes.length - 1);
    case "ArrowRight":
      if (focused.type !== "group") return null;
      if (!isOpen(focused.groupId)) return { kind: "open", groupId: focused.groupId };
      return nodes[at + 1]?.ref.type === "key" ? move(at + 1) : null;
    case "ArrowLeft":
      if (focused.type === "key") {
        return move(nodes.findIndex((node) => sameNode(node.ref, groupRef(focused.groupId))));
      }
      return isOpen(focused.groupId) ? { kind: "close", groupId: focused.groupId } : null;
    case "Enter":
    case " ":
      return { kind: "activate", node: focused };
    case "F2":
      return { kind: "rename", node: focused };
    case "Delete":
      return { kind: "delete", node: focused };
    default:
      return null;
  }
}

// Where the focus goes when `gone` has left the tree (deleted, or renamed out of a filter):
// the first node after it in `before`, the nodes as they were, that is still shown, else the
// nearest one before it, else nowhere. A node can take others with it (a group its keys, a
// filtered group its last matching key), so the neighbours are judged by what is shown now.
export function nodeInPlaceOf(
  before: readonly TreeNode[],
  gone: NodeRef,
  shown: (node: NodeRef) => boolean,
): NodeRef | null {
  const at = before.findIndex((node) => sameNode(node.ref, gone));
  if (at < 0) return null;
  const next = before.slice(at + 1).find((node) => shown(node.ref));
  if (next) return next.ref;
  return (
    before
      .slice(0, at)
      .reverse()
      .find((node) => shown(node.ref))?.ref ?? null
  );
}
