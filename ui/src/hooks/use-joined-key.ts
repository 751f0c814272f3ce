import { useCallback, useState } from "react";
import { readJoinedKey, storeJoinedKey } from "../joined-key";

// The id of the key this machine joined with, as remembered in the web view's storage, and
// the way to change it: a key id after a join that worked, null after a leave that worked.
export function useJoinedKey(): [string | null, (keyId: string | null) => void] {
  const [joinedKeyId, setJoinedKeyId] = useState<string | null>(readJoinedKey);
  const remember = useCallback((keyId: string | null) => {
    setJoinedKeyId(keyId);
    storeJoinedKey(keyId);
  }, []);
  return [joinedKeyId, remember];
}
