import { act, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { STATUS_POLL_MS } from "./app-shell";
import { JOINED_AS_STORAGE_KEY, JOINED_KEY_STORAGE_KEY } from "../features/tailscale";
import { deferred, fakeBridge } from "../test/fake-bridge";
import { RUNNING, STOPPED } from "../test/fixtures";
import { footer, menuItem, pane, renderApp, settle, tree } from "../test/render-app";
import type { TailscaleStatus } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const JOINED_LINE = "This machine joined with this key.";
// The sample catalogue's two keys are both named Laptop: k1 first, k2 second.
const keyLinks = () => within(tree()).getAllByRole("link");
const markedRows = () =>
  keyLinks().flatMap((link, index) =>
    within(link).queryByRole("img", { name: "joined" }) ? [index] : [],
  );
const remembered = () => localStorage.getItem(JOINED_KEY_STORAGE_KEY);

// A status the test can change; the page sees it at its next question.
async function renderWithStatus(first: TailscaleStatus) {
  let status = first;
  const app = await renderApp({ status: () => status, expectSaves: false });
  const setStatus = async (next: TailscaleStatus) => {
    status = next;
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
  };
  return { ...app, setStatus };
}

const joinFromPane = async (index: number, answer: () => unknown) => {
  fakeBridge.on("connect_key", answer);
  await act(async () => keyLinks()[index].click());
  await act(async () => screen.getByRole("button", { name: "Connect" }).click());
  await settle();
};

const joinFromMenu = async (index: number, answer: () => unknown) => {
  fakeBridge.on("connect_key", answer);
  await act(async () => {
    keyLinks()[index].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
  });
  await act(async () => menuItem("Connect").click());
  await settle();
};

describe("the key this machine joined with", () => {
  it("is marked after a join from the pane, and moves with a join from the menu", async () => {
    vi.useFakeTimers();
    await renderWithStatus(RUNNING);
    expect(markedRows()).toEqual([]);

    await joinFromPane(1, () => "Connected successfully.");
    expect(remembered()).toBe("k2");
    expect(markedRows()).toEqual([1]);
    expect(keyLinks()[1]).toHaveTextContent(/^Laptop$/);
    expect(pane()).toHaveTextContent(JOINED_LINE);

    await joinFromMenu(0, () => "Connected successfully.");
    expect(remembered()).toBe("k1");
    expect(markedRows()).toEqual([0]);
    expect(pane()).toHaveTextContent(JOINED_LINE);
    await act(async () => keyLinks()[1].click());
    expect(pane()).not.toHaveTextContent(JOINED_LINE);
  });

  it.each([
    ["the pane", joinFromPane],
    ["the menu", joinFromMenu],
  ])("stays on the old key when a join from %s fails", async (_, join) => {
    vi.useFakeTimers();
    localStorage.setItem(JOINED_KEY_STORAGE_KEY, "k1");
    await renderWithStatus(RUNNING);
    await join(1, () => Promise.reject("backend error: invalid key"));
    expect(remembered()).toBe("k1");
    expect(markedRows()).toEqual([0]);
    expect(pane()).not.toHaveTextContent(JOINED_LINE);
  });

  it("is forgotten after a leave, and kept when the leave fails", async () => {
    vi.useFakeTimers();
    localStorage.setItem(JOINED_KEY_STORAGE_KEY, "k1");
    await renderWithStatus(RUNNING);
    const leave = async (answer: () => unknown) => {
      fakeBridge.on("disconnect", answer);
      await act(async () => screen.getByRole("button", { name: "Disconnect" }).click());
      await settle();
    };

    await leave(() => Promise.reject("Access denied: prefs write access denied"));
    expect(remembered()).toBe("k1");
    expect(markedRows()).toEqual([0]);

    await leave(() => "Disconnected.");
    expect(remembered()).toBeNull();
    expect(markedRows()).toEqual([]);
  });

  it("comes back after a restart and shows only while the status is Running", async () => {
    vi.useFakeTimers();
    localStorage.setItem(JOINED_KEY_STORAGE_KEY, "k2");
    const { setStatus } = await renderWithStatus(STOPPED);
    expect(markedRows()).toEqual([]);
    await act(async () => keyLinks()[1].click());
    expect(pane()).not.toHaveTextContent(JOINED_LINE);

    await setStatus(RUNNING);
    expect(markedRows()).toEqual([1]);
    expect(pane()).toHaveTextContent(JOINED_LINE);

    for (const state of ["Starting", "NeedsLogin", "Unavailable"]) {
      await setStatus({ ...STOPPED, state });
      expect(markedRows()).toEqual([]);
      expect(pane()).not.toHaveTextContent(JOINED_LINE);
    }
    await setStatus(RUNNING);
    expect(markedRows()).toEqual([1]);
    expect(remembered()).toBe("k2");
  });

  it("is not marked once its key is gone from the catalogue", async () => {
    vi.useFakeTimers();
    localStorage.setItem(JOINED_KEY_STORAGE_KEY, "k1");
    fakeBridge.on("save_store", () => null);
    await renderWithStatus(RUNNING);
    await act(async () => keyLinks()[0].click());
    await act(async () => within(pane()).getByRole("button", { name: "Delete" }).click());
    expect(markedRows()).toEqual([]);
    expect(remembered()).toBe("k1");
  });

  it("shows only while the machine is the user and node it joined as", async () => {
    vi.useFakeTimers();
    const { setStatus } = await renderWithStatus(RUNNING);
    await joinFromPane(1, () => "Connected successfully.");
    expect(markedRows()).toEqual([1]);
    expect(JSON.parse(localStorage.getItem(JOINED_AS_STORAGE_KEY)!)).toEqual({
      k2: { user: "alice@example.org", nodeId: "7", hostName: "laptop", at: expect.any(String) },
    });

    // Joined again outside Keyvane, as another user; then as another node of the same user.
    await setStatus({ ...RUNNING, user: "bob" });
    expect(markedRows()).toEqual([]);
    expect(pane()).not.toHaveTextContent(JOINED_LINE);
    await setStatus({ ...RUNNING, nodeId: "8" });
    expect(markedRows()).toEqual([]);
    await setStatus(RUNNING);
    expect(markedRows()).toEqual([1]);
    expect(pane()).toHaveTextContent(JOINED_LINE);
  });

  it("tells in the key's pane whom it last joined as, also after a leave and a restart", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2027, 0, 4, 14, 30));
    const { unmount } = await renderWithStatus(RUNNING);
    await joinFromPane(1, () => "Connected successfully.");
    const line = () => pane().querySelector(".key-last-joined");
    expect(line()).toHaveTextContent(/^Last joined as alice@example\.org \(laptop\), .*2027/);
    await act(async () => keyLinks()[0].click());
    expect(line()).toBeNull();

    fakeBridge.on("disconnect", () => "Disconnected.");
    await act(async () => screen.getByRole("button", { name: "Disconnect" }).click());
    await settle();
    await act(async () => keyLinks()[1].click());
    expect(line()).toHaveTextContent(/^Last joined as alice@example\.org \(laptop\), /);
    unmount();

    await renderWithStatus(STOPPED);
    await act(async () => keyLinks()[1].click());
    expect(line()).toHaveTextContent(/^Last joined as alice@example\.org \(laptop\), /);
  });

  it.each([
    ["an old value: the id alone", null],
    ["a record that is no record", "[1,2]"],
    ["text that is no JSON", "{"],
    ["an entry without its date", JSON.stringify({ k1: { user: "bob", nodeId: "9" } })],
  ])("reads %s as a key joined by an earlier Keyvane", async (_, joinedAs) => {
    vi.useFakeTimers();
    localStorage.setItem(JOINED_KEY_STORAGE_KEY, "k1");
    if (joinedAs !== null) localStorage.setItem(JOINED_AS_STORAGE_KEY, joinedAs);
    await renderWithStatus(RUNNING);
    expect(markedRows()).toEqual([0]);
    await act(async () => keyLinks()[0].click());
    expect(pane().querySelector(".key-last-joined")).toBeNull();
  });

  it("says the join is a switch when the machine was on the network", async () => {
    const joining = () =>
      [...footer().querySelectorAll(".join-progress")].map((l) => l.textContent);
    vi.useFakeTimers();
    const { setStatus } = await renderWithStatus(STOPPED);
    const first = deferred<string>();
    await joinFromPane(1, () => first.promise);
    expect(joining()).toEqual(["Joining with \u201cLaptop\u201d\u2026"]);
    await act(async () => first.resolve("Connected successfully."));
    await setStatus(RUNNING);

    const second = deferred<string>();
    await joinFromPane(0, () => second.promise);
    expect(joining()).toEqual(["Switching to \u201cLaptop\u201d\u2026"]);
    await act(async () => second.resolve("Connected successfully."));
    expect(joining()).toEqual([]);
  });
});
