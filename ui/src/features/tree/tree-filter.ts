import type { HeadscaleKey, KeyGroup, NodeRef } from "../../types";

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

// What `headscale preauthkeys list` shows of a key: "hskey-auth-" and the 12 characters after
// it (Headscale 0.29, hscontrol/db/preauth_keys.go). The secret after it is never matched, nor
// is any part of a key of another form.
const AUTH_KEY_PREFIX = "hskey-auth-";
const PUBLIC_PREFIX_LENGTH = AUTH_KEY_PREFIX.length + 12;

export function publicPrefix(authKey: string): string | null {
  const key = authKey.trim();
  return key.startsWith(AUTH_KEY_PREFIX) && key.length > PUBLIC_PREFIX_LENGTH
    ? key.slice(0, PUBLIC_PREFIX_LENGTH)
    : null;
}

const foldedPrefixes = new WeakMap<HeadscaleKey, string>();
function foldedPrefix(key: HeadscaleKey): string {
  let prefix = foldedPrefixes.get(key);
  if (prefix === undefined) {
    prefix = publicPrefix(key.authKey)?.toLowerCase() ?? "";
    foldedPrefixes.set(key, prefix);
  }
  return prefix;
}

const keyMatches = (key: HeadscaleKey, query: string) =>
  foldedName(key).includes(query) || foldedPrefix(key).includes(query);

// The query as matched, or null when it filters nothing.
export function filterQuery(text: string): string | null {
  const query = foldText(text.trim());
  return query === "" ? null : query;
}

// The groups a filtered tree shows, in catalogue order: a group whose name matches with all its
// keys, a group holding keys whose names or public prefixes match with only those keys. The
// secret part of an auth key is never searched. `keep` names nodes that are shown whatever their names (the one being renamed,
// which must stay on screen until the rename ends; those added since the filter was typed),
// each together with its group.
export function filterGroups(
  groups: readonly KeyGroup[],
  query: string,
  keep: readonly NodeRef[] = [],
): KeyGroup[] {
  const keptGroups = new Set<string>();
  const keptKeys = new Map<string, Set<string>>();
  for (const node of keep) {
    if (node.type === "group") keptGroups.add(node.groupId);
    else keptKeys.set(node.groupId, (keptKeys.get(node.groupId) ?? new Set()).add(node.keyId));
  }
  const shown: KeyGroup[] = [];
  for (const group of groups) {
    if (foldedName(group).includes(query) || keptGroups.has(group.id)) {
      shown.push(group);
      continue;
    }
    const kept = keptKeys.get(group.id);
    const keys = group.keys.filter((key) => kept?.has(key.id) || keyMatches(key, query));
    if (keys.length === 0) continue;
    // A group whose keys all match keeps its record, so its row need not be drawn again.
    shown.push(keys.length === group.keys.length ? group : { ...group, keys });
  }
  return shown;
}

// The groups and keys in `after` that `before` did not hold, in catalogue order.
export function addedNodes(before: readonly KeyGroup[], after: readonly KeyGroup[]): NodeRef[] {
  const known = new Map(before.map((group) => [group.id, new Set(group.keys.map((k) => k.id))]));
  const added: NodeRef[] = [];
  for (const group of after) {
    const keys = known.get(group.id);
    if (keys === undefined) {
      added.push({ type: "group", groupId: group.id });
      continue;
    }
    for (const key of group.keys) {
      if (!keys.has(key.id)) added.push({ type: "key", groupId: group.id, keyId: key.id });
    }
  }
  return added;
}

// Folds every name ahead of the first keystroke (the filter field calls it when it takes the
// focus), so typing never waits for it.
export function foldNames(groups: readonly KeyGroup[]): void {
  for (const group of groups) {
    foldedName(group);
    for (const key of group.keys) {
      foldedName(key);
      foldedPrefix(key);
    }
  }
}
