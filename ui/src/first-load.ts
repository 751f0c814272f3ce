// The catalogue's first load, asked for as the script starts: the native side reads the file
// while React starts, and the page is mounted once the catalogue is here, so its first drawing
// already shows the tree. Only when the catalogue has not arrived within a moment
// (`LOADING_SCREEN_DELAY_MS`) does the page mount without it and show its loading screen until
// it does. Mounting at the first frame instead drew the loading screen for a frame or two on
// almost every start, since the catalogue's round trip takes longer than the script's first
// frame, and then drew the page again with the tree: a flash, and the first frame with the
// tree later by that drawing.
import type { AppStore } from "./types";

export type LoadOutcome = { ok: true; store: AppStore } | { ok: false; reason: string };

export interface FirstLoad {
  // Settles with the outcome; never rejects.
  outcome: Promise<LoadOutcome>;
  // The outcome once it has arrived, else null.
  settled: LoadOutcome | null;
}

export function startFirstLoad(load: () => Promise<AppStore>): FirstLoad {
  const first: FirstLoad = {
    outcome: load().then(
      (store): LoadOutcome => ({ ok: true, store }),
      (reason): LoadOutcome => ({ ok: false, reason: String(reason) }),
    ),
    settled: null,
  };
  first.outcome.then((outcome) => (first.settled = outcome));
  return first;
}

// Short enough that a slow catalogue's loading screen comes at once to the eye, long enough
// for a catalogue read from a local file to arrive first.
export const LOADING_SCREEN_DELAY_MS = 200;

// Calls `mount` once: when the first load has settled or when `wait` calls back, whichever
// comes first.
export function mountWhenLoaded(
  first: FirstLoad,
  mount: () => void,
  wait: (callback: () => void) => void = (callback) =>
    setTimeout(callback, LOADING_SCREEN_DELAY_MS),
): void {
  let mounted = false;
  const once = () => {
    if (mounted) return;
    mounted = true;
    mount();
  };
  first.outcome.then(once);
  wait(once);
}
