import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { COPIED_MS, KeyDetail } from "./key-detail";
import { LONG_KEY } from "../../test/fixtures";
import { settle } from "../../test/render-app";
import type { HeadscaleKey } from "../../types";

vi.mock("../../bridge", async () => (await import("../../test/fake-bridge")).bridgeModule);

const KEY: HeadscaleKey = { id: "k1", name: "Laptop", authKey: LONG_KEY };

function renderKey(keyItem: HeadscaleKey = KEY) {
  const props = { onSave: vi.fn(), onDelete: vi.fn() };
  const view = render(
    <KeyDetail keyItem={keyItem} onSave={props.onSave} onDelete={props.onDelete} />,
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

  // A screen reader keeps the name it first read of an element, so one whose words change is
  // a new element, and the keyboard's focus moves to it.
  it.each([
    ["Reveal", "Hide"],
    ["Hide", "Reveal"],
    ["Copy", "Copied"],
  ])("draws %s anew as %s, the focus on it", async (before, after) => {
    const { user } = renderKey();
    if (before === "Hide") await user.click(button("Reveal"));
    const old = button(before);
    await user.click(old);
    await settle();
    const now = button(after);
    expect(now).not.toBe(old);
    expect(old).not.toBeInTheDocument();
    expect(now).toHaveFocus();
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

  // Edit is mostly for a new name; the key itself is not read out or echoed while typed.
  it("opens Edit on its name field, the auth key masked with a Reveal of its own", async () => {
    const { user } = renderKey();
    await user.click(button("Edit"));
    expect(screen.getByPlaceholderText("Key name")).toHaveFocus();
    const authKey = screen.getByPlaceholderText("Auth key");
    expect(authKey).toHaveAttribute("type", "password");
    expect(authKey).toHaveAccessibleName("Auth key");
    await user.click(button("Reveal"));
    expect(screen.getByPlaceholderText("Auth key")).toHaveAttribute("type", "text");
    expect(button("Hide")).toHaveFocus();
    await user.click(button("Hide"));
    expect(screen.getByPlaceholderText("Auth key")).toHaveAttribute("type", "password");
    // Cancel edit hands the focus back to Edit.
    await user.click(button("Cancel edit"));
    expect(button("Edit")).toHaveFocus();
  });

  it("deletes at once", async () => {
    const { user, onDelete } = renderKey();
    await user.click(button("Delete"));
    expect(onDelete).toHaveBeenCalledTimes(1);
  });

  it("asks for a join, and while one runs offers Cancel beside Connecting…, also by Escape", async () => {
    const onConnect = vi.fn();
    const onCancelJoin = vi.fn();
    const props = { keyItem: KEY, onSave: vi.fn(), onDelete: vi.fn(), onConnect, onCancelJoin };
    const user = userEvent.setup();
    const view = render(<KeyDetail {...props} />);
    expect(screen.queryByRole("button", { name: /^Cancel/ })).toBeNull();
    await user.click(button("Connect"));
    expect(onConnect).toHaveBeenCalledTimes(1);

    view.rerender(<KeyDetail {...props} connecting />);
    const connect = button("Connecting…");
    expect(connect).toBeDisabled();
    expect(connect).toHaveClass("connect-button");
    const cancel = screen.getByRole("button", { name: "Cancel joining with \u201cLaptop\u201d" });
    expect(cancel).toHaveTextContent(/^Cancel$/);
    expect(connect.nextElementSibling).toBe(cancel);
    // The other buttons still work meanwhile.
    await user.click(button("Reveal"));
    expect(value()).toHaveTextContent(LONG_KEY);
    await user.click(cancel);
    cancel.focus();
    await user.keyboard("{Escape}");
    expect(onCancelJoin).toHaveBeenCalledTimes(2);

    // The join's end takes the Cancel button away; the focus it held goes back to Connect.
    view.rerender(<KeyDetail {...props} result={{ ok: false, message: "Join cancelled." }} />);
    expect(button("Connect")).toHaveFocus();
    expect(document.querySelector(".key-status-error")).toHaveTextContent(/^Join cancelled\.$/);
  });

  it.each([
    ["succeeds", "Connected successfully.", true],
    [
      "fails",
      "could not run the Tailscale CLI (not found). Is Tailscale installed on this machine?\nline two",
      false,
    ],
  ])(
    "shows the outcome on its own line, also in the edit form, when joining %s",
    async (_, message, ok) => {
      const props = { keyItem: KEY, onSave: vi.fn(), onDelete: vi.fn(), result: { ok, message } };
      const user = userEvent.setup();
      render(<KeyDetail {...props} />);
      const line = document.querySelector(".key-status")!;
      expect(line).toHaveClass(ok ? "key-status-ok" : "key-status-error");
      expect(line.textContent).toBe(message);
      await user.click(button("Edit"));
      expect(document.querySelector(".key-status")).not.toBeNull();
    },
  );

  it.each([
    ["an empty auth key", "", true],
    ["an auth key", LONG_KEY, false],
  ])("with %s, says what to do next above the buttons", async (_, authKey, hinted) => {
    const { user } = renderKey({ id: "k9", name: "New key", authKey });
    const hint = screen.queryByText("No auth key yet. Edit it to paste one.");
    if (!hinted) {
      expect(hint).toBeNull();
      return;
    }
    expect(hint).not.toBeNull();
    expect(hint!.nextElementSibling).toContainElement(button("Connect"));
    // The hint is all: Connect is offered as for any key.
    expect(button("Connect")).toBeEnabled();
    expect(button("Connect")).not.toHaveAccessibleDescription();
    await user.click(button("Edit"));
    expect(screen.queryByText("No auth key yet. Edit it to paste one.")).toBeNull();
  });
});
