import {
  type FocusEvent,
  type Ref,
  type RefObject,
  useCallback,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { useLatest } from "../../hooks/use-latest";
import type { NodeRef } from "../../types";
import { sameNode } from "../catalogue";
import { nodeInPlaceOf, type TreeNode } from "./tree-keyboard";
import { bringIntoView, nodeElement, nodeOf, rowOf } from "./tree-row";

export interface TreeFocusHandle {
  // Focuses the node once it is drawn; none, or a node no longer shown, focuses where Tab
  // would enter the tree.
  focusNode(node: NodeRef | null): void;
  // Called just before the node is deleted: the focus goes to the node after it (else the one
  // before it, else the tree) once it is gone.
  focusAfterRemoving(node: NodeRef): void;
}

export interface TreeFocusOptions {
  // The nodes the tree shows, in order.
  nodes: readonly TreeNode[];
  selection: NodeRef | null;
  list: RefObject<HTMLElement | null>;
  // Where the tree hands its handle to the page.
  ref?: Ref<TreeFocusHandle>;
}

export interface TreeFocus extends TreeFocusHandle {
  // The node holding the focus while the focus is in the tree.
  focused: NodeRef | null;
  // The node about to take the focus, which must be drawn for that.
  requested: NodeRef | null;
  // The one node Tab stops at: the focused one, else the selected one, else the first.
  tabStop: NodeRef | null;
  // For the list: which node holds the focus, and the list itself handing it on.
  onFocus: (event: FocusEvent<HTMLElement>) => void;
  onBlur: (event: FocusEvent<HTMLElement>) => void;
  // The ref of a key's row, which hands a focus the row had to the row drawn in its place.
  carryFocus: (row: HTMLElement | null) => (() => void) | undefined;
}

// A node to focus once drawn. With `around`, the nodes shown when it was asked for, a node
// that is no longer shown hands the focus to its nearest neighbour that is.
interface FocusRequest {
  readonly node: NodeRef | null;
  readonly around?: readonly TreeNode[];
}

// The tree's one Tab stop and the focus asked for by the keyboard, menus and panes: a request
// is drawn first (the caller keeps its group drawn), then focused.
export function useTreeFocus({ nodes, selection, list, ref }: TreeFocusOptions): TreeFocus {
  const [focused, setFocused] = useState<NodeRef | null>(null);
  const [focusRequest, setFocusRequest] = useState<FocusRequest | null>(null);

  const shown = (node: NodeRef | null) =>
    node !== null && nodes.some((visible) => sameNode(visible.ref, node));
  const tabStop = [focused, selection].find(shown) ?? nodes[0]?.ref ?? null;
  const requested =
    focusRequest === null
      ? null
      : shown(focusRequest.node)
        ? focusRequest.node
        : focusRequest.around && focusRequest.node
          ? nodeInPlaceOf(focusRequest.around, focusRequest.node, shown)
          : null;

  useLayoutEffect(() => {
    if (!focusRequest) return;
    setFocusRequest(null);
    const target = requested ?? tabStop;
    const element = target && nodeElement(list.current, target);
    // A node's rename field, which takes the focus in a task of its own once it is drawn,
    // keeps it: a request for its node made meanwhile is answered already.
    const active = document.activeElement;
    const renaming = active?.matches(".tree-rename-input") && element?.contains(active);
    if (element && renaming) {
      bringIntoView(list.current!, rowOf(element));
    } else if (element) {
      element.focus({ preventScroll: true });
      bringIntoView(list.current!, rowOf(element));
    } else list.current?.focus();
  }, [focusRequest, requested, tabStop, list]);

  // A key's row is drawn anew when the joined marker comes or goes (tree-row.tsx), which a
  // status answer does at any moment, the focus on the row or not. The row drawn in its place
  // takes the focus over in the same drawing: left to a later task, the focus would wait on the
  // page body meanwhile, where a key pressed then goes astray.
  const carried = useRef<string | null>(null);
  const carryFocus = useCallback((row: HTMLElement | null) => {
    if (!row) return undefined;
    if (carried.current !== null && row.dataset.node === carried.current) {
      carried.current = null;
      row.focus({ preventScroll: true });
    }
    return () => {
      if (document.activeElement === row) carried.current = row.dataset.node ?? null;
    };
  }, []);
  // A row gone for good, its node with it, hands its focus to nobody.
  useLayoutEffect(() => {
    carried.current = null;
  });

  const latestNodes = useLatest(nodes);
  const focusNode = useCallback((node: NodeRef | null) => setFocusRequest({ node }), []);
  const focusAfterRemoving = useCallback(
    (node: NodeRef) => setFocusRequest({ node, around: latestNodes.current }),
    [latestNodes],
  );
  useImperativeHandle(ref, () => ({ focusNode, focusAfterRemoving }), [
    focusNode,
    focusAfterRemoving,
  ]);

  const onFocus = (event: FocusEvent<HTMLElement>) => {
    const at = nodeOf(event.target);
    if (at) setFocused(at);
    else if (event.target === list.current && tabStop) focusNode(tabStop);
  };
  const onBlur = (event: FocusEvent<HTMLElement>) => {
    if (!list.current?.contains(event.relatedTarget as Node | null)) setFocused(null);
  };

  return {
    focused,
    requested,
    tabStop,
    focusNode,
    focusAfterRemoving,
    onFocus,
    onBlur,
    carryFocus,
  };
}
