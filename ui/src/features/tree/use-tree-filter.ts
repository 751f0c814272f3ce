import {
  type RefObject,
  useCallback,
  useDeferredValue,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import type { KeyGroup, NodeRef } from "../../types";
import { addedNodes, filterGroups, filterQuery } from "./tree-filter";

type Expanded = Readonly<Record<string, boolean>>;

const isOpenIn = (expanded: Expanded, groupId: string) => expanded[groupId] !== false;

interface LastFilter {
  readonly from: readonly KeyGroup[];
  readonly query: string;
  readonly keep: readonly NodeRef[];
  readonly shown: readonly KeyGroup[];
}

// The groups and keys added to the catalogue `from` while the filter's text was `text`.
interface AddedWhileFiltered {
  readonly text: string;
  readonly from: readonly KeyGroup[];
  readonly nodes: readonly NodeRef[];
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
  // The field shows each character at once; the tree, whose filtering of a large catalogue
  // takes longer than a keystroke, follows when it can, and a keystroke typed meanwhile
  // starts it over rather than waiting for it. A cleared filter (Escape) shows the whole tree
  // at once, since the focus goes back into it.
  const deferredText = useDeferredValue(text);
  const treeText = text === "" ? "" : deferredText;
  const query = filterQuery(treeText);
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

  // A group or key added while the tree is filtered stays in view whatever its name, until the
  // filter's text changes: it would otherwise vanish the moment it is named.
  const [added, setAdded] = useState<AddedWhileFiltered>(() => ({
    text: treeText,
    from: allGroups,
    nodes: [],
  }));
  if (added.text !== treeText) {
    setAdded({ text: treeText, from: allGroups, nodes: [] });
  } else if (filtering && added.from !== allGroups) {
    const more = addedNodes(added.from, allGroups);
    setAdded({
      text: treeText,
      from: allGroups,
      nodes: more.length > 0 ? [...added.nodes, ...more] : added.nodes,
    });
  }
  // So does the node being renamed, until the rename ends.
  const keep = useMemo(
    () => (renaming ? [renaming, ...added.nodes] : added.nodes),
    [renaming, added.nodes],
  );

  // A query that extends the last one can only match within the groups shown for that one, so
  // typing on narrows the last result instead of searching the whole catalogue again.
  const lastFilter = useRef<LastFilter | null>(null);
  const groups = useMemo(() => {
    if (query === null) return allGroups;
    const last = lastFilter.current;
    const narrowing =
      last !== null && last.from === allGroups && last.keep === keep && query.includes(last.query);
    const byId = narrowing ? new Map(allGroups.map((g) => [g.id, g])) : null;
    const candidates = byId ? last!.shown.map((g) => byId.get(g.id)!) : allGroups;
    const shown = filterGroups(candidates, query, keep);
    lastFilter.current = { from: allGroups, query, keep, shown };
    return shown;
  }, [allGroups, query, keep]);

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
