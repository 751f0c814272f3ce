import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { failureCode, type FailureCode, loadStore, saveStore, storeReading } from "../../commands";
import { type FirstLoad, startFirstLoad } from "../../first-load";
import { useLatest } from "../../hooks/use-latest";
import type { AppStore } from "../../types";

export interface CatalogueLoadOptions {
  onLoaded: (store: AppStore) => void;
  onFailed: (reason: string) => void;
  // The load the page's entry started; without it the hook asks for the catalogue itself.
  firstLoad?: FirstLoad;
}

// Loads the catalogue once, even when strict mode runs the effect twice. A first load already
// under way is taken instead of asking again; one that had arrived before the first drawing is
// already in the starting state.
export function useCatalogueLoad({ onLoaded, onFailed, firstLoad }: CatalogueLoadOptions): void {
  const started = useRef(firstLoad?.settled != null);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    (firstLoad ?? startFirstLoad(loadStore)).outcome.then((outcome) =>
      outcome.ok ? onLoaded(outcome.store) : onFailed(outcome.reason),
    );
  }, [onLoaded, onFailed, firstLoad]);
}

export interface CatalogueSave {
  // Why the catalogue on disk is behind the page's, or null when it is not.
  saveError: string | null;
  // Sends the current catalogue again when the last save failed; does nothing otherwise. It
  // never writes over a file another program changed.
  retrySave: () => void;
  // The last save was refused because another program changed store.json; the user chooses:
  changedOutside: boolean;
  // shows the file as it is now (its catalogue replaces the page's, and is not saved back),
  reload: () => void;
  // or writes the page's catalogue over it.
  overwrite: () => void;
}

export interface CatalogueSaveOptions {
  store: AppStore;
  // Whether `store` is the catalogue read from disk or a change of it.
  loaded: boolean;
  // Hears of the first of a run of failed saves only.
  onFailed: (reason: string) => void;
  // Gets the catalogue a reload read, which replaces the page's.
  onReloaded?: (store: AppStore) => void;
  // Hears what a save that worked still has to say (another program's version kept aside).
  onNote?: (note: string) => void;
}

// A refused save: what the user is told, and the code the page acts on.
interface SaveFailure {
  text: string;
  code: FailureCode | null;
}

// Sends the whole catalogue after every change once it has loaded, except for the drawing that
// carries the catalogue just read: the disk holds that already.
export function useCatalogueSave({
  store,
  loaded,
  onFailed,
  onReloaded = () => {},
  onNote = () => {},
}: CatalogueSaveOptions): CatalogueSave {
  const skipFirstSave = useRef(true);
  // Only a new catalogue or the load itself saves; a new failure handler does not.
  const failed = useLatest(onFailed);
  const latestStore = useLatest(store);
  const [saveError, setSaveError] = useState<SaveFailure | null>(null);
  // Saves leave in the order of the changes and the native side answers them in that order;
  // the answer to the latest one tells whether the disk holds the page's catalogue.
  // Answers to saves numbered up to `superseded` were made from a catalogue a Reload replaced:
  // they tell nothing about the disk the page now shows.
  const saves = useRef({ sent: 0, answered: 0, failing: false, superseded: 0 });
  const noted = useLatest(onNote);

  // Saves not yet handed over (each waits for its own task, with the reading its catalogue was
  // made from), and those not yet answered.
  interface Queued {
    store: AppStore;
    generation: number;
  }
  const queued = useRef(new Map<ReturnType<typeof setTimeout>, Queued>());
  const unanswered = useRef(new Set<Promise<unknown>>());
  const fromDisk = useRef<AppStore | null>(null);

  const send = useCallback(
    (current: AppStore, { overwrite = false, generation = storeReading() } = {}) => {
      const number = ++saves.current.sent;
      const answered = (error: SaveFailure | null, note: string | null = null) => {
        if (number <= saves.current.superseded) return;
        if (note !== null) noted.current(note);
        if (number < saves.current.answered) return;
        saves.current.answered = number;
        const wasFailing = saves.current.failing;
        saves.current.failing = error !== null;
        setSaveError(error);
        if (error !== null && !wasFailing) failed.current(error.text);
      };
      const reply = saveStore(current, { overwrite, generation }).then(
        (note) => answered(null, note),
        (reason) => answered({ text: String(reason), code: failureCode(reason) }),
      );
      unanswered.current.add(reply);
      void reply.finally(() => unanswered.current.delete(reply));
    },
    [failed, noted],
  );

  // The catalogue the last run of the effect below handled: strict mode runs the effect twice
  // for one drawing, which must not turn the catalogue just read into a save.
  const handled = useRef<AppStore | null>(null);
  useEffect(() => {
    if (!loaded || handled.current === store) return;
    handled.current = store;
    if (skipFirstSave.current) {
      skipFirstSave.current = false;
      return;
    }
    // A catalogue just reloaded is what the file holds already.
    if (store === fromDisk.current) return;
    // Sent from a task of its own, after the change has been drawn: turning a large catalogue
    // into text and handing it over must not hold up the frame that shows the change. Timers
    // of equal delay run in order, so the saves still leave in the order of the changes.
    const waiting = { store, generation: storeReading() };
    const timer = setTimeout(() => {
      queued.current.delete(timer);
      send(waiting.store, { generation: waiting.generation });
    }, 0);
    queued.current.set(timer, waiting);
  }, [store, loaded, send]);

  // Saves still waiting for their task when the page is torn down are handed over at once, as on
  // the way out: a timer left behind would save after the page has gone.
  useEffect(
    () => () => {
      for (const [timer, waiting] of queued.current) {
        clearTimeout(timer);
        send(waiting.store, { generation: waiting.generation });
      }
      queued.current.clear();
    },
    [send],
  );

  // The window asks for this on its way out: it hands over at once every save still waiting
  // for its task, and its promise settles once the native side has answered all of them.
  useEffect(() => {
    window.__keyvaneFlushSaves = async () => {
      // The field that has the focus is left first, as the user leaving it would: a name being
      // typed in the tree is kept then, and its change drawn (its save queued) before the loop.
      const active = document.activeElement;
      if (active instanceof HTMLElement && active !== document.body) {
        flushSync(() => active.blur());
      }
      for (const [timer, waiting] of queued.current) {
        clearTimeout(timer);
        queued.current.delete(timer);
        send(waiting.store, { generation: waiting.generation });
      }
      await Promise.all(unanswered.current);
    };
    return () => {
      delete window.__keyvaneFlushSaves;
    };
  }, [send]);

  const retrySave = useCallback(() => {
    if (saves.current.failing) send(latestStore.current);
  }, [send, latestStore]);

  const reloaded = useLatest(onReloaded);
  const reload = useCallback(() => {
    loadStore().then(
      (store) => {
        // Whatever earlier saves still answer, the file is now what the page shows; saves of
        // the old catalogue not yet handed over are dropped with it.
        for (const timer of queued.current.keys()) clearTimeout(timer);
        queued.current.clear();
        saves.current.superseded = saves.current.sent;
        saves.current.answered = saves.current.sent;
        saves.current.failing = false;
        setSaveError(null);
        fromDisk.current = store;
        reloaded.current(store);
      },
      (reason) => failed.current(String(reason)),
    );
  }, [reloaded, failed]);
  const overwrite = useCallback(
    () => send(latestStore.current, { overwrite: true }),
    [send, latestStore],
  );

  return {
    saveError: saveError?.text ?? null,
    retrySave,
    changedOutside: saveError?.code === "store_changed_outside",
    reload,
    overwrite,
  };
}
