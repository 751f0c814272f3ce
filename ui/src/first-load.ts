// The catalogue's first load, asked for as the script starts: the native side reads the file
// while React starts, and the page is mounted once the catalogue is here, so its first drawing
// already shows the tree. Only when the catalogue has not arrived by the first frame does the
// page mount without it and show its loading screen until it does.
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

// Calls `mount` once: when the first load has settled or at the first frame, whichever comes
// first.
export function mountWhenLoaded(
  first: FirstLoad,
  mount: () => void,
  nextFrame: (callback: () => void) => void = (callback) => requestAnimationFrame(callback),
): void {
  let mounted = false;
  const once = () => {
    if (mounted) return;
    mounted = true;
    mount();
  };
  first.outcome.then(once);
  nextFrame(once);
}
