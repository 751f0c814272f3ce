import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NOTICE_MS } from "./app-shell";
import { codedFailure, fakeBridge } from "../test/fake-bridge";
import { RUNNING, sampleStore } from "../test/fixtures";
import {
  cornerNotice,
  groupRow,
  menuItem,
  pane,
  renderApp,
  settle,
  tree,
} from "../test/render-app";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const keyLinks = () => within(tree()).getAllByRole("link");
const undoButton = () =>
  within(cornerNotice() as HTMLElement).queryByRole("button", { name: "Undo" });
const pressUndo = (target: Element = document.body) =>
  fireEvent.keyDown(target, { key: "z", ctrlKey: true });

describe("undoing a deletion", () => {
  it("puts a group back where it stood from the notice's button, selects it and saves", async () => {
    const { user, saves } = await renderApp();
    await user.click(keyLinks()[1]);
    await user.pointer({ keys: "[MouseRight]", target: groupRow("Office") });
    await user.click(menuItem("Delete group"));
    expect(saves()[0].groups.map((g) => g.id)).toEqual(["g2"]);
    expect(cornerNotice()).toHaveClass("corner-notice-ok");
    expect(cornerNotice()).toHaveTextContent("Deleted group \u201cOffice\u201d.");

    await user.click(undoButton()!);
    expect(cornerNotice()).toBeNull();
    expect(saves()).toHaveLength(2);
    expect(saves()[1]).toEqual(sampleStore());
    expect(groupRow("Office")).toHaveClass("tree-node-selected");
    expect(pane().querySelector("h2")).toHaveTextContent("Office");
  });

  it("puts a key back at its place in its group with Ctrl+Z, selected", async () => {
    const { user, saves } = await renderApp();
    await user.click(keyLinks()[0]);
    await user.click(within(pane()).getByRole("button", { name: "Delete" }));
    expect(cornerNotice()).toHaveTextContent("Deleted key \u201cLaptop\u201d.");
    expect(undoButton()).toBeInTheDocument();

    expect(pressUndo()).toBe(false);
    await settle();
    expect(saves()).toHaveLength(2);
    expect(saves()[1].groups[0].keys.map((k) => k.id)).toEqual(["k1", "k2"]);
    expect(keyLinks()[0]).toHaveClass("tree-node-selected");
    expect(pane().querySelector(".key-value")).toHaveTextContent("hskey-auth…XYZW");
    expect(cornerNotice()).toBeNull();

    // The offer is used up.
    expect(pressUndo()).toBe(true);
    await settle();
    expect(saves()).toHaveLength(2);
  });

  it.each([
    ["a save that failed", "could not write store: No space left on device (os error 28)"],
    ["a file changed by another program", codedFailure("store_changed_outside")],
  ])("keeps Undo beside the error of %s", async (_, reason) => {
    const { user, saves } = await renderApp({ expectSaves: false });
    fakeBridge.on("save_store", () => Promise.reject(reason));
    await user.click(keyLinks()[0]);
    await user.click(within(pane()).getByRole("button", { name: "Delete" }));
    await settle();
    expect(cornerNotice()).toHaveClass("corner-notice-error");
    expect(cornerNotice()).toHaveTextContent(String(reason));

    await user.click(undoButton()!);
    await settle();
    expect(
      saves()
        .at(-1)!
        .groups[0].keys.map((k) => k.id),
    ).toEqual(["k1", "k2"]);
    expect(keyLinks()[0]).toHaveClass("tree-node-selected");
  });

  it("leaves Ctrl+Z in a text field to the field", async () => {
    const { user, saves } = await renderApp();
    await user.pointer({ keys: "[MouseRight]", target: groupRow("Home") });
    await user.click(menuItem("Delete group"));
    expect(pressUndo(screen.getByRole("searchbox", { name: "Filter" }))).toBe(true);
    await settle();
    expect(saves()).toHaveLength(1);
    expect(undoButton()).toBeInTheDocument();
  });

  it("offers the latest deletion until the next change, past its notice and newer ones", async () => {
    vi.useFakeTimers();
    const { saves } = await renderApp({ status: RUNNING });
    const deleteKeyOf = async (index: number) => {
      fireEvent.contextMenu(keyLinks()[index]);
      fireEvent.click(menuItem("Delete"));
      await settle();
    };
    const keysSaved = () =>
      saves()
        .at(-1)!
        .groups[0].keys.map((k) => k.id);

    await deleteKeyOf(1);
    expect(undoButton()).toHaveAttribute(
      "title",
      expect.stringMatching(/Ctrl\+Z.*until the next change/),
    );
    await deleteKeyOf(0);
    expect(cornerNotice()).toHaveTextContent("Deleted key \u201cLaptop\u201d.");
    pressUndo();
    await settle();
    // Only the first key is back: the second deletion was a change that ended the first offer.
    expect(keysSaved()).toEqual(["k1"]);

    // A newer notice takes the button away, not the offer.
    await deleteKeyOf(0);
    fakeBridge.on("disconnect", () => "Disconnected.");
    fireEvent.click(screen.getByRole("button", { name: "Disconnect" }));
    await settle();
    expect(cornerNotice()).toHaveTextContent("Disconnected.");
    expect(undoButton()).toBeNull();
    pressUndo();
    await settle();
    expect(keysSaved()).toEqual(["k1"]);
    expect(cornerNotice()).toHaveTextContent("Disconnected.");

    // Nor does the notice's time running out.
    fireEvent.contextMenu(groupRow("Home"));
    fireEvent.click(menuItem("Delete group"));
    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS));
    expect(cornerNotice()).toBeNull();
    pressUndo();
    await settle();
    expect(
      saves()
        .at(-1)!
        .groups.map((g) => g.id),
    ).toEqual(["g1", "g2"]);

    // Any other change ends it, and the notice's button with it.
    fireEvent.contextMenu(groupRow("Home"));
    fireEvent.click(menuItem("Delete group"));
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    expect(cornerNotice()).toHaveTextContent("Deleted group \u201cHome\u201d.");
    expect(undoButton()).toBeNull();
    const count = saves().length;
    pressUndo();
    await settle();
    expect(saves()).toHaveLength(count);
  });
});
