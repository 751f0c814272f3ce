import { act, fireEvent, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { deferred, fakeBridge } from "../test/fake-bridge";
import { RUNNING, STOPPED, sampleStore } from "../test/fixtures";
import { cornerNotice, footer, menuItem, pane, renderApp, settle, tree } from "../test/render-app";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

// The sample catalogue's two keys are both named Laptop: k1 first, k2 second; "Home" has none.
const keyLinks = () => within(tree()).getAllByRole("link");
const joiningLines = () =>
  [...footer().querySelectorAll(".join-progress")].map((l) => l.textContent);
const resultLine = () => pane().querySelector(".key-status");
const cancelButton = () => screen.queryByRole("button", { name: /^Cancel joining/ });

// A join that answers when the test says; cancel_join rejects it the way the native side does.
function slowJoin() {
  const join = deferred<string>();
  fakeBridge.on("connect_key", () => join.promise);
  fakeBridge.on("cancel_join", () => {
    join.reject("Join cancelled.");
    return true;
  });
  return join;
}

describe("a join under way", () => {
  it("shows which key it joins with above the status line, until it ends", async () => {
    const join = slowJoin();
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[1]);
    await user.click(screen.getByRole("button", { name: "Connect" }));

    expect(joiningLines()).toEqual(["Joining with \u201cLaptop\u201d\u2026"]);
    // "Connecting…" cannot hold the focus Connect had; Cancel takes it.
    expect(cancelButton()).toHaveFocus();
    const line = footer().querySelector(".join-progress")!;
    const pill = footer().querySelector(".status-pill")!;
    expect(line.compareDocumentPosition(pill) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    // Spoken as it appears: a new line in a polite live region.
    expect(line.parentElement).toHaveAttribute("role", "status");
    expect(footer().querySelector(".status-text")).toHaveTextContent("Disconnected");

    await act(async () => join.resolve("Connected successfully."));
    expect(joiningLines()).toEqual([]);
    expect(resultLine()).toHaveTextContent("Connected successfully.");
  });

  it("reports in the corner when its pane was left, and its pane shows it still running", async () => {
    const join = slowJoin();
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[1]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await user.click(keyLinks()[0]);
    expect(screen.getByRole("button", { name: "Connect" })).toBeEnabled();
    await user.click(keyLinks()[1]);
    expect(screen.getByRole("button", { name: "Connecting…" })).toBeDisabled();
    await user.click(keyLinks()[0]);

    await act(async () => join.reject("backend error: invalid key\n"));
    expect(cornerNotice()).toHaveClass("corner-notice-error");
    expect(cornerNotice()).toHaveTextContent("backend error: invalid key");
    expect(resultLine()).toBeNull();
    await user.click(keyLinks()[1]);
    expect(resultLine()).toBeNull();
  });

  it("keeps its result line while the pane stays, and drops it with the pane", async () => {
    fakeBridge.on("connect_key", () => "Connected successfully.");
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[1]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    await user.click(keyLinks()[1]);
    expect(resultLine()).toHaveTextContent("Connected successfully.");
    await user.click(keyLinks()[0]);
    await user.click(keyLinks()[1]);
    expect(resultLine()).toBeNull();
    expect(cornerNotice()).toBeNull();
  });

  it("keeps its result line after a leave: only the pane's next attempt replaces it", async () => {
    let status = STOPPED;
    fakeBridge.on("connect_key", () => {
      status = RUNNING;
      return "Connected successfully.";
    });
    fakeBridge.on("disconnect", () => {
      status = STOPPED;
      return "Disconnected.";
    });
    const { user } = await renderApp({ status: () => status, expectSaves: false });
    await user.click(keyLinks()[1]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(footer().querySelector(".status-text")).toHaveTextContent("Connected");
    expect(resultLine()).toHaveTextContent("Connected successfully.");

    await user.click(screen.getByRole("button", { name: "Disconnect" }));
    await settle();
    expect(footer().querySelector(".status-text")).toHaveTextContent("Disconnected");
    expect(resultLine()).toHaveTextContent("Connected successfully.");
  });

  it("keeps its result line when a join starts from the key's menu", async () => {
    const refusal = "backend error: register request: http 401: authkey expired\n";
    fakeBridge.on("connect_key", () => Promise.reject(refusal));
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[1]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(resultLine()!.textContent).toBe(
      `The server refused this key: it has expired.\n${refusal}`,
    );

    fakeBridge.on("connect_key", () => new Promise(() => {}));
    await act(async () => {
      keyLinks()[1].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    });
    await act(async () => menuItem("Connect").click());
    expect(joiningLines()).toHaveLength(1);
    expect(resultLine()!.textContent).toBe(
      `The server refused this key: it has expired.\n${refusal}`,
    );
  });

  it.each([
    [
      "a click",
      async (button: HTMLElement, user: Awaited<ReturnType<typeof renderApp>>["user"]) =>
        user.click(button),
    ],
    [
      "Escape",
      async (button: HTMLElement, user: Awaited<ReturnType<typeof renderApp>>["user"]) => {
        button.focus();
        await user.keyboard("{Escape}");
      },
    ],
  ])(
    "is cancelled by %s on Cancel, with the result \u201cJoin cancelled.\u201d",
    async (_, press) => {
      slowJoin();
      const { user } = await renderApp({ expectSaves: false });
      await user.click(keyLinks()[0]);
      await user.click(screen.getByRole("button", { name: "Connect" }));
      await press(cancelButton()!, user);
      await settle();

      expect(fakeBridge.callsOf("cancel_join")).toEqual([{}]);
      expect(resultLine()).toHaveClass("key-status-error");
      expect(resultLine()!.textContent).toBe("Join cancelled.");
      expect(cancelButton()).toBeNull();
      expect(joiningLines()).toEqual([]);
      expect(screen.getByRole("button", { name: "Connect" })).toHaveFocus();
    },
  );

  // The tool makes one join at a time; a second one would wait for the first and hold a run
  // the status and Disconnect need.
  it("refuses a second join while one is under way, without asking, in the pane and the menu", async () => {
    const answers = [deferred<string>(), deferred<string>()];
    let started = 0;
    fakeBridge.on("connect_key", () => answers[started++].promise);
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[0]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await user.click(keyLinks()[1]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    expect(fakeBridge.callsOf("connect_key")).toHaveLength(1);
    expect(joiningLines()).toHaveLength(1);
    expect(resultLine()).toHaveTextContent("A join is already under way. Cancel it first.");
    fireEvent.contextMenu(keyLinks()[1]);
    await user.click(menuItem("Connect"));
    expect(cornerNotice()).toHaveTextContent("A join is already under way. Cancel it first.");
    expect(fakeBridge.callsOf("connect_key")).toHaveLength(1);

    // Once it has ended, the next one is asked for, and clears the old result.
    await user.click(keyLinks()[0]);
    expect(screen.getByRole("button", { name: "Connecting…" })).toBeDisabled();
    await act(async () => answers[0].reject("backend error: invalid key\n"));
    expect(joiningLines()).toEqual([]);
    expect(resultLine()).toHaveTextContent("backend error: invalid key");
    await user.click(screen.getByRole("button", { name: "Connect" }));
    expect(fakeBridge.callsOf("connect_key")).toHaveLength(2);
    expect(joiningLines()).toHaveLength(1);
    expect(resultLine()).toBeNull();
  });

  it("started from the key's menu reports in the corner, and its pane offers Cancel", async () => {
    slowJoin();
    const { user } = await renderApp({ expectSaves: false });
    await act(async () => {
      keyLinks()[1].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    });
    await act(async () => menuItem("Connect").click());
    expect(joiningLines()).toEqual(["Joining with \u201cLaptop\u201d\u2026"]);
    await user.click(cancelButton()!);
    await settle();
    expect(cornerNotice()).toHaveTextContent("Join cancelled.");
    expect(resultLine()).toBeNull();
  });

  it("shows a refused cancel in the corner", async () => {
    fakeBridge.on("connect_key", () => new Promise(() => {}));
    fakeBridge.on("cancel_join", () => Promise.reject("Command cancel_join not found"));
    const { user } = await renderApp({ expectSaves: false });
    await user.click(keyLinks()[0]);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await user.click(cancelButton()!);
    await settle();
    expect(cornerNotice()).toHaveTextContent("Command cancel_join not found");
    expect(joiningLines()).toHaveLength(1);
  });
});

describe("a key without an auth key", () => {
  // The page does not judge the key: the tool gets it as stored, empty as well.
  it("joins with its empty auth key from its pane and from its menu", async () => {
    const store = sampleStore();
    const [office] = store.groups;
    const empty = { ...office.keys[1], authKey: "" };
    fakeBridge.on("connect_key", () => "Connected successfully.");
    const { user } = await renderApp({
      store: { groups: [{ ...office, keys: [office.keys[0], empty] }, ...store.groups.slice(1)] },
      expectSaves: false,
    });
    await user.click(keyLinks()[1]);
    const connect = within(pane()).getByRole("button", { name: "Connect" });
    expect(connect).toBeEnabled();
    expect(connect).not.toHaveAccessibleDescription();
    await user.click(connect);
    await settle();
    expect(fakeBridge.callsOf("connect_key")).toEqual([{ authKey: "" }]);

    fireEvent.contextMenu(keyLinks()[1]);
    const item = screen.getByRole("menuitem", { name: "Connect" });
    expect(item).not.toHaveAttribute("aria-disabled");
    expect(item).not.toHaveAccessibleDescription();
    await user.click(menuItem("Connect"));
    await settle();
    expect(fakeBridge.callsOf("connect_key")).toEqual([{ authKey: "" }, { authKey: "" }]);
  });
});
