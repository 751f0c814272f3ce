import { useCallback, useEffect, useState } from "react";
import type { CornerNoticeState } from "../corner-notice";
import type { AppStore } from "../types";
import { deletionMessage, type Deletion } from "../undo";

// The last deletion and the catalogue it left. The catalogue is replaced whole with every
// change, so any other value of it means something else has changed since: the offer ends then,
// and not when its notice goes.
interface Offer {
  readonly deletion: Deletion;
  readonly after: AppStore | null;
}

export function useDeletionOffer(
  store: AppStore,
  setNotice: (update: (notice: CornerNoticeState | null) => CornerNoticeState | null) => void,
) {
  const [offer, setOffer] = useState<Offer | null>(null);
  useEffect(() => {
    // The first catalogue seen after the deletion is the one it left.
    setOffer((current) =>
      current === null || current.after === store
        ? current
        : current.after === null
          ? { ...current, after: store }
          : null,
    );
  }, [store]);

  const offerUndo = useCallback(
    (deletion: Deletion) => {
      setOffer({ deletion, after: null });
      setNotice(() => ({ ok: true, message: deletionMessage(deletion), undo: deletion }));
    },
    [setNotice],
  );
  // Ends the offer, and the notice that made it when it still shows.
  const take = useCallback(() => {
    setOffer(null);
    setNotice((notice) => (notice?.undo ? null : notice));
  }, [setNotice]);

  return { offered: offer?.deletion ?? null, offerUndo, take };
}
