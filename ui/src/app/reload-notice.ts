import type { Notice } from "../types";

// The native side reloads the page when its web process ends abnormally and marks the address
// with this fragment. Read once, when the page starts, and taken off the address at once.
export const RELOADED_FRAGMENT = "#reloaded";
export const RELOADED_MESSAGE =
  "The page stopped unexpectedly and was reloaded. The catalogue is as last saved.";

export function takeReloadNotice(location: Location, history: History): Notice | null {
  if (location.hash !== RELOADED_FRAGMENT) return null;
  history.replaceState(history.state, "", location.pathname + location.search);
  return { ok: false, message: RELOADED_MESSAGE };
}

export const startupNotice: Notice | null =
  typeof window === "undefined" ? null : takeReloadNotice(window.location, window.history);
