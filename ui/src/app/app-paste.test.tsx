import { screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { cornerNotice, groupRow, pane, renderApp, settle, tree } from "../test/render-app";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const KEYS = [1, 2, 3].map((n) => `hskey-auth-abcdefghijk${n}-${String(n).repeat(64)}`);
const authField = () => within(pane()).getByPlaceholderText(/^Auth key/);

describe("pasting several keys", () => {
  it.each([
    ["Batch", ["Batch 1", "Batch 2", "Batch 3"]],
    ["", ["Key 1", "Key 2", "Key 3"]],
  ])("adds one key per line named after %j, in paste order, with one Undo", async (name, names) => {
    const { user, saves } = await renderApp();
    await user.click(groupRow("Home"));
    if (name) await user.type(within(pane()).getByPlaceholderText("Key name"), name);
    await user.click(authField());
    await user.paste(`${KEYS[0]}\n${KEYS[1]}\r\n\n${KEYS[2]}\n`);
    expect(authField()).toHaveValue(KEYS.join(" "));
    await user.click(within(pane()).getByRole("button", { name: "Add 3 keys" }));
    await settle();

    expect(saves()).toHaveLength(1);
    const home = saves()[0].groups[1];
    expect(home.keys.map((k) => [k.name, k.authKey])).toEqual(names.map((n, i) => [n, KEYS[i]]));
    expect(new Set(home.keys.map((k) => k.id)).size).toBe(3);
    // The group stays in the pane, its form empty again.
    expect(pane().querySelector("h2")).toHaveTextContent("Home");
    expect(authField()).toHaveValue("");
    expect(within(pane()).getByRole("button", { name: "Add key" })).toBeInTheDocument();
    expect(cornerNotice()).toHaveTextContent("Added 3 keys to \u201cHome\u201d.");

    await user.click(within(cornerNotice() as HTMLElement).getByRole("button", { name: "Undo" }));
    await settle();
    expect(saves()[1].groups[1].keys).toEqual([]);
    expect(within(tree()).queryAllByRole("link")).toHaveLength(2);
  });

  it("takes blank-separated keys typed on one line as a batch, and one key as today", async () => {
    const { user, saves } = await renderApp();
    await user.click(groupRow("Home"));
    await user.type(within(pane()).getByPlaceholderText("Key name"), "Pi");
    await user.type(authField(), `${KEYS[0]} ${KEYS[1]}`);
    expect(within(pane()).getByRole("button", { name: "Add 2 keys" })).toBeInTheDocument();
    // Taking a word away leaves one key, trimmed as ever.
    await user.clear(authField());
    await user.type(authField(), `  ${KEYS[0]}  {Enter}`);
    await settle();
    expect(saves()[0].groups[1].keys.map((k) => [k.name, k.authKey])).toEqual([["Pi", KEYS[0]]]);
    expect(pane().querySelector("h2")).toHaveTextContent("Pi");
  });

  it("refuses several keys pasted into an existing key's edit form", async () => {
    const { user } = await renderApp({ expectSaves: false });
    await user.click(within(tree()).getAllByRole("link")[1]);
    await user.click(within(pane()).getByRole("button", { name: "Edit" }));
    const field = within(pane()).getByPlaceholderText("Auth key");
    await user.click(field);
    await user.paste(`${KEYS[0]}\n${KEYS[1]}`);
    expect(field).toHaveValue("short-key");
    const refusal = within(pane()).getByText("Paste one key here; add the others with Add key.");
    // Spoken as it appears.
    expect(refusal.parentElement).toHaveAttribute("role", "status");

    await user.paste(KEYS[2]);
    expect(field).toHaveValue(`short-key${KEYS[2]}`);
    expect(screen.queryByText(/^Paste one key here/)).toBeNull();
  });
});
