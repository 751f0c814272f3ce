import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { STATUS_POLL_MS } from "./app-shell";
import { LOGIN_SERVER_URL, PROGRAM_VERSION, placeholderWarning } from "../config";
import { RUNNING, STOPPED } from "../test/fixtures";
import { fakeBridge } from "../test/fake-bridge";
import { footer, pane, renderApp, settle, tree } from "../test/render-app";
import type { TailscaleStatus } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const pill = () => footer().querySelector<HTMLElement>(".status-pill")!;
// The pane's facts as "Term: what it says".
const facts = () =>
  [...pane().querySelectorAll("dt")].map((dt) => {
    const dd = dt.nextElementSibling!;
    const addresses = [...dd.querySelectorAll(".key-value")].map((v) => v.textContent);
    return `${dt.textContent}: ${addresses.length ? addresses.join(" | ") : dd.textContent}`;
  });

describe("the This machine pane", () => {
  it("opens from the status line by a click or Enter, and follows every poll", async () => {
    vi.useFakeTimers();
    let status: TailscaleStatus = STOPPED;
    await renderApp({ status: () => status, expectSaves: false });
    fireEvent.click(pill());
    expect(within(pane()).getByRole("heading", { level: 2 })).toHaveTextContent("This machine");
    expect(pane()).toHaveTextContent("This machine is off the network.");
    expect(facts()).toEqual([
      "Tailnet: \u2014",
      "User: \u2014",
      "Machine name: \u2014",
      "Addresses: \u2014",
      `Control server: ${LOGIN_SERVER_URL}`,
      `Program: ${PROGRAM_VERSION}`,
    ]);
    expect(PROGRAM_VERSION).toMatch(/^Keyvane \d+\.\d+\.\d+$/);
    // The user above comes only to a caller that asks who the machine is.
    const asked = fakeBridge.callsOf("tailscale_status");
    expect(asked.length).toBeGreaterThan(0);
    expect(asked.every((args) => args.identity === true)).toBe(true);
    // A build for the placeholder server says here that no join works.
    const warning = placeholderWarning();
    if (warning) expect(pane().querySelector(".placeholder-warning")).toHaveTextContent(warning);
    else expect(pane().querySelector(".placeholder-warning")).toBeNull();

    status = RUNNING;
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(pane()).toHaveTextContent("This machine is on the network.");
    expect(pane().querySelector(".machine-state")).toHaveClass("status-running");
    expect(facts()).toEqual([
      "Tailnet: example.org",
      "User: alice@example.org",
      "Machine name: laptop.example.org",
      "Addresses: 100.64.0.7 | fd7a:115c:a1e0::7",
      `Control server: ${LOGIN_SERVER_URL}`,
      `Program: ${PROGRAM_VERSION}`,
    ]);
    // The status line itself is drawn as before.
    expect(pill()).toHaveTextContent(/^Connected — example\.org$/);

    status = { ...STOPPED, state: "Unavailable", error: "failed to connect to local tailscaled" };
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(pane()).toHaveTextContent("The Tailscale service is not running on this machine.");
    expect(pane().querySelector(".key-status-error")).toHaveTextContent(
      "failed to connect to local tailscaled",
    );

    // A node selected in the tree takes the pane back; Enter on the status line opens it again.
    fireEvent.click(within(tree()).getAllByRole("link")[0]);
    expect(pane().querySelector("h2")).toHaveTextContent("Laptop");
    pill().focus();
    fireEvent.keyDown(pill(), { key: "Enter" });
    expect(pane().querySelector("h2")).toHaveTextContent("This machine");
    fireEvent.click(within(tree()).getAllByRole("link")[0]);
    expect(pane().querySelector("h2")).toHaveTextContent("Laptop");
  });

  it("copies each address with its own button", async () => {
    const { user } = await renderApp({ status: RUNNING, expectSaves: false });
    const write = vi.spyOn(navigator.clipboard, "writeText");
    await user.click(pill());
    await user.click(screen.getByRole("button", { name: "Copy fd7a:115c:a1e0::7" }));
    await settle();
    expect(write).toHaveBeenCalledWith("fd7a:115c:a1e0::7");
    expect(screen.getByRole("button", { name: "Copied fd7a:115c:a1e0::7" })).toHaveTextContent(
      /^Copied$/,
    );
    expect(screen.getByRole("button", { name: "Copy 100.64.0.7" })).toHaveTextContent(/^Copy$/);
  });
});
