// The sidebar's width: 180px until the user drags its border, between 140px and half the
// window, and remembered in the web view's storage beside the theme.
export const SIDEBAR_DEFAULT_PX = 180;
export const SIDEBAR_MIN_PX = 140;
// One press of an arrow key on the border.
export const SIDEBAR_STEP_PX = 10;
export const SIDEBAR_STORAGE_KEY = "sidebarWidth";

export const maxSidebarWidth = (windowWidth: number) =>
  Math.max(SIDEBAR_MIN_PX, Math.floor(windowWidth / 2));

export const clampSidebarWidth = (width: number, windowWidth: number) =>
  Math.min(maxSidebarWidth(windowWidth), Math.max(SIDEBAR_MIN_PX, Math.round(width)));

// The width last chosen; anything else stored (or no storage at all) gives the default.
export function storedSidebarWidth(): number {
  try {
    const stored = window.localStorage.getItem(SIDEBAR_STORAGE_KEY);
    const width = stored === null ? NaN : Number(stored);
    return Number.isFinite(width) ? width : SIDEBAR_DEFAULT_PX;
  } catch {
    return SIDEBAR_DEFAULT_PX;
  }
}

export function storeSidebarWidth(width: number): void {
  try {
    if (width === SIDEBAR_DEFAULT_PX) window.localStorage.removeItem(SIDEBAR_STORAGE_KEY);
    else window.localStorage.setItem(SIDEBAR_STORAGE_KEY, String(width));
  } catch {
    // Without storage the width still changes; it just isn't remembered.
  }
}
