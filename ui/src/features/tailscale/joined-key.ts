import type { AppStore, TailscaleStatus } from "../../types";

// The key this machine last joined with, remembered beside the theme so that it survives a
// restart. Only its id is kept: the auth key itself stays in the catalogue file alone.
export const JOINED_KEY_STORAGE_KEY = "joinedKey";
// Beside it, for each key, whom the machine last joined as with it: "joinedKey" alone, as an
// earlier Keyvane wrote it, still reads (its mark then follows the state alone).
export const JOINED_AS_STORAGE_KEY = "joinedAs";
// The most keys whose last join is remembered; the oldest go first.
export const JOINED_AS_LIMIT = 200;

// Who the machine was right after a join, as its status told.
export interface JoinedAs {
  readonly user: string | null;
  readonly nodeId: string | null;
  readonly hostName: string | null;
  // When, as an ISO 8601 text.
  readonly at: string;
}

export type JoinHistory = Readonly<Record<string, JoinedAs>>;

export function readJoinedKey(): string | null {
  try {
    return window.localStorage.getItem(JOINED_KEY_STORAGE_KEY) || null;
  } catch {
    return null;
  }
}

export function storeJoinedKey(keyId: string | null): void {
  try {
    if (keyId === null) window.localStorage.removeItem(JOINED_KEY_STORAGE_KEY);
    else window.localStorage.setItem(JOINED_KEY_STORAGE_KEY, keyId);
  } catch {
    // Without storage the marker still follows joins; it is just not remembered.
  }
}

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

// What storage holds, entry by entry: one that is not a record of a join is left out rather
// than taken for one.
export function readJoinHistory(): JoinHistory {
  let parsed: unknown;
  try {
    parsed = JSON.parse(window.localStorage.getItem(JOINED_AS_STORAGE_KEY) ?? "{}");
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  const history: Record<string, JoinedAs> = {};
  for (const [keyId, entry] of Object.entries(parsed)) {
    if (typeof entry !== "object" || entry === null) continue;
    const record = entry as Record<string, unknown>;
    if (typeof record.at !== "string" || Number.isNaN(Date.parse(record.at))) continue;
    history[keyId] = {
      user: textOrNull(record.user),
      nodeId: textOrNull(record.nodeId),
      hostName: textOrNull(record.hostName),
      at: record.at,
    };
  }
  return history;
}

export function storeJoinHistory(history: JoinHistory): void {
  try {
    window.localStorage.setItem(JOINED_AS_STORAGE_KEY, JSON.stringify(history));
  } catch {
    // As with the joined key: it lasts as long as the page.
  }
}

// The history with `keyId`'s last join replaced: who a running machine says it is, or nothing
// when the status does not say it runs. The oldest entries go past JOINED_AS_LIMIT.
export function withJoin(
  history: JoinHistory,
  keyId: string,
  status: TailscaleStatus | null,
  at: Date,
): JoinHistory {
  const others = Object.fromEntries(Object.entries(history).filter(([id]) => id !== keyId));
  if (status?.state !== "Running") return others;
  const entry: JoinedAs = {
    user: status.user ?? null,
    nodeId: status.nodeId ?? null,
    hostName: status.hostName ?? null,
    at: at.toISOString(),
  };
  const kept = Object.entries(others)
    .sort(([, a], [, b]) => Date.parse(b.at) - Date.parse(a.at))
    .slice(0, JOINED_AS_LIMIT - 1);
  return Object.fromEntries([...kept, [keyId, entry]]);
}

// The last join with `keyId`, if one is remembered. (An id is any text a hand-edited file holds,
// "__proto__" too.)
export function joinOf(history: JoinHistory, keyId: string): JoinedAs | null {
  return Object.hasOwn(history, keyId) ? history[keyId] : null;
}

// Which key to mark: the remembered one, while the machine is on the network as the user and
// node it joined as, and the key is still in the catalogue. A join made outside Keyvane, or a
// machine that changed hands, hides the mark; so does any state but Running, without
// forgetting the key.
export function markedKey(
  store: AppStore,
  status: TailscaleStatus | null,
  joinedKeyId: string | null,
  history: JoinHistory = {},
): { groupId: string; keyId: string } | null {
  if (joinedKeyId === null || status?.state !== "Running") return null;
  const joinedAs = joinOf(history, joinedKeyId);
  if (
    joinedAs &&
    (joinedAs.user !== (status.user ?? null) || joinedAs.nodeId !== (status.nodeId ?? null))
  ) {
    return null;
  }
  for (const group of store.groups) {
    if (group.keys.some((key) => key.id === joinedKeyId)) {
      return { groupId: group.id, keyId: joinedKeyId };
    }
  }
  return null;
}

// The key pane's line about its key's last join.
export function lastJoinedText(joinedAs: JoinedAs): string {
  const when = new Date(joinedAs.at).toLocaleString(undefined, {
    dateStyle: "medium",
    timeStyle: "short",
  });
  const host = joinedAs.hostName ? ` (${joinedAs.hostName})` : "";
  return joinedAs.user
    ? `Last joined as ${joinedAs.user}${host}, ${when}`
    : `Last joined${host}, ${when}`;
}
