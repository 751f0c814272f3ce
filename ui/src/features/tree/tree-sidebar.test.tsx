import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fakeBridge } from "../../test/fake-bridge";
import { LONG_KEY, RUNNING } from "../../test/fixtures";
import {
  cornerNotice,
  footer,
  groupRow,
  isOpen,
  menuItem,
  menuLabels,
  pane,
  renderApp,
  settle,
  tree,
} from "../../test/render-app";

vi.mock("../../bridge", async () => (await import("../../test/fake-bridge")).bridgeModule);

const keyLinks = () => within(tree()).getAllByRole("link");
const selected = () =>
  [...document.querySelectorAll(".tree-sidebar .tree-node-selected")].map((el) => el.textContent);

// 7.css draws the plus/minus button left of the row's box; jsdom lays nothing out, so rows get
// a box that starts at x = 40.
function layOutRows() {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
    this: HTMLElement,
  ) {
    const left = this.tagName === "SUMMARY" ? 40 : 0;
    return {
      left,
      right: left + 100,
      top: 0,
      bottom: 16,
      x: left,
      y: 0,
      width: 100,
      height: 16,
    } as DOMRect;
  });
}
const clickName = (row: HTMLElement) => fireEvent.click(row, { clientX: 60 });
const clickButton = (row: HTMLElement) => fireEvent.click(row, { clientX: 30 });

describe("tree", () => {
  it("draws groups, keys and the hint of an empty group, every group open", async () => {
    await renderApp({ expectSaves: false });
    const list = tree().querySelector("ul.tree-view")!;
    expect(list).toHaveClass("has-collapse-button", "has-connector", "has-container");
    expect(isOpen(groupRow("Office"))).toBe(true);
    expect(isOpen(groupRow("Home"))).toBe(true);
    expect(keyLinks().map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["Laptop", "#"],
      ["Laptop", "#"],
    ]);
    expect(within(groupRow("Home").closest("details")!).getByText("No keys")).toHaveClass(
      "tree-empty-hint",
    );
  });

  it.each([
    ["name of an unselected group selects it only", [clickName], [true]],
    [
      "name of the selected group toggles it",
      [clickName, clickName, clickName],
      [true, false, true],
    ],
    ["plus/minus of an unselected group toggles and selects it", [clickButton], [false]],
    ["plus/minus toggles every time", [clickButton, clickButton], [false, true]],
  ])("a click on the %s", async (_, clicks, openAfter) => {
    layOutRows();
    await renderApp({ expectSaves: false });
    const row = groupRow("Office");
    clicks.forEach((click, i) => {
      expect(click(row)).toBe(false); // the disclosure element's own toggle is suppressed
      expect(isOpen(row)).toBe(openAfter[i]);
      expect(row).toHaveClass("tree-node-selected");
    });
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Office");
  });

  it("selects a key without opening or closing anything, and opens a collapsed group for it", async () => {
    layOutRows();
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[1]);
    expect(selected()).toEqual(["Laptop"]);
    expect(keyLinks()[1]).toHaveClass("tree-node-selected");
    expect(isOpen(groupRow("Office"))).toBe(true);

    clickButton(groupRow("Office"));
    expect(isOpen(groupRow("Office"))).toBe(false);
    // Through the group pane's key list.
    await user.click(within(pane()).getAllByRole("link")[0]);
    expect(isOpen(groupRow("Office"))).toBe(true);
    expect(keyLinks()[0]).toHaveClass("tree-node-selected");
  });
});

describe("context menus", () => {
  it.each([
    [
      "a group row",
      () => groupRow("Office"),
      ["Add key", "Rename group", "Delete group"],
      "Rename group",
      "Delete group",
      "Office",
    ],
    [
      "a key link",
      () => keyLinks()[0],
      ["Connect", "Copy key", "Rename", "Delete"],
      "Rename",
      "Delete",
      "Laptop",
    ],
    ["the No keys hint", () => screen.getByText("No keys"), ["Add group"], null, null, null],
    ["blank space in the tree", () => tree(), ["Add group"], null, null, null],
  ])(
    "on %s lists its items and outlines its node",
    async (_, target, labels, divider, danger, node) => {
      const { user } = await renderApp({ expectSaves: false });
      await user.pointer({ keys: "[MouseRight]", target: target() });
      const menu = screen.getByRole("menu");
      expect(menu).toHaveClass("context-menu");
      expect(menuLabels()).toEqual(labels);
      const items = screen.getAllByRole("menuitem");
      expect(
        items.filter((i) => i.classList.contains("has-divider")).map((i) => i.textContent),
      ).toEqual(divider ? [divider] : []);
      const links = items.map((i) => i.querySelector("a")!);
      expect(links.every((a) => a.getAttribute("href") === "#menu")).toBe(true);
      expect(
        links.filter((a) => a.classList.contains("context-menu-danger")).map((a) => a.textContent),
      ).toEqual(danger ? [danger] : []);
      expect(selected()).toEqual([]); // a right-click selects nothing by itself
      // The node the menu acts on carries the focus's outline while the menu is open.
      const outlined = () =>
        [...document.querySelectorAll(".tree-node-menu-target")].map(
          (item) => (item.querySelector(":scope > details > summary") ?? item).textContent,
        );
      expect(outlined()).toEqual(node ? [node] : []);
      await user.keyboard("{Escape}");
      expect(outlined()).toEqual([]);
    },
  );

  it("opens at the pointer and suppresses the web view's own menu", async () => {
    await renderApp({ expectSaves: false });
    expect(fireEvent.contextMenu(groupRow("Office"), { clientX: 30, clientY: 70 })).toBe(false);
    expect(screen.getByRole("menu")).toHaveStyle({ left: "30px", top: "70px" });
  });

  it("closes on Escape, on a press outside, and on a right-click outside the tree", async () => {
    const { user } = await renderApp({ expectSaves: false });
    const open = () => user.pointer({ keys: "[MouseRight]", target: groupRow("Office") });

    await open();
    await user.pointer({ keys: "[MouseLeft>]", target: screen.getByRole("menu") });
    await user.pointer({ keys: "[/MouseLeft]" });
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();

    await open();
    await user.click(pane());
    expect(screen.queryByRole("menu")).toBeNull();

    for (const target of [footer(), pane()]) {
      await open();
      await user.pointer({ keys: "[MouseRight]", target });
      expect(screen.queryByRole("menu")).toBeNull();
    }

    // A right-click elsewhere in the tree opens the new menu in place of the old one.
    await open();
    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[0] });
    expect(menuLabels()).toEqual(["Connect", "Copy key", "Rename", "Delete"]);
  });

  it("adds a key to a collapsed group, opens it and focuses the new key's name", async () => {
    layOutRows();
    const { user, saves } = await renderApp();
    clickButton(groupRow("Office"));
    expect(isOpen(groupRow("Office"))).toBe(false);
    await user.pointer({ keys: "[MouseRight]", target: groupRow("Office") });
    await user.click(menuItem("Add key"));

    expect(screen.queryByRole("menu")).toBeNull();
    expect(isOpen(groupRow("Office"))).toBe(true);
    const field = screen.getByRole("textbox", { name: "Name" });
    expect(field).toHaveValue("New key");
    expect(field).toHaveFocus();
    expect(saves()).toHaveLength(1);
    expect(saves()[0].groups[0].keys[2]).toEqual({
      id: expect.any(String),
      name: "New key",
      authKey: "",
    });
    expect(pane().querySelector(".key-value")).toHaveTextContent(/^$/);

    await user.keyboard("Phone{Enter}");
    expect(saves()[1].groups[0].keys[2].name).toBe("Phone");
    expect(keyLinks()[2]).toHaveTextContent("Phone");
  });

  it("renames a group in place; Escape keeps the old name, clicking elsewhere keeps the typed one", async () => {
    const { user, saves } = await renderApp();
    const renameHome = async () => {
      await user.pointer({ keys: "[MouseRight]", target: groupRow("Home") });
      await user.click(menuItem("Rename group"));
    };

    await renameHome();
    const field = screen.getByRole("textbox", { name: "Name" });
    expect(field).toHaveValue("Home");
    expect(field.closest("summary")).toHaveClass("tree-node-selected");
    await user.keyboard("Garden{Escape}");
    expect(groupRow("Home")).toBeInTheDocument();
    expect(saves()).toHaveLength(0);

    await renameHome();
    await user.keyboard("  Garden ");
    await user.click(pane());
    expect(groupRow("Garden")).toBeInTheDocument();
    expect(saves().map((s) => s.groups[1].name)).toEqual(["Garden"]);
  });

  it("renames a key from its menu and leaves a blank name unchanged", async () => {
    const { user, saves } = await renderApp();
    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[1] });
    await user.click(menuItem("Rename"));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Laptop");
    await user.keyboard("   {Enter}");
    expect(keyLinks()[1]).toHaveTextContent("Laptop");
    expect(keyLinks()[1]).toHaveClass("tree-node-selected");
    expect(saves()).toHaveLength(0);

    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[1] });
    await user.click(menuItem("Rename"));
    await user.keyboard("Desktop{Enter}");
    expect(saves()[0].groups[0].keys.map((k) => k.name)).toEqual(["Laptop", "Desktop"]);
    // The pane's edit form starts from the new name.
    await user.click(screen.getByRole("button", { name: "Edit" }));
    expect(screen.getByPlaceholderText("Key name")).toHaveValue("Desktop");
  });

  it.each([
    ["the group holding the selected key", "key", "Office", false],
    ["another group", "key", "Home", true],
    ["the selected group", "group", "Office", false],
  ])("deleting %s clears the selection only when it is inside", async (_, what, victim, kept) => {
    const { user, saves } = await renderApp();
    await user.click(what === "key" ? keyLinks()[0] : groupRow("Office"));
    await user.pointer({ keys: "[MouseRight]", target: groupRow(victim) });
    await user.click(menuItem("Delete group"));
    expect(saves()[0].groups.map((g) => g.name)).toEqual(
      ["Office", "Home"].filter((n) => n !== victim),
    );
    if (kept) expect(pane().querySelector("h2")).toHaveTextContent("Laptop");
    else expect(pane()).toHaveTextContent("Select a group or key from the list on the left.");
  });

  it("deleting a key that is not selected keeps the selection", async () => {
    const { user, saves } = await renderApp();
    await user.click(keyLinks()[1]);
    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[0] });
    await user.click(menuItem("Delete"));
    expect(saves()[0].groups[0].keys.map((k) => k.id)).toEqual(["k2"]);
    expect(keyLinks()[0]).toHaveClass("tree-node-selected");
    expect(pane().querySelector(".key-value")).toHaveTextContent("short-key");
  });

  it("connects from the key menu: selects the key and reports in the corner notice", async () => {
    const { user } = await renderApp({ expectSaves: false });
    fakeBridge.on("connect_key", () => Promise.reject("backend error: invalid key"));
    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[0] });
    const polls = fakeBridge.callsOf("tailscale_status").length;
    fakeBridge.on("tailscale_status", () => RUNNING);
    await user.click(menuItem("Connect"));
    await settle();

    expect(fakeBridge.callsOf("connect_key")).toEqual([{ authKey: LONG_KEY }]);
    expect(keyLinks()[0]).toHaveClass("tree-node-selected");
    expect(cornerNotice()).toHaveClass("corner-notice-error");
    expect(cornerNotice()).toHaveTextContent("backend error: invalid key");
    expect(pane().querySelector(".key-status")).toBeNull();
    expect(fakeBridge.callsOf("tailscale_status")).toHaveLength(polls + 1);
    expect(footer()).toHaveTextContent("Connected — example.org");
  });

  it("copies the key from the menu without a word, and ignores a refusal", async () => {
    const { user } = await renderApp({ expectSaves: false });
    const write = vi.spyOn(navigator.clipboard, "writeText");
    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[0] });
    await user.click(menuItem("Copy key"));
    expect(write).toHaveBeenCalledWith(LONG_KEY);
    expect(await navigator.clipboard.readText()).toBe(LONG_KEY);
    await settle();
    expect(cornerNotice()).toBeNull();

    write.mockRejectedValueOnce(new DOMException("denied", "NotAllowedError"));
    await user.pointer({ keys: "[MouseRight]", target: keyLinks()[1] });
    await user.click(menuItem("Copy key"));
    await settle();
    expect(write).toHaveBeenLastCalledWith("short-key");
    expect(cornerNotice()).toBeNull();
    expect(selected()).toEqual([]);
  });
});
