import { within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { cornerNotice, groupRow, menuItem, pane, renderApp, tree } from "../test/render-app";
import type { AppStore } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

// A hand-edited file: two groups share an id, two keys in one group share one, and that key id
// is used in the other group too.
function repeatingStore(): AppStore {
  return {
    groups: [
      {
        id: "g",
        name: "Office",
        keys: [
          { id: "k", name: "Laptop", authKey: "auth-laptop" },
          { id: "k", name: "Phone", authKey: "auth-phone" },
        ],
      },
      { id: "g", name: "Home", keys: [{ id: "k", name: "Tablet", authKey: "auth-tablet" }] },
    ],
  };
}

const keyLink = (name: string) =>
  within(tree())
    .getAllByRole("link")
    .find((link) => link.textContent === name)!;
const shown = () => [...tree().querySelectorAll("summary, a")].map((row) => row.textContent);
const names = (store: AppStore) =>
  store.groups.map((g) => [g.id, g.name, g.keys.map((k) => `${k.id}:${k.name}`)]);

describe("records that share an id", () => {
  it.each([
    {
      what: "the second of two groups",
      open: () => groupRow("Home"),
      item: "Delete group",
      left: [["g", "Office", ["k:Laptop", "k:Phone"]]],
    },
    {
      what: "the second of two keys in one group",
      open: () => keyLink("Phone"),
      item: "Delete",
      left: [
        ["g", "Office", ["k:Laptop"]],
        ["g", "Home", ["k:Tablet"]],
      ],
    },
    {
      what: "a key whose id another group's key has",
      open: () => keyLink("Tablet"),
      item: "Delete",
      left: [
        ["g", "Office", ["k:Laptop", "k:Phone"]],
        ["g", "Home", []],
      ],
    },
  ])("deleting $what takes that one away, and Undo puts exactly it back", async (c) => {
    const { user, saves } = await renderApp({ store: repeatingStore });
    await user.pointer({ keys: "[MouseRight]", target: c.open() });
    await user.click(menuItem(c.item));
    expect(names(saves()[0])).toEqual(c.left);

    await user.click(within(cornerNotice() as HTMLElement).getByRole("button", { name: "Undo" }));
    expect(saves()).toHaveLength(2);
    expect(saves()[1]).toEqual(repeatingStore());
    expect(shown()).toEqual(["Office", "Laptop", "Phone", "Home", "Tablet"]);
  });

  it("renames and edits only the record picked", async () => {
    const { user, saves } = await renderApp({ store: repeatingStore });
    await user.pointer({ keys: "[MouseRight]", target: groupRow("Home") });
    await user.click(menuItem("Rename group"));
    await user.keyboard("{Control>}a{/Control}Away{Enter}");
    expect(names(saves().at(-1)!)).toEqual([
      ["g", "Office", ["k:Laptop", "k:Phone"]],
      ["g", "Away", ["k:Tablet"]],
    ]);

    await user.click(keyLink("Phone"));
    await user.click(within(pane()).getByRole("button", { name: "Edit" }));
    const name = within(pane()).getByPlaceholderText("Key name");
    const authKey = within(pane()).getByPlaceholderText("Auth key");
    await user.clear(name);
    await user.type(name, "Mobile");
    await user.clear(authKey);
    await user.type(authKey, "auth-mobile{Enter}");
    expect(saves().at(-1)!.groups[0].keys).toEqual([
      { id: "k", name: "Laptop", authKey: "auth-laptop" },
      { id: "k", name: "Mobile", authKey: "auth-mobile" },
    ]);
    expect(saves().at(-1)!.groups[1].keys[0].authKey).toBe("auth-tablet");
  });

  it("keeps a selected key when a key of the same id elsewhere is deleted", async () => {
    const { user, saves } = await renderApp({ store: repeatingStore });
    await user.click(keyLink("Tablet"));
    await user.pointer({ keys: "[MouseRight]", target: keyLink("Laptop") });
    await user.click(menuItem("Delete"));
    expect(names(saves()[0])[0]).toEqual(["g", "Office", ["k:Phone"]]);
    expect(keyLink("Tablet")).toHaveClass("tree-node-selected");
    expect(pane().querySelector("h2")).toHaveTextContent("Tablet");
  });
});
