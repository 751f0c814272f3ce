import type { HeadscaleKey, KeyGroup, NodeRef } from "./types";

// Folds a name for matching: compatibility forms and accents go (é → e, ﬁ → fi), case goes.
export function foldText(text: string): string {
  return text
    .normalize("NFKD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase();
}

// Records are immutable and shared between catalogue versions, so a record's folded name is
// worked out once, not on every keystroke.
const folded = new WeakMap<KeyGroup | HeadscaleKey, string>();
function foldedName(record: KeyGroup | HeadscaleKey): string {
  let name = folded.get(record);
  if (name === undefined) {
    name = foldText(record.name);
    folded.set(record, name);
  }
  return name;
}

// The query as matched, or null when it filters nothing.
export function filterQuery(text: string): string | null {
  const query = foldText(text.trim());
  return query === "" ? null : query;
}

// The groups a filtered tree shows, in catalogue order: a group whose name matches with all its
// keys, a group holding keys whose names match with only those keys. Auth keys are never
// searched. `keep` names a node that is shown whatever its name (the one being renamed, which
// must stay on screen until the rename ends), together with its group.
export function filterGroups(
  groups: readonly KeyGroup[],
  query: string,
  keep: NodeRef | null = null,
): KeyGroup[] {
  const shown: KeyGroup[] = [];
  for (const group of groups) {
    if (
      foldedName(group).includes(query) ||
      (keep?.type === "group" && keep.groupId === group.id)
    ) {
      shown.push(group);
      continue;
    }
    const keepKey = keep?.type === "key" && keep.groupId === group.id ? keep.keyId : null;
    const keys = group.keys.filter((key) => key.id === keepKey || foldedName(key).includes(query));
    if (keys.length === 0) continue;
    // A group whose keys all match keeps its record, so its row need not be drawn again.
    shown.push(keys.length === group.keys.length ? group : { ...group, keys });
  }
  return shown;
}

// Folds every name ahead of the first keystroke (the filter field calls it when it takes the
// focus), so typing never waits for it.
export function foldNames(groups: readonly KeyGroup[]): void {
  for (const group of groups) {
    foldedName(group);
    for (const key of group.keys) foldedName(key);
  }
}
