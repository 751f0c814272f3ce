import { fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SIDEBAR_STORAGE_KEY, clampSidebarWidth, storedSidebarWidth } from "./sidebar-width";
import { renderApp } from "./test/render-app";

vi.mock("./bridge", async () => (await import("./test/fake-bridge")).bridgeModule);

const splitter = () => screen.getByRole("separator", { name: "Sidebar width" });
const sidebarWidth = () =>
  (document.querySelector(".tree-sidebar-wrapper") as HTMLElement).style.width || "180px";

afterEach(() => localStorage.clear());

// jsdom has no pointer events: a mouse event with a pointer id stands in for them.
if (!("PointerEvent" in window)) {
  class StandInPointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  Object.assign(window, { PointerEvent: StandInPointerEvent });
}

describe("the sidebar's width", () => {
  it.each([
    ["the default", 180, 800, 180],
    ["below the least", 90, 800, 140],
    ["past half the window", 500, 800, 400],
    ["a fraction", 201.6, 800, 202],
    ["a window too narrow for both bounds", 300, 200, 140],
  ])("keeps %s within bounds", (_, width, windowWidth, kept) => {
    expect(clampSidebarWidth(width, windowWidth)).toBe(kept);
  });

  it.each([
    ["nothing", null, 180],
    ["a width", "250", 250],
    ["anything else", "wide", 180],
  ])("starts from %s stored", (_, stored, width) => {
    if (stored !== null) localStorage.setItem(SIDEBAR_STORAGE_KEY, stored);
    expect(storedSidebarWidth()).toBe(width);
  });

  it("moves by the arrow keys, Home and End, and goes back to 180px on a double click", async () => {
    await renderApp({ expectSaves: false });
    expect(splitter()).toHaveAttribute("aria-valuenow", "180");
    expect(splitter()).toHaveAttribute("aria-valuemin", "140");
    expect(splitter()).toHaveAttribute("aria-valuemax", String(Math.floor(window.innerWidth / 2)));
    expect(splitter()).toHaveAttribute("aria-orientation", "vertical");
    expect(splitter()).toHaveAttribute("tabindex", "0");

    fireEvent.keyDown(splitter(), { key: "ArrowRight" });
    fireEvent.keyDown(splitter(), { key: "ArrowRight" });
    expect(sidebarWidth()).toBe("200px");
    expect(splitter()).toHaveAttribute("aria-valuenow", "200");
    expect(localStorage.getItem(SIDEBAR_STORAGE_KEY)).toBe("200");
    fireEvent.keyDown(splitter(), { key: "Home" });
    expect(sidebarWidth()).toBe("140px");
    fireEvent.keyDown(splitter(), { key: "End" });
    expect(sidebarWidth()).toBe(`${Math.floor(window.innerWidth / 2)}px`);

    fireEvent.doubleClick(splitter());
    expect(sidebarWidth()).toBe("180px");
    expect(localStorage.getItem(SIDEBAR_STORAGE_KEY)).toBeNull();
  });

  it("follows a drag, remembers where it ends and starts there next time", async () => {
    const { unmount } = await renderApp({ expectSaves: false });
    fireEvent.pointerDown(splitter(), { button: 0, clientX: 180, pointerId: 1 });
    fireEvent.pointerMove(splitter(), { clientX: 230, pointerId: 1 });
    expect(sidebarWidth()).toBe("230px");
    // Nothing is stored until the drag ends, and no text is selected meanwhile.
    expect(localStorage.getItem(SIDEBAR_STORAGE_KEY)).toBeNull();
    expect(document.documentElement).toHaveClass("sidebar-resizing");
    fireEvent.pointerUp(splitter(), { clientX: 260, pointerId: 1 });
    expect(sidebarWidth()).toBe("260px");
    expect(localStorage.getItem(SIDEBAR_STORAGE_KEY)).toBe("260");
    expect(document.documentElement).not.toHaveClass("sidebar-resizing");
    // A move without a button held is no drag.
    fireEvent.pointerMove(splitter(), { clientX: 400, pointerId: 1 });
    expect(sidebarWidth()).toBe("260px");

    unmount();
    await renderApp({ expectSaves: false });
    expect(sidebarWidth()).toBe("260px");
  });
});
