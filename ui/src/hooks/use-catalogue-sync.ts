import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { loadStore, saveStore } from "../commands";
import type { AppStore } from "../types";
import { useLatest } from "./use-latest";

// Loads the catalogue once, even when strict mode runs the effect twice.
export function useCatalogueLoad(
  onLoaded: (store: AppStore) => void,
  onFailed: (reason: string) => void,
): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    loadStore().then(onLoaded, (reason) => onFailed(String(reason)));
  }, [onLoaded, onFailed]);
}

export interface CatalogueSave {
  // Why the catalogue on disk is behind the page's, or null when it is not.
  saveError: string | null;
  // Sends the current catalogue again when the last save failed; does nothing otherwise.
  retrySave: () => void;
}

// Sends the whole catalogue after every change once it has loaded, except for the drawing that
// carries the catalogue just read, which `skipFirstSave` swallows. `onFailed` hears of the
// first of a run of failed saves only.
export function useCatalogueSave(
  store: AppStore,
  loaded: boolean,
  skipFirstSave: RefObject<boolean>,
  onFailed: (reason: string) => void,
): CatalogueSave {
  // Only a new catalogue or the load itself saves; a new failure handler does not.
  const failed = useLatest(onFailed);
  const latestStore = useLatest(store);
  const [saveError, setSaveError] = useState<string | null>(null);
  // Saves leave in the order of the changes and the native side answers them in that order;
  // the answer to the latest one tells whether the disk holds the page's catalogue.
  const saves = useRef({ sent: 0, answered: 0, failing: false });

  const send = useCallback(
    (current: AppStore) => {
      const number = ++saves.current.sent;
      const answered = (error: string | null) => {
        if (number < saves.current.answered) return;
        saves.current.answered = number;
        const wasFailing = saves.current.failing;
        saves.current.failing = error !== null;
        setSaveError(error);
        if (error !== null && !wasFailing) failed.current(error);
      };
      saveStore(current).then(
        () => answered(null),
        (reason) => answered(String(reason)),
      );
    },
    [failed],
  );

  useEffect(() => {
    if (!loaded) return;
    if (skipFirstSave.current) {
      skipFirstSave.current = false;
      return;
    }
    // Sent from a task of its own, after the change has been drawn: turning a large catalogue
    // into text and handing it over must not hold up the frame that shows the change. Timers
    // of equal delay run in order, so the saves still leave in the order of the changes.
    setTimeout(() => send(store), 0);
  }, [store, loaded, skipFirstSave, send]);

  const retrySave = useCallback(() => {
    if (saves.current.failing) send(latestStore.current);
  }, [send, latestStore]);

  return { saveError, retrySave };
}
