import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { COPIED_MS, KeyDetail } from "./key-detail";
import { deferred, fakeBridge } from "./test/fake-bridge";
import { LONG_KEY } from "./test/fixtures";
import { settle } from "./test/render-app";
import type { HeadscaleKey } from "./types";

vi.mock("./bridge", async () => (await import("./test/fake-bridge")).bridgeModule);

const KEY: HeadscaleKey = { id: "k1", name: "Laptop", authKey: LONG_KEY };

function renderKey(keyItem: HeadscaleKey = KEY, withAttempted = true) {
  const props = { onSave: vi.fn(), onDelete: vi.fn(), onConnectAttempted: vi.fn() };
  const view = render(
    <KeyDetail
      keyItem={keyItem}
      onSave={props.onSave}
      onDelete={props.onDelete}
      onConnectAttempted={withAttempted ? props.onConnectAttempted : undefined}
    />,
  );
  return { ...props, ...view, user: userEvent.setup() };
}

const value = () => document.querySelector(".key-value")!;
const button = (name: string) => screen.getByRole("button", { name });

describe("KeyDetail", () => {
  it("shows the key shortened until revealed", async () => {
    const { user } = renderKey();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Laptop");
    expect(value().closest(".key-value-row")).not.toBeNull();
    expect(value()).toHaveTextContent(/^hskey-auth…XYZW$/);
    await user.click(button("Reveal"));
    expect(value()).toHaveTextContent(LONG_KEY);
    await user.click(button("Hide"));
    expect(value()).toHaveTextContent(/^hskey-auth…XYZW$/);
  });

  it("copies the whole key and reads Copied for 1500 ms from the first copy", async () => {
    vi.useFakeTimers();
    renderKey();
    // After renderKey: user-event puts its own clipboard in place when it is set up.
    const write = vi.spyOn(navigator.clipboard, "writeText");
    const copy = async () => {
      fireEvent.click(screen.getByRole("button", { name: /^Cop/ }));
      await settle();
    };

    await copy();
    expect(write).toHaveBeenCalledWith(LONG_KEY);
    expect(button("Copied")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await copy();
    await act(() => vi.advanceTimersByTimeAsync(COPIED_MS - 1000));
    // The first copy's timer ran out; the second one's did not stretch it.
    expect(button("Copy")).toBeInTheDocument();
  });

  it("stays at Copy when the clipboard refuses", async () => {
    renderKey();
    vi.spyOn(navigator.clipboard, "writeText").mockRejectedValue(new Error("denied"));
    fireEvent.click(button("Copy"));
    await settle();
    expect(button("Copy")).toBeInTheDocument();
  });

  it("edits name and auth key, refusing blanks, and Cancel edit discards what was typed", async () => {
    const { user, onSave } = renderKey();
    await user.click(button("Edit"));
    expect(screen.getByText("Edit key", { selector: "legend" })).toBeInTheDocument();
    const name = screen.getByPlaceholderText("Key name");
    const authKey = screen.getByPlaceholderText("Auth key");
    expect(name.closest("form")).toHaveClass("edit-key-form");
    expect([name, authKey].map((f) => (f as HTMLInputElement).value)).toEqual(["Laptop", LONG_KEY]);
    expect(document.querySelector(".key-value")).toBeNull();

    await user.clear(authKey);
    await user.type(authKey, "  {Enter}");
    expect(onSave).not.toHaveBeenCalled();
    expect(authKey).toBeInTheDocument();

    await user.click(button("Cancel edit"));
    await user.click(button("Edit"));
    expect(screen.getByPlaceholderText("Auth key")).toHaveValue(LONG_KEY);

    await user.clear(screen.getByPlaceholderText("Key name"));
    await user.type(screen.getByPlaceholderText("Key name"), " Desktop ");
    await user.click(button("Save"));
    expect(onSave).toHaveBeenCalledWith("Desktop", LONG_KEY);
    expect(value()).toBeInTheDocument();
  });

  it("deletes at once", async () => {
    const { user, onDelete } = renderKey();
    await user.click(button("Delete"));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["succeeds", "Connected successfully.", true],
    [
      "fails",
      "could not run the Tailscale CLI (not found). Is Tailscale installed on this machine?\nline two",
      false,
    ],
  ])("shows on its own line when joining %s", async (_, message, ok) => {
    const join = deferred<string>();
    fakeBridge.on("connect_key", () => join.promise);
    const { user, onConnectAttempted } = renderKey();
    await user.click(button("Reveal"));
    await user.click(button("Connect"));

    const connect = button("Connecting…");
    expect(connect).toBeDisabled();
    expect(connect).toHaveClass("connect-button");
    // The other buttons still work meanwhile.
    await user.click(button("Hide"));
    expect(value()).toHaveTextContent(/^hskey-auth…XYZW$/);
    expect(fakeBridge.callsOf("connect_key")).toEqual([{ authKey: LONG_KEY }]);
    expect(onConnectAttempted).not.toHaveBeenCalled();

    await act(async () => (ok ? join.resolve(message) : join.reject(message)));
    const line = document.querySelector(".key-status")!;
    expect(line).toHaveClass(ok ? "key-status-ok" : "key-status-error");
    expect(line.textContent).toBe(message);
    expect(button("Connect")).toBeEnabled();
    expect(onConnectAttempted).toHaveBeenCalledTimes(1);
    expect(onConnectAttempted).toHaveBeenCalledWith(ok);

    // The line stays in the edit form and goes away when the next attempt starts.
    await user.click(button("Edit"));
    expect(document.querySelector(".key-status")).not.toBeNull();
    await user.click(button("Cancel edit"));
    fakeBridge.on("connect_key", () => new Promise(() => {}));
    await user.click(button("Connect"));
    expect(document.querySelector(".key-status")).toBeNull();
  });

  it("sends an empty auth key as it is and works without onConnectAttempted", async () => {
    fakeBridge.on("connect_key", () => Promise.reject("invalid key"));
    const { user } = renderKey({ id: "k9", name: "New key", authKey: "" }, false);
    expect(value()).toHaveTextContent(/^$/);
    await user.click(button("Connect"));
    await settle();
    expect(fakeBridge.callsOf("connect_key")).toEqual([{ authKey: "" }]);
    expect(document.querySelector(".key-status-error")).toHaveTextContent("invalid key");
  });

  it("still reports a join that ends after the pane is gone", async () => {
    const join = deferred<string>();
    fakeBridge.on("connect_key", () => join.promise);
    const { user, unmount, onConnectAttempted } = renderKey();
    await user.click(button("Connect"));
    unmount();
    await act(async () => join.resolve("Connected successfully."));
    expect(onConnectAttempted).toHaveBeenCalledTimes(1);
    expect(onConnectAttempted).toHaveBeenCalledWith(true);
  });
});
