import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred, fakeBridge } from "../test/fake-bridge";
import { renderApp, settle } from "../test/render-app";
import type { AppStore } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const flush = () => window.__keyvaneFlushSaves!();

describe("the window's last question before it closes", () => {
  it("hands over a save still waiting for its task at once, and settles once it is answered", async () => {
    await renderApp({ expectSaves: false });
    const answer = deferred<null>();
    const sent: AppStore[] = [];
    fakeBridge.on("save_store", (args) => {
      sent.push(args.store as AppStore);
      return answer.promise;
    });
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    const field = screen.getByRole("textbox", { name: "Name" });
    fireEvent.change(field, { target: { value: "Lab" } });
    fireEvent.keyDown(field, { key: "Enter" });
    // Both changes are drawn; their saves are still waiting for their own tasks.
    expect(sent).toHaveLength(0);

    let settled = false;
    const flushed = flush().then(() => (settled = true));
    expect(sent.map((s) => s.groups.at(-1)!.name)).toEqual(["New group", "Lab"]);
    await settle();
    expect(settled).toBe(false);
    expect(sent).toHaveLength(2); // the tasks they waited for send nothing more

    await act(async () => answer.resolve(null));
    await flushed;
    expect(settled).toBe(true);
  });

  it("keeps a name still being typed in the tree, as leaving its field would", async () => {
    await renderApp({ expectSaves: false });
    const sent: AppStore[] = [];
    fakeBridge.on("save_store", (args) => {
      sent.push(args.store as AppStore);
      return Promise.resolve(null);
    });
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Lab" } });

    await act(flush);
    expect(sent.at(-1)?.groups.at(-1)?.name).toBe("Lab");
  });

  it("settles at once when everything is answered, a failed save included", async () => {
    await renderApp({ expectSaves: false });
    await expect(flush()).resolves.toBeUndefined();
    fakeBridge.on("save_store", () => Promise.reject("could not write store: disk full"));
    await act(async () => screen.getByRole("button", { name: "Add group" }).click());
    // The new group's name is kept as it is, so the failed save is the only one there is.
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Name" }), { key: "Escape" });
    await act(flush);
    expect(fakeBridge.callsOf("save_store")).toHaveLength(1);
  });

  // Left to its timer, the save would leave after the page has gone (into whatever came next).
  it("hands over a save still waiting for its task when the page is torn down", async () => {
    const { unmount } = await renderApp({ expectSaves: false });
    const sent: AppStore[] = [];
    fakeBridge.on("save_store", (args) => {
      sent.push(args.store as AppStore);
      return Promise.resolve(null);
    });
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    expect(sent).toHaveLength(0);
    unmount();
    expect(sent.map((s) => s.groups.at(-1)!.name)).toEqual(["New group"]);
  });
});
