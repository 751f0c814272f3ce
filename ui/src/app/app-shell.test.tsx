import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { Profiler } from "react";
import { describe, expect, it, vi } from "vitest";
import { AppShell, NOTICE_MS, STATUS_POLL_MS } from "./app-shell";
import { LOGIN_SERVER_URL } from "../config";
import { deferred, fakeBridge } from "../test/fake-bridge";
import { RUNNING, STOPPED, sampleStore } from "../test/fixtures";
import {
  cornerNotice,
  footer,
  groupRow,
  menuItem,
  pane,
  renderApp,
  settle,
} from "../test/render-app";
import type { TailscaleStatus } from "../types";

vi.mock("../bridge", async () => (await import("../test/fake-bridge")).bridgeModule);

describe("loading and saving", () => {
  it("shows the loaded catalogue and sends no save without a change", async () => {
    const { unmount } = await renderApp({ expectSaves: false });
    expect(groupRow("Office")).toBeInTheDocument();
    expect(groupRow("Home")).toBeInTheDocument();
    expect(fakeBridge.callsOf("load_store")).toEqual([{ generation: expect.any(Number) }]);
    unmount();
  });

  it("loads once and saves nothing after loading in strict mode too", async () => {
    fakeBridge.on("tailscale_status", () => STOPPED).on("load_store", () => sampleStore());
    const { StrictMode } = await import("react");
    render(
      <StrictMode>
        <AppShell />
      </StrictMode>,
    );
    await settle();
    expect(groupRow("Office")).toBeInTheDocument();
    expect(fakeBridge.callsOf("load_store")).toHaveLength(1);
  });

  it("shows an empty tree for an empty catalogue", async () => {
    await renderApp({ store: { groups: [] }, expectSaves: false });
    expect(document.querySelectorAll(".tree-view > li")).toHaveLength(0);
    expect(
      screen.getByText("Select a group or key from the list on the left."),
    ).toBeInTheDocument();
  });

  it("saves once per change, with the whole catalogue", async () => {
    const { user, saves } = await renderApp({ store: { groups: [] } });
    await user.click(screen.getByRole("button", { name: "Add group" }));

    expect(saves()).toHaveLength(1);
    const [added] = saves()[0].groups;
    expect(added).toEqual({
      id: expect.stringMatching(/^[0-9a-f-]{36}$/),
      name: "New group",
      keys: [],
    });
    const field = screen.getByRole("textbox", { name: "Name" });
    expect(field).toHaveValue("New group");
    expect(field).toHaveFocus();
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("New group");

    // Committing the unchanged name is still a change of its own.
    await user.keyboard("{Enter}");
    expect(saves()).toHaveLength(2);
    expect(saves()[1]).toEqual(saves()[0]);
    expect(saves()[1]).not.toBe(saves()[0]);

    await user.click(screen.getByRole("button", { name: "Rename" }));
    const rename = screen.getByPlaceholderText("Group name");
    await user.clear(rename);
    await user.type(rename, "Lab{Enter}");
    expect(saves().map((s) => s.groups.map((g) => g.name))).toEqual([
      ["New group"],
      ["New group"],
      ["Lab"],
    ]);
  });

  it("offers Try again on the loading screen, which reads the file once more", async () => {
    const reason =
      "could not parse store: /home/ann/.local/share/com.brontel.keyvane/store.json: expected value at line 1 column 1";
    let answer: () => unknown = () => Promise.reject(reason);
    const { user } = await renderApp({ store: () => answer(), expectSaves: false });
    const retry = screen.getByRole("button", { name: "Try again" });
    expect(screen.getByRole("alert")).toHaveTextContent(reason);
    const spoken = screen.getByRole("alert").firstElementChild;

    await user.click(retry);
    await settle();
    expect(fakeBridge.callsOf("load_store")).toHaveLength(2);
    // The same reason is drawn anew, so that it is spoken again; the button keeps the focus.
    expect(screen.getByRole("alert")).toHaveTextContent(reason);
    expect(screen.getByRole("alert").firstElementChild).not.toBe(spoken);
    expect(retry).toHaveFocus();

    answer = () => sampleStore();
    await user.click(retry);
    await settle();
    expect(groupRow("Office")).toBeInTheDocument();
    // What was just read is not written back.
    expect(fakeBridge.callsOf("save_store")).toEqual([]);
  });

  it("keeps the loading screen with the reason when loading fails, and never saves", async () => {
    vi.useFakeTimers();
    await renderApp({
      store: () => Promise.reject("could not parse store: expected value at line 1 column 1"),
      expectSaves: false,
    });
    const main = screen.getByRole("main");
    expect(main).toHaveClass("app-shell");
    expect(within(main).getByText("Loading…")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "could not parse store: expected value at line 1 column 1",
    );
    expect(main).toHaveTextContent("The catalogue file on disk was left as it is");
    expect(screen.queryByRole("complementary")).toBeNull();

    // Theme and status poll still work behind the loading screen.
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
    fireEvent.keyDown(document, { key: "D", ctrlKey: true, shiftKey: true });
    expect(document.documentElement).toHaveAttribute("data-theme", "dark");
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(fakeBridge.callsOf("tailscale_status")).toHaveLength(2);
    expect(fakeBridge.callsOf("load_store")).toHaveLength(1);
  });

  it("reports a failed save in an error notice and sends everything again next time", async () => {
    const { user } = await renderApp({ expectSaves: false });
    const attempts: unknown[] = [];
    fakeBridge.on("save_store", (args) => {
      attempts.push(args.store);
      if (attempts.length === 1) throw "could not write store: Permission denied (os error 13)";
      return null;
    });

    await user.click(groupRow("Home"));
    await user.click(screen.getByRole("button", { name: "Rename" }));
    await user.type(screen.getByPlaceholderText("Group name"), " 2{Enter}");
    await settle();
    expect(cornerNotice()).toHaveClass("corner-notice", "corner-notice-error");
    expect(cornerNotice()).toHaveTextContent(
      "could not write store: Permission denied (os error 13)",
    );
    expect(groupRow("Home 2")).toBeInTheDocument();

    await user.pointer({ keys: "[MouseRight]", target: groupRow("Office") });
    await user.click(menuItem("Delete group"));
    expect(attempts).toHaveLength(2);
    expect(attempts[1]).toEqual({ groups: [{ id: "g2", name: "Home 2", keys: [] }] });
  });
});

describe("status", () => {
  it("polls every 5000 ms, falls back on failure and tries again", async () => {
    vi.useFakeTimers();
    const answers: (() => unknown)[] = [
      () => Promise.reject("status task failed: worker gone"),
      () => RUNNING,
    ];
    await renderApp({ status: () => answers.shift()!() });
    // A changed status draws a new pill.
    const pill = () => footer().querySelector(".status-pill")!;
    expect(pill()).toHaveClass("status-unavailable");
    expect(pill()).toHaveTextContent("Tailscale unavailable");
    expect(pill()).toHaveAttribute("title", "State: Unavailable\nstatus task failed: worker gone");

    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS - 1));
    expect(fakeBridge.callsOf("tailscale_status")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(pill()).toHaveClass("status-running");
    expect(pill()).toHaveTextContent("Connected — example.org");
    expect(screen.getByRole("button", { name: "Disconnect" })).toBeEnabled();
  });

  it("draws nothing again while the answer stays the same", async () => {
    vi.useFakeTimers();
    let answer: TailscaleStatus = STOPPED;
    fakeBridge
      .on("tailscale_status", () => ({ ...answer, ips: [...answer.ips] }))
      .on("load_store", () => sampleStore());
    let commits = 0;
    render(
      <Profiler id="app" onRender={() => ++commits}>
        <AppShell />
      </Profiler>,
    );
    // Whatever the start-up draws (loading screen, tree, first answer) is over by the first poll.
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    const settled = commits;
    await act(() => vi.advanceTimersByTimeAsync(2 * STATUS_POLL_MS));
    expect(fakeBridge.callsOf("tailscale_status")).toHaveLength(4);
    expect(commits).toBe(settled);

    answer = RUNNING;
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(commits).toBeGreaterThan(settled);
    expect(footer()).toHaveTextContent("Connected — example.org");
  });

  it("keeps the newest question's answer over an older one that arrives after it", async () => {
    vi.useFakeTimers();
    const slow = deferred<TailscaleStatus>();
    const answers: (() => unknown)[] = [() => slow.promise, () => RUNNING, () => STOPPED];
    await renderApp({ status: () => answers.shift()!() });
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(footer()).toHaveTextContent("Connected — example.org");
    // The first question read the state before the machine joined.
    await act(async () => slow.resolve(STOPPED));
    expect(footer()).toHaveTextContent("Connected — example.org");
    // A newer question's answer is shown as ever.
    await act(() => vi.advanceTimersByTimeAsync(STATUS_POLL_MS));
    expect(footer()).toHaveTextContent("Disconnected");
  });

  it("shows Checking… and no way to disconnect before the first answer", async () => {
    await renderApp({ status: () => new Promise(() => {}), expectSaves: false });
    const pill = footer().querySelector(".status-pill")!;
    expect(pill).toHaveClass("status-unknown");
    expect(pill).toHaveTextContent("Checking…");
    expect(pill).toHaveAttribute("title", "Checking Tailscale status…");
    const disconnect = screen.getByRole("button", { name: "Disconnect" });
    expect(disconnect).toBeDisabled();
    expect(disconnect).toHaveAttribute("title", "Nothing to disconnect");
  });
});

describe("disconnect and notices", () => {
  it.each([
    ["succeeds", () => "Disconnected.", "corner-notice-ok", "Disconnected."],
    [
      "fails",
      () => Promise.reject("tailscale down failed: boom"),
      "corner-notice-error",
      "tailscale down failed: boom",
    ],
  ])(
    "shows a notice when leaving %s and refreshes the status",
    async (_, answer, className, text) => {
      const { user } = await renderApp({ status: RUNNING });
      const leave = deferred<unknown>();
      fakeBridge.on("disconnect", () => leave.promise);

      // The button is drawn anew whenever its text or tooltip changes.
      const button = () => footer().querySelector(".disconnect-button")!;
      expect(button()).toHaveAttribute(
        "title",
        `Run tailscale down — disconnects this machine from ${LOGIN_SERVER_URL}`,
      );
      await user.click(button());
      expect(button()).toBeDisabled();
      expect(button()).toHaveTextContent("Disconnecting…");
      expect(fakeBridge.callsOf("disconnect")).toEqual([{}]);
      const before = fakeBridge.callsOf("tailscale_status").length;

      fakeBridge.on("tailscale_status", () => STOPPED);
      await act(async () => {
        try {
          leave.resolve(await answer());
        } catch (reason) {
          leave.reject(reason);
        }
      });
      await settle();
      expect(cornerNotice()).toHaveClass(className);
      expect(cornerNotice()).toHaveTextContent(text);
      expect(fakeBridge.callsOf("tailscale_status").length).toBe(before + 1);
      expect(button()).toHaveTextContent("Disconnect");
      expect(button()).toBeDisabled(); // now Stopped
    },
  );

  it("hides a notice after 6000 ms, restarts the time for a newer one, and on a click", async () => {
    vi.useFakeTimers();
    await renderApp({ status: RUNNING });
    fakeBridge.on("disconnect", () => "first");
    const button = () => footer().querySelector(".disconnect-button")!;
    const clickAndSettle = async (element: Element) => {
      fireEvent.click(element);
      await settle();
    };

    await clickAndSettle(button());
    expect(cornerNotice()).toHaveTextContent("first");
    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS - 1000));

    fakeBridge.on("disconnect", () => "second");
    await clickAndSettle(button());
    expect(cornerNotice()).toHaveTextContent("second");
    await act(() => vi.advanceTimersByTimeAsync(NOTICE_MS - 1));
    expect(cornerNotice()).toHaveTextContent("second");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(cornerNotice()).toBeNull();

    await clickAndSettle(button());
    await clickAndSettle(cornerNotice()!);
    expect(cornerNotice()).toBeNull();
  });
});

describe("theme", () => {
  const stubSystem = (dark: boolean) =>
    vi.stubGlobal(
      "matchMedia",
      vi.fn((query: string) => ({ matches: dark && query === "(prefers-color-scheme: dark)" })),
    );

  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    [null, true, "dark"],
    [null, false, "light"],
    ["Dark", false, "light"],
    ["blue", true, "dark"],
  ])("starts from stored %j with a dark system %s as %s", async (stored, systemDark, expected) => {
    if (stored !== null) localStorage.setItem("theme", stored);
    stubSystem(systemDark);
    await renderApp({ expectSaves: false });
    expect(document.documentElement).toHaveAttribute("data-theme", expected);
    expect(localStorage.getItem("theme")).toBe(expected);
  });

  it("starts light when the web view cannot answer the media query", async () => {
    await renderApp({ expectSaves: false });
    expect(document.documentElement).toHaveAttribute("data-theme", "light");
  });

  it("toggles with the button and with Ctrl or Meta+Shift+D, also in a text field", async () => {
    localStorage.setItem("theme", "dark");
    const { user } = await renderApp({ expectSaves: false });
    const toggle = () => footer().querySelector(".theme-toggle")!;
    const expectTheme = (theme: string) => {
      expect(document.documentElement).toHaveAttribute("data-theme", theme);
      expect(localStorage.getItem("theme")).toBe(theme);
      const other = theme === "dark" ? "light" : "dark";
      expect(toggle()).toHaveAttribute("title", `Switch to ${other} theme (Ctrl+Shift+D)`);
      expect(toggle()).toHaveAccessibleName(`Switch to ${other} theme`);
      expect(toggle()).toHaveTextContent(theme === "dark" ? "☀" : "🌙");
    };
    expectTheme("dark");

    await user.click(toggle());
    expectTheme("light");
    await user.keyboard("{Control>}{Shift>}D{/Shift}{/Control}");
    expectTheme("dark");
    await user.keyboard("{Meta>}{Shift>}D{/Shift}{/Meta}");
    expectTheme("light");

    await user.click(groupRow("Home"));
    const field = screen.getByPlaceholderText("Key name");
    field.focus();
    // The letter's default is suppressed, so it is not typed into the field.
    expect(fireEvent.keyDown(field, { key: "D", ctrlKey: true, shiftKey: true })).toBe(false);
    expectTheme("dark");

    // Neither Ctrl+D nor Shift+D alone switches; a held-down shortcut switches once.
    await user.keyboard("{Control>}d{/Control}{Shift>}D{/Shift}");
    fireEvent.keyDown(document, { key: "D", ctrlKey: true, shiftKey: true, repeat: true });
    expectTheme("dark");
  });
});

describe("detail pane wiring", () => {
  it("adds a key from the group pane and shows its pane", async () => {
    const { user, saves } = await renderApp();
    await user.click(groupRow("Home"));
    await user.type(screen.getByPlaceholderText("Key name"), " Phone ");
    await user.type(screen.getByPlaceholderText("Auth key (hskey-auth-...)"), " hskey-auth-abc ");
    await user.click(screen.getByRole("button", { name: "Add key" }));

    expect(saves()).toHaveLength(1);
    expect(saves()[0].groups[1].keys).toEqual([
      { id: expect.any(String), name: "Phone", authKey: "hskey-auth-abc" },
    ]);
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Phone");
    expect(pane().querySelector(".key-value")).toHaveTextContent("hskey-auth-abc");
    expect(screen.getByRole("link", { name: "Phone" })).toHaveClass("tree-node-selected");
  });

  it("edits and deletes the selected key from its pane", async () => {
    const { user, saves } = await renderApp();
    await user.click(screen.getAllByRole("link", { name: "Laptop" })[1]);
    await user.click(screen.getByRole("button", { name: "Edit" }));
    const name = screen.getByPlaceholderText("Key name");
    await user.clear(name);
    await user.type(name, "Desktop{Enter}");
    expect(saves()[0].groups[0].keys[1]).toEqual({
      id: "k2",
      name: "Desktop",
      authKey: "short-key",
    });

    await user.click(within(pane()).getByRole("button", { name: "Delete" }));
    expect(saves()[1].groups[0].keys.map((k) => k.id)).toEqual(["k1"]);
    // Nothing is selected in its place.
    expect(pane().querySelector("h2")).toBeNull();
    expect(document.querySelector(".tree-node-selected")).toBeNull();
    expect(
      screen.getByText("Select a group or key from the list on the left."),
    ).toBeInTheDocument();
  });

  it("selects a key from the group pane's list", async () => {
    const { user } = await renderApp({ expectSaves: false });
    await user.click(groupRow("Office"));
    await user.click(within(pane()).getAllByRole("link", { name: "Laptop" })[1]);
    expect(pane().querySelector(".key-value")).toHaveTextContent("short-key");
  });

  it("connects from the key pane, shows the outcome there and refreshes the status", async () => {
    const { user } = await renderApp({ expectSaves: false });
    fakeBridge.on("connect_key", () => "Connected successfully.");
    await user.click(screen.getAllByRole("link", { name: "Laptop" })[1]);
    const polls = fakeBridge.callsOf("tailscale_status").length;
    fakeBridge.on("tailscale_status", () => RUNNING);
    await user.click(screen.getByRole("button", { name: "Connect" }));
    await settle();
    expect(fakeBridge.callsOf("connect_key")).toEqual([{ authKey: "short-key" }]);
    expect(pane().querySelector(".key-status")).toHaveTextContent("Connected successfully.");
    expect(cornerNotice()).toBeNull();
    expect(fakeBridge.callsOf("tailscale_status")).toHaveLength(polls + 1);
    expect(footer()).toHaveTextContent("Connected — example.org");
  });

  it("starts a fresh pane for another key and keeps it for the same one", async () => {
    const { user } = await renderApp({ expectSaves: false });
    const [first, second] = screen.getAllByRole("link", { name: "Laptop" });
    await user.click(first);
    await user.click(screen.getByRole("button", { name: "Reveal" }));
    await user.click(first);
    expect(screen.getByRole("button", { name: "Hide" })).toBeInTheDocument();
    await user.click(second);
    await user.click(first);
    expect(screen.getByRole("button", { name: "Reveal" })).toBeInTheDocument();
    expect(pane().querySelector(".key-value")).toHaveTextContent("hskey-auth…XYZW");
  });
});
