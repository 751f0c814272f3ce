import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { filterGroups, filterQuery } from "../tree-filter";
import type { KeyGroup, NodeRef } from "../types";

type Expanded = Readonly<Record<string, boolean>>;

const isOpenIn = (expanded: Expanded, groupId: string) => expanded[groupId] !== false;

interface LastFilter {
  readonly from: readonly KeyGroup[];
  readonly query: string;
  readonly renaming: NodeRef | null;
  readonly shown: readonly KeyGroup[];
}

export interface TreeFilterOptions {
  groups: readonly KeyGroup[];
  selection: NodeRef | null;
  renaming: NodeRef | null;
  // The tree's list, scrolled to the top for each new query and back when the filter clears.
  list: RefObject<HTMLElement | null>;
}

export interface TreeFilter {
  // The filter field's text.
  text: string;
  setText: (text: string) => void;
  // The query as matched, or null when the tree is shown whole.
  query: string | null;
  // The groups the tree shows, in catalogue order.
  groups: readonly KeyGroup[];
  isOpen: (groupId: string) => boolean;
  setOpen: (groupId: string, open: boolean) => void;
  toggle: (groupId: string) => void;
}

// The tree as its filter shows it: which groups, and which of them are open. A filtered tree
// has an open state of its own, in which every shown group starts open; clearing the filter
// drops it, so the groups' own state comes back, and so does where the tree was scrolled to.
export function useTreeFilter({
  groups: allGroups,
  selection,
  renaming,
  list,
}: TreeFilterOptions): TreeFilter {
  const [text, setText] = useState("");
  const query = filterQuery(text);
  const filtering = query !== null;
  const [ownExpanded, setOwnExpanded] = useState<Expanded>({});
  const [filterExpanded, setFilterExpanded] = useState<Expanded>({});
  const expanded = filtering ? filterExpanded : ownExpanded;
  const setExpanded = filtering ? setFilterExpanded : setOwnExpanded;
  const [wasFiltering, setWasFiltering] = useState(filtering);
  const [seenSelection, setSeenSelection] = useState(selection);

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
      if (!isOpenIn(ownExpanded, groupId)) setOwnExpanded({ ...ownExpanded, [groupId]: true });
      if (!isOpenIn(filterExpanded, groupId)) {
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

  const isOpen = useCallback((groupId: string) => isOpenIn(expanded, groupId), [expanded]);
  const setOpen = useCallback(
    (groupId: string, open: boolean) => setExpanded((current) => ({ ...current, [groupId]: open })),
    [setExpanded],
  );
  const toggle = useCallback(
    (groupId: string) =>
      setExpanded((current) => ({ ...current, [groupId]: !isOpenIn(current, groupId) })),
    [setExpanded],
  );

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
  }, [query, list]);

  return { text, setText, query, groups, isOpen, setOpen, toggle };
}
