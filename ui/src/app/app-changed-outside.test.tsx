import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { STATUS_POLL_MS } from "./app-shell";
import FAILURE_TEXTS from "../failure-codes.json";
import { codedFailure, deferred, fakeBridge } from "../test/fake-bridge";
import { sampleStore } from "../test/fixtures";
import { cornerNotice, footer, groupRow, menuItem, renderApp, settle } from "../test/render-app";
import type { AppStore } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

// What another window or program left in the file meanwhile.
const theirs = (): AppStore => ({ groups: [{ id: "t1", name: "Theirs", keys: [] }] });

const marker = () => footer().querySelector(".save-failed");
const choice = (where: Element | null, label: string) =>
  within(where as HTMLElement).getByRole("button", { name: label });
const groupNames = () =>
  [...document.querySelectorAll(".tree-sidebar summary")].map((row) => row.textContent);

// Loads the sample catalogue, then deletes "Home" while the file has been changed elsewhere:
// every save without `overwrite` is refused with `refusal`.
async function refusedDeletion(refusal: unknown = codedFailure("store_changed_outside")) {
  vi.useFakeTimers();
  let loads = 0;
  await renderApp({
    store: () => (++loads === 1 ? sampleStore() : theirs()),
    expectSaves: false,
  });
  fakeBridge.on("save_store", (args) => {
    if (!args.overwrite) throw refusal;
    return null;
  });
  fireEvent.contextMenu(groupRow("Home"));
  fireEvent.click(menuItem("Delete group"));
  await settle();
  return { saves: () => fakeBridge.callsOf("save_store") };
}

describe("a file another program changed since the window read it", () => {
  it("is not written over: Not saved, the choices in the notice and the marker, retries refused", async () => {
    const { saves } = await refusedDeletion();
    expect(marker()).toHaveTextContent("Not saved");
    expect(marker()).toHaveAttribute("title", FAILURE_TEXTS.store_changed_outside);
    expect(cornerNotice()).toHaveTextContent(FAILURE_TEXTS.store_changed_outside);
    for (const where of [cornerNotice(), footer()]) {
      expect(choice(where, "Reload")).toBeInTheDocument();
      expect(choice(where, "Overwrite")).toBeInTheDocument();
    }
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(saves()).toHaveLength(2);
    expect(saves().every((args) => !("overwrite" in args))).toBe(true);
    expect(marker()).toHaveTextContent("Not saved");
  });

  it("is known by its code: the same words without it are a failure like any other", async () => {
    await refusedDeletion(FAILURE_TEXTS.store_changed_outside);
    expect(marker()).toHaveTextContent("Not saved");
    expect(cornerNotice()).toHaveTextContent(FAILURE_TEXTS.store_changed_outside);
    for (const where of [cornerNotice(), footer()]) {
      expect(within(where as HTMLElement).queryByRole("button", { name: "Reload" })).toBeNull();
      expect(within(where as HTMLElement).queryByRole("button", { name: "Overwrite" })).toBeNull();
    }
  });

  it("Overwrite writes this window's catalogue over it", async () => {
    const { saves } = await refusedDeletion();
    fireEvent.click(choice(footer(), "Overwrite"));
    await settle();
    expect(saves().at(-1)).toEqual({
      store: { groups: [sampleStore().groups[0]] },
      generation: expect.any(Number),
      overwrite: true,
    });
    expect(marker()).toBeNull();
    // From then on the window's saves go through as before.
    fireEvent.contextMenu(groupRow("Office"));
    fireEvent.click(menuItem("Delete group"));
    await settle();
    expect(saves().at(-1)).toEqual({ store: { groups: [] }, generation: expect.any(Number) });
  });

  it("Reload shows the file as it is now, without saving it back", async () => {
    const { saves } = await refusedDeletion();
    fireEvent.click(choice(cornerNotice(), "Reload"));
    await settle();
    expect(fakeBridge.callsOf("load_store")).toHaveLength(2);
    expect(groupNames()).toEqual(["Theirs"]);
    expect(marker()).toBeNull();
    expect(cornerNotice()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(saves()).toHaveLength(1);

    fakeBridge.on("save_store", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    expect((saves().at(-1)!.store as AppStore).groups.map((g) => g.name)).toEqual([
      "Theirs",
      "New group",
    ]);
  });

  // The native side answers in order: a change made while the Reload's reading is on its way
  // is saved after that reading, and must not write the old catalogue over the file the page is
  // about to show.
  it("a change made while Reload reads carries the older reading and its refusal is dropped", async () => {
    const { saves } = await refusedDeletion();
    const reading = deferred<AppStore>();
    fakeBridge.on("load_store", () => reading.promise);
    fireEvent.click(choice(cornerNotice(), "Reload"));
    await settle();
    const [, reloadArgs] = fakeBridge.callsOf("load_store");
    // The native side refuses a save made from any reading but its latest.
    fakeBridge.on("save_store", (args) => {
      if (args.generation !== reloadArgs.generation) throw codedFailure("store_superseded");
      return null;
    });
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    const during = saves().at(-1)!;
    expect(during.generation).not.toBe(reloadArgs.generation);

    reading.resolve(theirs());
    await settle();
    expect(groupNames()).toEqual(["Theirs"]);
    expect(marker()).toBeNull();
    expect(cornerNotice()).toBeNull();
    // The next change is made from the new reading and goes through.
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    expect(saves().at(-1)!.generation).toBe(reloadArgs.generation);
    expect(marker()).toBeNull();
  });

  it("a save that worked but has something to say says it in the notice", async () => {
    vi.useFakeTimers();
    await renderApp({ expectSaves: false });
    const kept = "store.json was changed by another program while Keyvane saved it: kept";
    fakeBridge.on("save_store", () => kept);
    fireEvent.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    expect(cornerNotice()).toHaveTextContent(kept);
    expect(marker()).toBeNull();
  });

  it("keeps the window's catalogue when the file cannot be read back", async () => {
    await refusedDeletion();
    const broken = "could not parse store: expected value at line 1 column 1";
    fakeBridge.on("load_store", () => Promise.reject(broken));
    fireEvent.click(choice(footer(), "Reload"));
    await settle();
    expect(groupNames()).toEqual(["Office"]);
    expect(cornerNotice()).toHaveTextContent(broken);
    expect(marker()).toHaveTextContent("Not saved");
  });
});
