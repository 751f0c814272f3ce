import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { fakeBridge } from "./fake-bridge";

afterEach(() => {
  // Unmount first so the page's timers and listeners are gone before the bridge is checked.
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  fakeBridge.verifyAndReset();
});
