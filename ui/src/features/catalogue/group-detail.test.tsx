import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { GroupDetail } from "./group-detail";
import { sampleStore } from "../../test/fixtures";
import type { KeyGroup } from "../../types";

function renderGroup(group: KeyGroup = sampleStore().groups[0]) {
  const props = { onAddKey: vi.fn(), onRename: vi.fn(), onSelectKey: vi.fn() };
  const view = render(<GroupDetail group={group} {...props} />);
  return { ...props, ...view, user: userEvent.setup() };
}

const withKeys = (n: number): KeyGroup => ({
  id: "g",
  name: "G",
  keys: Array.from({ length: n }, (_, i) => ({ id: `k${i}`, name: `Key ${i}`, authKey: "a" })),
});

describe("GroupDetail", () => {
  it.each([
    [0, "0 keys"],
    [1, "1 key"],
    [2, "2 keys"],
  ])("with %i keys has the legend %j", (n, legend) => {
    renderGroup(withKeys(n));
    const fieldset = screen.getByText(legend, { selector: "legend" }).closest("fieldset")!;
    if (n === 0) {
      expect(within(fieldset).getByText("No keys in this group yet.")).toHaveClass("detail-subtle");
    } else {
      expect(
        within(fieldset)
          .getAllByRole("link")
          .map((a) => a.textContent),
      ).toEqual(withKeys(n).keys.map((k) => k.name));
    }
  });

  // A screen reader keeps the names it first read: what is named by changing words is new.
  it("draws anew what a new name or count renames, the focus moving along", async () => {
    const { user, rerender, ...props } = renderGroup(withKeys(2));
    const rename = screen.getByRole("button", { name: "Rename" });
    await user.click(rename);
    const cancel = screen.getByRole("button", { name: "Cancel edit" });
    expect(cancel).not.toBe(rename);
    expect(cancel).toHaveFocus();

    const pane = screen.getByRole("region", { name: "G" });
    const list = screen.getByRole("group", { name: "2 keys" });
    const link = screen.getByRole("link", { name: "Key 0" });
    const renamed: KeyGroup = {
      id: "g",
      name: "H",
      keys: [{ id: "k0", name: "Key A", authKey: "a" }],
    };
    rerender(<GroupDetail group={renamed} {...props} />);
    expect(pane).not.toBeInTheDocument();
    expect(list).not.toBeInTheDocument();
    expect(link).not.toBeInTheDocument();
    expect(screen.getByRole("region", { name: "H" })).toBeInTheDocument();
    expect(screen.getByRole("group", { name: "1 key" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Cancel edit" })).toHaveFocus();
  });

  it("selects a key from its list without following the link", async () => {
    const { user, onSelectKey } = renderGroup();
    await user.click(screen.getAllByRole("link", { name: "Laptop" })[1]);
    expect(onSelectKey).toHaveBeenCalledWith("k2");
  });

  it("renames through its form, refusing a blank name", async () => {
    const { user, onRename, rerender } = renderGroup();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Office");
    await user.click(screen.getByRole("button", { name: "Rename" }));
    expect(screen.getByText("Rename group", { selector: "legend" })).toBeInTheDocument();
    const field = screen.getByPlaceholderText("Group name");
    expect(field).toHaveValue("Office");
    expect(field.closest("form")).toHaveClass("edit-key-form");

    await user.clear(field);
    await user.type(field, "   {Enter}");
    expect(onRename).not.toHaveBeenCalled();
    expect(field).toBeInTheDocument();

    await user.clear(field);
    await user.type(field, " Branch ");
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onRename).toHaveBeenCalledWith("Branch");
    expect(screen.queryByPlaceholderText("Group name")).toBeNull();

    // Cancel edit throws away what was typed; reopening starts from the current name.
    rerender(
      <GroupDetail
        group={{ ...sampleStore().groups[0], name: "Branch" }}
        onAddKey={vi.fn()}
        onRename={onRename}
        onSelectKey={vi.fn()}
      />,
    );
    await user.click(screen.getByRole("button", { name: "Rename" }));
    await user.type(screen.getByPlaceholderText("Group name"), "xyz");
    await user.click(screen.getByRole("button", { name: "Cancel edit" }));
    await user.click(screen.getByRole("button", { name: "Rename" }));
    expect(screen.getByPlaceholderText("Group name")).toHaveValue("Branch");
  });

  it.each([
    ["", "hskey-auth-1"],
    ["Phone", ""],
    ["  ", "hskey-auth-1"],
    ["Phone", "   "],
  ])(
    "refuses to add a key named %j with auth key %j and keeps the fields",
    async (name, authKey) => {
      const { user, onAddKey } = renderGroup();
      const nameField = screen.getByPlaceholderText("Key name");
      const keyField = screen.getByPlaceholderText("Auth key (hskey-auth-...)");
      if (name) await user.type(nameField, name);
      if (authKey) await user.type(keyField, authKey);
      await user.click(screen.getByRole("button", { name: "Add key" }));
      expect(onAddKey).not.toHaveBeenCalled();
      expect(nameField).toHaveValue(name);
      expect(keyField).toHaveValue(authKey);
    },
  );

  it("adds a trimmed key by Enter and empties its fields", async () => {
    const { user, onAddKey } = renderGroup();
    const nameField = screen.getByPlaceholderText("Key name");
    expect(nameField.closest("form")).toHaveClass("add-key-form");
    await user.type(nameField, " Phone ");
    await user.type(
      screen.getByPlaceholderText("Auth key (hskey-auth-...)"),
      " hskey-auth-1 {Enter}",
    );
    expect(onAddKey).toHaveBeenCalledWith("Phone", "hskey-auth-1");
    expect(nameField).toHaveValue("");
    expect(screen.getByPlaceholderText("Auth key (hskey-auth-...)")).toHaveValue("");
  });

  it("masks the auth key being added, with a Reveal of its own", async () => {
    const { user } = renderGroup();
    const field = () => screen.getByPlaceholderText("Auth key (hskey-auth-...)");
    await user.type(field(), "hskey-auth-1");
    expect(field()).toHaveAttribute("type", "password");
    await user.click(screen.getByRole("button", { name: "Reveal" }));
    expect(field()).toHaveAttribute("type", "text");
    expect(field()).toHaveValue("hskey-auth-1");
    await user.click(screen.getByRole("button", { name: "Hide" }));
    expect(field()).toHaveAttribute("type", "password");
  });
});
