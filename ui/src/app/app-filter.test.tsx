import { fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { groupRow, isOpen, menuItem, pane, renderApp, tree } from "../test/render-app";
import type { AppStore } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const catalogue = (): AppStore => ({
  groups: [
    {
      id: "g1",
      name: "Office",
      keys: [
        { id: "k1", name: "Laptop", authKey: "hskey-auth-one" },
        { id: "k2", name: "Desk PC", authKey: "hskey-auth-two" },
      ],
    },
    {
      id: "g2",
      name: "Café",
      keys: [
        { id: "k3", name: "Printer", authKey: "hskey-auth-three" },
        { id: "k4", name: "laptop spare", authKey: "hskey-auth-office" },
      ],
    },
    { id: "g3", name: "Home", keys: [] },
  ],
});

const filterField = () => screen.getByRole("searchbox", { name: "Filter" });
const typeFilter = (text: string) => fireEvent.change(filterField(), { target: { value: text } });
// What the tree shows: each group with "+" or "-" and the keys in view under it.
const shownTree = () =>
  [...tree().querySelectorAll(".tree-view > li")].map((li) => {
    const details = li.querySelector("details");
    if (!details) return li.textContent;
    const keys = details.open
      ? [...details.querySelectorAll("ul > li")].map((k) => k.textContent).join(", ")
      : "";
    return `${details.open ? "-" : "+"}${li.querySelector("summary")!.textContent}: ${keys}`;
  });
// 7.css's plus/minus button lies left of the row's box; jsdom lays nothing out.
const clickPlusMinus = (row: HTMLElement) => {
  vi.spyOn(row, "getBoundingClientRect").mockReturnValue({ left: 40 } as DOMRect);
  fireEvent.click(row, { clientX: 30 });
};

describe("the tree's filter", () => {
  it.each([
    ["", ["-Office: Laptop, Desk PC", "-Café: Printer, laptop spare", "-Home: No keys"]],
    ["LAP", ["-Office: Laptop", "-Café: laptop spare"]],
    ["cafe", ["-Café: Printer, laptop spare"]],
    ["ho", ["-Home: No keys"]],
    ["office", ["-Office: Laptop, Desk PC"]],
    // "e" shows Office whole by its name; "es" no longer matches it, only its key Desk PC.
    ["es", ["-Office: Desk PC"]],
    ["hskey", ["No matches"]],
  ])("%j shows %j", async (query, expected) => {
    await renderApp({ store: catalogue(), expectSaves: false });
    // Typed a character at a time, as each keystroke narrows the one before.
    for (let i = 1; i <= query.length; ++i) typeFilter(query.slice(0, i));
    expect(shownTree()).toEqual(expected);
  });

  it("opens what it shows and gives the groups their own state back when cleared", async () => {
    await renderApp({ store: catalogue(), expectSaves: false });
    clickPlusMinus(groupRow("Office"));
    typeFilter("lap");
    expect(shownTree()).toEqual(["-Office: Laptop", "-Café: laptop spare"]);
    clickPlusMinus(groupRow("Café"));
    expect(shownTree()).toEqual(["-Office: Laptop", "+Café: "]);

    typeFilter("");
    expect(shownTree()).toEqual(["+Office: ", "-Café: Printer, laptop spare", "-Home: No keys"]);
  });

  it("is focused by Ctrl+F; Escape clears it and puts the focus back in the tree", async () => {
    const { user } = await renderApp({ store: catalogue(), expectSaves: false });
    await user.click(within(tree()).getByRole("link", { name: "Printer" }));
    await user.keyboard("{Control>}f{/Control}");
    expect(filterField()).toHaveFocus();
    await user.keyboard("print");
    expect(shownTree()).toEqual(["-Café: Printer"]);
    // With nothing shown, the selected row comes back to take the focus.
    await user.keyboard("x");
    expect(shownTree()).toEqual(["No matches"]);
    await user.keyboard("{Escape}");
    expect(filterField()).toHaveValue("");
    expect(shownTree()).toHaveLength(3);
    const printer = within(tree()).getByRole("link", { name: "Printer" }).closest("li");
    expect(document.activeElement).toBe(printer);
  });

  it("walks, renames and deletes by keyboard inside a filtered tree", async () => {
    const { user, saves } = await renderApp({ store: catalogue() });
    await user.click(filterField());
    await user.keyboard("lap{ArrowDown}");
    const focusedName = () => document.activeElement?.querySelector(".tree-node-name")?.textContent;
    expect(focusedName()).toBe("Office");
    // Desk PC and Printer are filtered out, so Down goes from Laptop straight to Café.
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(focusedName()).toBe("Café");
    expect(pane().querySelector("h2")).toHaveTextContent("Café");
    await user.keyboard("{ArrowDown}{F2}Spare{Enter}");
    expect(
      saves()
        .at(-1)!
        .groups[1].keys.map((k) => k.name),
    ).toEqual(["Printer", "Spare"]);
    expect(shownTree()).toEqual(["-Office: Laptop"]);

    await user.keyboard("{Control>}f{/Control}{Backspace}{Backspace}{Backspace}");
    await user.keyboard("des{ArrowDown}{ArrowDown}{Delete}");
    expect(
      saves()
        .at(-1)!
        .groups[0].keys.map((k) => k.name),
    ).toEqual(["Laptop"]);
    expect(shownTree()).toEqual(["No matches"]);
  });

  // Office (Laptop) and Café (laptop spare) for "lap": taking "laptop spare" out of view takes
  // Café with it, so the focus goes back past Café to Laptop, not to the top of the tree.
  it.each([
    ["Delete", "{End}{Delete}", "Laptop"],
    ["the menu's Delete", "{End}{Shift>}{F10}{/Shift}{End}{Enter}", "Laptop"],
    ["a rename that no longer matches", "{End}{F2}Spare{Enter}", "Laptop"],
    ["a rename of the first match", "{ArrowDown}{F2}Phone{Enter}", "Café"],
  ])("after %s the focus goes to the nearest node still shown", async (_, keys, focus) => {
    const { user } = await renderApp({ store: catalogue() });
    await user.click(filterField());
    await user.keyboard(`lap{ArrowDown}${keys}`);
    expect(document.activeElement?.querySelector(".tree-node-name")).toHaveTextContent(focus);
  });

  it("lets keys be selected, renamed and added inside a filtered tree", async () => {
    const { user, saves } = await renderApp({ store: catalogue() });
    clickPlusMinus(groupRow("Office"));
    typeFilter("lap");
    await user.click(within(tree()).getByRole("link", { name: "Laptop" }));
    expect(pane().querySelector("h2")).toHaveTextContent("Laptop");

    await user.pointer({ keys: "[MouseRight]", target: groupRow("Café") });
    await user.click(menuItem("Add key"));
    // The new key does not match, yet its name field stays until the rename ends.
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveFocus();
    await user.keyboard("Laptop 2{Enter}");
    expect(shownTree()).toEqual(["-Office: Laptop", "-Café: laptop spare, Laptop 2"]);

    await user.pointer({
      keys: "[MouseRight]",
      target: within(tree()).getByRole("link", { name: "Laptop" }),
    });
    await user.click(menuItem("Rename"));
    await user.keyboard("Phone{Enter}");
    expect(
      saves()
        .at(-1)!
        .groups[0].keys.map((k) => k.name),
    ).toEqual(["Phone", "Desk PC"]);
    expect(shownTree()).toEqual(["-Café: laptop spare, Laptop 2"]);

    // Office was closed before the filter; the key selected in it keeps it open afterwards.
    typeFilter("");
    expect(isOpen(groupRow("Office"))).toBe(true);
  });

  it("keeps a group or key added while filtered in view whatever its name, until the filter changes", async () => {
    const { user } = await renderApp({ store: catalogue() });
    typeFilter("lap");
    await user.click(screen.getByRole("button", { name: "Add group" }));
    await user.keyboard("Servers{Enter}");
    await user.pointer({ keys: "[MouseRight]", target: groupRow("Office") });
    await user.click(menuItem("Add key"));
    await user.keyboard("Phone{Enter}");
    expect(shownTree()).toEqual([
      "-Office: Laptop, Phone",
      "-Café: laptop spare",
      "-Servers: No keys",
    ]);
    // Renaming an older node gives it no such place.
    await user.pointer({
      keys: "[MouseRight]",
      target: within(tree()).getByRole("link", { name: "Laptop" }),
    });
    await user.click(menuItem("Rename"));
    await user.keyboard("Desk{Enter}");
    expect(shownTree()).toEqual(["-Office: Phone", "-Café: laptop spare", "-Servers: No keys"]);

    typeFilter("lapt");
    expect(shownTree()).toEqual(["-Café: laptop spare"]);
  });
});
