import { act, fireEvent, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { NOTICE_MS, STATUS_POLL_MS } from "./app-shell";
import { fakeBridge } from "../test/fake-bridge";
import { cornerNotice, footer, groupRow, menuItem, renderApp, settle } from "../test/render-app";
import type { AppStore } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

const REASON = "could not write store: No space left on device (os error 28)";
const marker = () => footer().querySelector(".save-failed");
const poll = () => act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));

describe("a catalogue that did not reach the disk", () => {
  it("keeps a Not saved marker and retries with each status poll until a save gets through", async () => {
    vi.useFakeTimers();
    await renderApp({ expectSaves: false });
    let diskFull = true;
    const attempts: AppStore[] = [];
    fakeBridge.on("save_store", (args) => {
      attempts.push(args.store as AppStore);
      if (diskFull) throw REASON;
      return null;
    });
    await poll();
    expect(attempts).toHaveLength(0); // nothing to retry while all is saved

    fireEvent.contextMenu(groupRow("Home"));
    fireEvent.click(menuItem("Delete group"));
    await settle();
    expect(attempts).toHaveLength(1);
    expect(marker()).toHaveTextContent("Not saved");
    expect(marker()).toHaveAttribute("title", REASON);
    expect(marker()).toHaveAccessibleDescription(REASON);
    // The notice tells once; retries that fail again do not bring it back. A retry while the
    // notice still shows cannot tell (its timer hides what it brought back in the same
    // advance), so the check is on a retry after the notice has gone.
    expect(cornerNotice()).toHaveTextContent(REASON);
    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS));
    expect(cornerNotice()).toBeNull();
    expect(attempts).toHaveLength(2);
    await poll();
    expect(attempts).toHaveLength(3);
    expect(cornerNotice()).toBeNull();
    expect(marker()).toHaveTextContent("Not saved");

    diskFull = false;
    await poll();
    expect(attempts).toHaveLength(4);
    expect(attempts[3]).toEqual({ groups: [attempts[0].groups[0]] });
    expect(marker()).toBeNull();
    expect(cornerNotice()).toBeNull();

    await poll();
    expect(attempts).toHaveLength(4);
  });

  it("shows the reason to the keyboard, which cannot hover", async () => {
    const { user } = await renderApp({ expectSaves: false });
    fakeBridge.on("save_store", () => Promise.reject(REASON));
    await user.click(screen.getByRole("button", { name: "Add group" }));
    await user.keyboard("Lab{Enter}");
    await settle();
    const reason = screen
      .getAllByRole("tooltip", { hidden: true })
      .find((tooltip) => tooltip.textContent === REASON)!;
    expect(reason).not.toBeVisible();
    // From the tree, the marker is the next Tab stop, before the status line.
    await user.tab();
    expect(marker()).toHaveFocus();
    expect(reason).toBeVisible();
    await user.keyboard("{Escape}");
    expect(reason).not.toBeVisible();
    await user.tab();
    expect(footer().querySelector(".status-pill")).toHaveFocus();
  });

  it("goes when the next edit's save gets through", async () => {
    const { user } = await renderApp({ expectSaves: false });
    const answers = [() => Promise.reject(REASON), () => null];
    fakeBridge.on("save_store", () => answers.shift()!());
    await user.click(screen.getByRole("button", { name: "Add group" }));
    await settle();
    expect(marker()).toHaveTextContent("Not saved");
    await user.keyboard("Lab{Enter}");
    await settle();
    expect(marker()).toBeNull();
    expect(fakeBridge.callsOf("save_store")).toHaveLength(2);
  });
});
