import { useCallback, useMemo, useState } from "react";
import type { TailscaleStatus } from "../../types";
import {
  type JoinHistory,
  readJoinedKey,
  readJoinHistory,
  storeJoinedKey,
  storeJoinHistory,
  withJoin,
} from "./joined-key";

// The id of the key this machine joined with and whom each key last joined as, as remembered
// in the web view's storage, and the ways to change them: a join that worked (with the status
// read right after it), and a leave that worked, which forgets the key but not its history.
export function useJoinedKey() {
  const [joinedKeyId, setJoinedKeyId] = useState<string | null>(readJoinedKey);
  const [history, setHistory] = useState<JoinHistory>(readJoinHistory);
  const rememberJoin = useCallback((keyId: string, status: TailscaleStatus | null) => {
    setJoinedKeyId(keyId);
    storeJoinedKey(keyId);
    // From storage, not the page's copy: another window may have joined meanwhile.
    const next = withJoin(readJoinHistory(), keyId, status, new Date());
    setHistory(next);
    storeJoinHistory(next);
  }, []);
  const forgetJoin = useCallback(() => {
    setJoinedKeyId(null);
    storeJoinedKey(null);
  }, []);
  return useMemo(
    () => ({ joinedKeyId, history, rememberJoin, forgetJoin }),
    [joinedKeyId, history, rememberJoin, forgetJoin],
  );
}
