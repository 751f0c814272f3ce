import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { vi } from "vitest";
import { AppShell } from "../app/app-shell";
import type { AppStore, TailscaleStatus } from "../types";
import { fakeBridge } from "./fake-bridge";
import { sampleStore, STOPPED } from "./fixtures";

interface RenderAppOptions {
  store?: AppStore | (() => unknown);
  status?: TailscaleStatus | (() => unknown);
  // Leave false where the test proves that nothing is saved: a save then fails the test.
  expectSaves?: boolean;
}

// Lets answers of the fake bridge that are already settled reach the page, and lets a save
// that a change has scheduled leave (saves go out in a task of their own).
export const settle = () =>
  act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((resolve) => setTimeout(resolve, 0));
  });

export async function renderApp({
  store = sampleStore(),
  status = STOPPED,
  expectSaves = true,
}: RenderAppOptions = {}) {
  fakeBridge
    .on("tailscale_status", typeof status === "function" ? status : () => status)
    .on("load_store", typeof store === "function" ? store : () => store);
  if (expectSaves) fakeBridge.on("save_store", () => null);
  // Tests with fake timers use fireEvent: user-event's waits never end under them.
  const user = userEvent.setup();
  const view = render(<AppShell />);
  await settle();
  return {
    user,
    ...view,
    saves: () => fakeBridge.callsOf("save_store").map((args) => args.store as AppStore),
  };
}

export const tree = () => document.querySelector(".tree-sidebar") as HTMLElement;
export const pane = () => document.querySelector(".detail-pane") as HTMLElement;
export const footer = () => document.querySelector(".sidebar-footer") as HTMLElement;
export const cornerNotice = () => document.querySelector(".corner-notice");
export const menuLabels = () => screen.queryAllByRole("menuitem").map((item) => item.textContent);
export const groupRow = (name: string) =>
  [...document.querySelectorAll<HTMLElement>(".tree-sidebar summary")].find(
    (row) => row.textContent === name,
  )!;
export const isOpen = (row: HTMLElement) => (row.closest("details") as HTMLDetailsElement).open;
export const menuItem = (label: string) =>
  within(screen.getByRole("menu")).getByRole("link", { name: label });
