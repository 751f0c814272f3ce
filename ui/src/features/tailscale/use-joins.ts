import { type RefObject, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { cancelJoin, connectKey, JOIN_UNDER_WAY } from "../../commands";
import { useNotify } from "../../components/notices";
import type { HeadscaleKey, NodeRef, Notice, TailscaleStatus } from "../../types";
import { explainJoinFailure } from "./join-refusals";

// A join under way. Where it was started decides where its outcome goes: one from a key's pane
// reports on that pane's result line while the pane shows the key, and in the corner notice
// otherwise; one from the key's menu always reports in the corner.
export interface RunningJoin {
  readonly id: number;
  readonly groupId: string;
  readonly keyId: string;
  readonly name: string;
  readonly origin: "pane" | "menu";
  // The machine was on the network: the join takes it off briefly for a fresh login.
  readonly switching: boolean;
}

// The outcome shown on one key's result line.
export interface JoinResult {
  readonly groupId: string;
  readonly keyId: string;
  readonly notice: Notice;
}

const showsKey = (selection: NodeRef | null, groupId: string, keyId: string) =>
  selection?.type === "key" && selection.groupId === groupId && selection.keyId === keyId;

export interface JoinDeps {
  // The selection of the latest drawing, read when a join ends.
  selection: RefObject<NodeRef | null>;
  refreshStatus: () => Promise<TailscaleStatus>;
  // The status of the latest drawing, read when a join starts: on a machine on the network,
  // the join is a switch.
  status: RefObject<TailscaleStatus | null>;
  // Names the key a join that worked was made with, and the status asked for right after it,
  // which says whom the machine joined as.
  onJoined: (keyId: string, status: TailscaleStatus) => void;
}

// The joins under way, the pane's result line, and the ways to start and cancel a join. The
// joins live here rather than in the pane, so that leaving the pane neither loses a join's
// outcome nor hides that it still runs.
export function useJoins(currentSelection: NodeRef | null, deps: JoinDeps) {
  const [joins, setJoins] = useState<readonly RunningJoin[]>([]);
  const [result, setResult] = useState<JoinResult | null>(null);
  const nextId = useRef(0);
  // Joins asked for and not yet answered, read when the next is asked for: the drawn list may
  // lag behind a second press in the same frame.
  const underWay = useRef(0);
  const { selection, status, refreshStatus, onJoined } = deps;
  const { show: showNotice } = useNotify();

  // A result line belongs to its pane: once the selection moves on, it is gone.
  useEffect(() => {
    setResult((shown) =>
      shown && !showsKey(currentSelection, shown.groupId, shown.keyId) ? null : shown,
    );
  }, [currentSelection]);

  const startJoin = useCallback(
    (groupId: string, key: HeadscaleKey, origin: RunningJoin["origin"]) => {
      nextId.current += 1;
      const onLine = () => origin === "pane" && showsKey(selection.current, groupId, key.id);
      if (underWay.current > 0) {
        const notice: Notice = { ok: false, message: JOIN_UNDER_WAY };
        if (onLine()) setResult({ groupId, keyId: key.id, notice });
        else showNotice(notice);
        return;
      }
      underWay.current += 1;
      const join: RunningJoin = {
        id: nextId.current,
        groupId,
        keyId: key.id,
        name: key.name,
        origin,
        switching: status.current?.state === "Running",
      };
      setJoins((running) => [...running, join]);
      // The line tells of the last attempt from the pane: only the next one there replaces it.
      if (origin === "pane") setResult(null);
      void connectKey(key.authKey)
        .then(
          (message): Notice => ({ ok: true, message }),
          (reason): Notice => ({ ok: false, message: explainJoinFailure(String(reason)) }),
        )
        .then((notice) => {
          underWay.current -= 1;
          setJoins((running) => running.filter((j) => j.id !== join.id));
          if (onLine()) setResult({ groupId, keyId: key.id, notice });
          else showNotice(notice);
          void refreshStatus().then((seen) => {
            if (notice.ok) onJoined(key.id, seen);
          });
        });
    },
    [selection, status, showNotice, refreshStatus, onJoined],
  );

  // Every join under way ends with "Join cancelled.", each through its own outcome.
  const cancel = useCallback(() => {
    cancelJoin().catch((reason) => showNotice({ ok: false, message: String(reason) }));
  }, [showNotice]);

  return useMemo(() => ({ joins, result, startJoin, cancel }), [joins, result, startJoin, cancel]);
}
