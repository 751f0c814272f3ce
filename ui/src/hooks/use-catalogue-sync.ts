import { useEffect, useRef, type RefObject } from "react";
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

// Sends the whole catalogue after every change once it has loaded, except for the drawing that
// carries the catalogue just read, which `skipFirstSave` swallows.
export function useCatalogueSave(
  store: AppStore,
  loaded: boolean,
  skipFirstSave: RefObject<boolean>,
  onFailed: (reason: string) => void,
): void {
  // Only a new catalogue or the load itself saves; a new failure handler does not.
  const failed = useLatest(onFailed);
  useEffect(() => {
    if (!loaded) return;
    if (skipFirstSave.current) {
      skipFirstSave.current = false;
      return;
    }
    saveStore(store).catch((reason) => failed.current(String(reason)));
  }, [store, loaded, skipFirstSave, failed]);
}
