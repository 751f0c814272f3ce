import { act, cleanup, render, screen } from "@testing-library/react";
import { Profiler, StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { AppShell } from "./app-shell";
import { loadStore } from "../commands";
import { LOADING_SCREEN_DELAY_MS, mountWhenLoaded, startFirstLoad } from "../first-load";
import { deferred, fakeBridge } from "../test/fake-bridge";
import { STOPPED, sampleStore } from "../test/fixtures";
import { groupRow, settle } from "../test/render-app";
import type { AppStore } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

// Mounts the shell the way the page's entry does, with the loading screen's delay in the
// test's hands.
async function startPage() {
  const firstLoad = startFirstLoad(loadStore);
  let delayOver: (() => void) | null = null;
  const drawings: boolean[] = [];
  mountWhenLoaded(
    firstLoad,
    () => {
      render(
        <StrictMode>
          <Profiler
            id="shell"
            onRender={() => drawings.push(document.querySelector(".tree-sidebar") !== null)}
          >
            <AppShell firstLoad={firstLoad} />
          </Profiler>
        </StrictMode>,
      );
    },
    (callback) => (delayOver = callback),
  );
  return {
    delayOver: () => act(() => delayOver?.()),
    drawings,
    mounted: () => drawings.length > 0,
  };
}

describe("the first load", () => {
  it("mounts without the catalogue only once the delay is over", () => {
    vi.useFakeTimers();
    try {
      const mount = vi.fn();
      mountWhenLoaded({ outcome: new Promise(() => {}), settled: null }, mount);
      vi.advanceTimersByTime(LOADING_SCREEN_DELAY_MS - 1);
      expect(mount).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(mount).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(10 * LOADING_SCREEN_DELAY_MS);
      expect(mount).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("asks once at start; a catalogue here within the delay is in the first drawing", async () => {
    fakeBridge.on("tailscale_status", () => STOPPED).on("load_store", () => sampleStore());
    const page = await startPage();
    expect(fakeBridge.callsOf("load_store")).toEqual([{ generation: expect.any(Number) }]);
    await settle();
    expect(page.drawings[0]).toBe(true);
    await page.delayOver();
    expect(groupRow("Office")).toBeInTheDocument();
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(fakeBridge.callsOf("load_store")).toHaveLength(1);
    // The catalogue just read is not written back.
    expect(fakeBridge.callsOf("save_store")).toEqual([]);
  });

  it("shows the loading screen from the end of the delay until a slow catalogue arrives", async () => {
    const answer = deferred<AppStore>();
    fakeBridge.on("tailscale_status", () => STOPPED).on("load_store", () => answer.promise);
    const page = await startPage();
    await settle();
    expect(page.mounted()).toBe(false);
    await page.delayOver();
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    answer.resolve(sampleStore());
    await settle();
    expect(groupRow("Office")).toBeInTheDocument();
    expect(fakeBridge.callsOf("load_store")).toHaveLength(1);
    expect(fakeBridge.callsOf("save_store")).toEqual([]);
  });

  it("keeps the loading screen with the reason when the load fails, within the delay or after it", async () => {
    for (const failFirst of [true, false]) {
      const answer = deferred<AppStore>();
      fakeBridge.on("tailscale_status", () => STOPPED).on("load_store", () => answer.promise);
      const page = await startPage();
      if (failFirst) answer.reject("could not read store: broken");
      await settle();
      await page.delayOver();
      if (!failFirst) answer.reject("could not read store: broken");
      await settle();
      expect(screen.getByText("Loading…")).toBeInTheDocument();
      expect(screen.getByRole("alert")).toHaveTextContent("could not read store: broken");
      expect(fakeBridge.callsOf("save_store")).toEqual([]);
      cleanup();
    }
  });
});
