import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TYPE_AHEAD_MS } from "./tree-keyboard";
import { TreeSidebar } from "./tree-sidebar";
import { RUNNING } from "../../test/fixtures";
import { deferred, fakeBridge } from "../../test/fake-bridge";
import { renderApp, settle } from "../../test/render-app";
import type { AppStore } from "../../types";

vi.mock("../../bridge", async () => (await import("../../test/fake-bridge")).bridgeModule);

// Office (Laptop, Phone), Home (no keys), Lab (Router). Nodes are named "Office" for a group
// and "Office/Laptop" for a key.
const SMALL: AppStore = {
  groups: [
    {
      id: "g1",
      name: "Office",
      keys: [
        { id: "k1", name: "Laptop", authKey: "hskey-auth-1" },
        { id: "k2", name: "Phone", authKey: "hskey-auth-2" },
      ],
    },
    { id: "g2", name: "Home", keys: [] },
    { id: "g3", name: "Lab", keys: [{ id: "k3", name: "Router", authKey: "hskey-auth-3" }] },
  ],
};

// 400 groups of 4 keys: 2,000 rows, drawn windowed. Group 0 to Group 399, keys "Key 0" to "Key 3".
const LARGE: AppStore = {
  groups: Array.from({ length: 400 }, (_, g) => ({
    id: `g${g}`,
    name: `Group ${g}`,
    keys: Array.from({ length: 4 }, (_, k) => ({
      id: `g${g}k${k}`,
      name: `Key ${k}`,
      authKey: "",
    })),
  })),
};

const items = () => screen.queryAllByRole("treeitem");
const nodeName = (item: Element) => {
  if (item.getAttribute("aria-level") === "1") {
    const field = item.querySelector(
      ":scope > details > summary > input",
    ) as HTMLInputElement | null;
    return field ? field.value : item.querySelector("summary")!.textContent;
  }
  const group = item.parentElement!.closest('[role="treeitem"]')!;
  const field = item.querySelector("input");
  return `${group.querySelector("summary")!.textContent}/${field ? field.value : item.textContent}`;
};
const node = (name: string) => items().find((item) => nodeName(item) === name)!;
const focused = () => {
  const active = document.activeElement!;
  if (active.matches("input.tree-rename-input")) return "rename field";
  return active.getAttribute("role") === "treeitem" ? nodeName(active) : active.tagName;
};
const selection = () =>
  items()
    .filter((item) => item.getAttribute("aria-selected") === "true")
    .map(nodeName);
const openGroups = () =>
  items()
    .filter((item) => item.getAttribute("aria-expanded") === "true")
    .map(nodeName);
const renameValue = () =>
  (document.querySelector("input.tree-rename-input") as HTMLInputElement | null)?.value ?? null;

// Puts the focus on a node the way a user would: a click selects it and focuses it.
function clickNode(name: string) {
  const item = node(name);
  fireEvent.click(item.querySelector(":scope > details > summary, :scope > a")!);
}

function press(key: string, init: KeyboardEventInit = {}) {
  fireEvent.keyDown(document.activeElement!, { key, ...init });
}

interface Case {
  name: string;
  store?: AppStore;
  // Groups closed before the keys are pressed.
  closed?: string[];
  focus: string;
  keys: (string | [string, KeyboardEventInit])[];
  expect: {
    focus: string;
    selection: string[];
    open?: string[];
    renaming?: string | null;
  };
}

const ALL_OPEN = ["Office", "Home", "Lab"];

const CASES: Case[] = [
  {
    name: "Down to the first key",
    focus: "Office",
    keys: ["ArrowDown"],
    expect: { focus: "Office/Laptop", selection: ["Office/Laptop"], open: ALL_OPEN },
  },
  {
    name: "Down past a group's last key to the next group",
    focus: "Office/Phone",
    keys: ["ArrowDown"],
    expect: { focus: "Home", selection: ["Home"] },
  },
  {
    name: "Down skips a closed group's keys",
    closed: ["Office"],
    focus: "Office",
    keys: ["ArrowDown"],
    expect: { focus: "Home", selection: ["Home"], open: ["Home", "Lab"] },
  },
  {
    name: "Down on the last node stays",
    focus: "Lab/Router",
    keys: ["ArrowDown"],
    expect: { focus: "Lab/Router", selection: ["Lab/Router"] },
  },
  {
    name: "Up to the previous group's last key",
    focus: "Home",
    keys: ["ArrowUp"],
    expect: { focus: "Office/Phone", selection: ["Office/Phone"] },
  },
  {
    name: "Up on the first node stays",
    focus: "Office",
    keys: ["ArrowUp"],
    expect: { focus: "Office", selection: ["Office"] },
  },
  {
    name: "Right opens a closed group and stays",
    closed: ["Office"],
    focus: "Office",
    keys: ["ArrowRight"],
    expect: { focus: "Office", selection: ["Office"], open: ALL_OPEN },
  },
  {
    name: "Right on an open group goes to its first key",
    focus: "Office",
    keys: ["ArrowRight"],
    expect: { focus: "Office/Laptop", selection: ["Office/Laptop"] },
  },
  {
    name: "Right on an open group without keys does nothing",
    focus: "Home",
    keys: ["ArrowRight"],
    expect: { focus: "Home", selection: ["Home"], open: ALL_OPEN },
  },
  {
    name: "Right on a key does nothing",
    focus: "Office/Laptop",
    keys: ["ArrowRight"],
    expect: { focus: "Office/Laptop", selection: ["Office/Laptop"] },
  },
  {
    name: "Left on a key goes to its group",
    focus: "Office/Phone",
    keys: ["ArrowLeft"],
    expect: { focus: "Office", selection: ["Office"], open: ALL_OPEN },
  },
  {
    name: "Left closes an open group",
    focus: "Lab",
    keys: ["ArrowLeft"],
    expect: { focus: "Lab", selection: ["Lab"], open: ["Office", "Home"] },
  },
  {
    name: "Left on a closed group does nothing",
    closed: ["Lab"],
    focus: "Lab",
    keys: ["ArrowLeft"],
    expect: { focus: "Lab", selection: ["Lab"], open: ["Office", "Home"] },
  },
  {
    name: "End and Home go to the last and first visible nodes",
    focus: "Home",
    keys: ["End"],
    expect: { focus: "Lab/Router", selection: ["Lab/Router"] },
  },
  {
    name: "Home goes to the first node",
    focus: "Lab/Router",
    keys: ["Home"],
    expect: { focus: "Office", selection: ["Office"] },
  },
  {
    name: "End stops at a closed group",
    closed: ["Lab"],
    focus: "Office",
    keys: ["End"],
    expect: { focus: "Lab", selection: ["Lab"] },
  },
  {
    name: "A letter goes to the next node starting with it",
    focus: "Office",
    keys: ["l"],
    expect: { focus: "Office/Laptop", selection: ["Office/Laptop"] },
  },
  {
    name: "The same letter again goes on to the next such node",
    focus: "Office",
    keys: ["l", "l"],
    expect: { focus: "Lab", selection: ["Lab"] },
  },
  {
    name: "Letters typed together spell one name",
    focus: "Office",
    keys: ["r", "o"],
    expect: { focus: "Lab/Router", selection: ["Lab/Router"] },
  },
  {
    name: "Type-ahead ignores case and wraps round",
    focus: "Lab",
    keys: ["O"],
    expect: { focus: "Office", selection: ["Office"] },
  },
  {
    name: "A letter no name starts with stays",
    focus: "Office",
    keys: ["z"],
    expect: { focus: "Office", selection: ["Office"] },
  },
  {
    name: "Enter on a selected group opens or closes it, as a click on its name",
    focus: "Office",
    keys: ["Enter"],
    expect: { focus: "Office", selection: ["Office"], open: ["Home", "Lab"] },
  },
  {
    name: "Space does the same",
    focus: "Office",
    keys: [" ", "ArrowDown", "ArrowUp", " "],
    expect: { focus: "Office", selection: ["Office"], open: ALL_OPEN },
  },
  {
    name: "Enter on a key keeps it selected and opens nothing",
    focus: "Office/Laptop",
    keys: ["Enter"],
    expect: { focus: "Office/Laptop", selection: ["Office/Laptop"], open: ALL_OPEN },
  },
  {
    name: "F2 renames the focused group",
    focus: "Home",
    keys: ["F2"],
    expect: { focus: "rename field", selection: ["Home"], renaming: "Home" },
  },
  {
    name: "F2 renames the focused key",
    focus: "Office/Phone",
    keys: ["F2"],
    expect: { focus: "rename field", selection: ["Office/Phone"], renaming: "Phone" },
  },
  {
    name: "Keys typed in the rename field stay in it",
    focus: "Office/Phone",
    keys: ["F2", "ArrowUp", "l", "Delete"],
    expect: { focus: "rename field", selection: ["Office/Phone"], renaming: "Phone" },
  },
  {
    name: "Escape in the rename field returns to the node",
    focus: "Office/Phone",
    keys: ["F2", "Escape"],
    expect: { focus: "Office/Phone", selection: ["Office/Phone"], renaming: null },
  },
  {
    name: "Delete moves to the next node",
    focus: "Office/Laptop",
    keys: ["Delete"],
    expect: { focus: "Office/Phone", selection: [], open: ALL_OPEN },
  },
  {
    name: "Deleting a group moves past its keys",
    focus: "Office",
    keys: ["Delete"],
    expect: { focus: "Home", selection: [], open: ["Home", "Lab"] },
  },
  {
    name: "Deleting the last node moves to the previous one",
    focus: "Lab/Router",
    keys: ["Delete"],
    expect: { focus: "Lab", selection: [] },
  },
  {
    name: "Modified keys, and F10 without Shift, are left alone",
    focus: "Office",
    keys: [
      ["ArrowDown", { altKey: true }],
      ["ArrowDown", { shiftKey: true }],
      ["End", { ctrlKey: true }],
      ["Delete", { shiftKey: true }],
      "F10",
    ],
    expect: { focus: "Office", selection: ["Office"] },
  },
  // The windowed drawing: only the groups in view are drawn, yet every node can take the focus.
  {
    name: "windowed: End draws the last node and focuses it",
    store: LARGE,
    focus: "Group 0",
    keys: ["End"],
    expect: { focus: "Group 399/Key 3", selection: ["Group 399/Key 3"] },
  },
  {
    name: "windowed: Up from there reaches the key above",
    store: LARGE,
    focus: "Group 0",
    keys: ["End", "ArrowUp"],
    expect: { focus: "Group 399/Key 2", selection: ["Group 399/Key 2"] },
  },
  {
    name: "windowed: Down walks into a group out of view",
    store: LARGE,
    focus: "Group 0",
    keys: Array(25).fill("ArrowDown"),
    expect: { focus: "Group 5", selection: ["Group 5"] },
  },
  {
    name: "windowed: type-ahead finds a group far away",
    store: LARGE,
    focus: "Group 0",
    keys: ["End", "g"],
    expect: { focus: "Group 0", selection: ["Group 0"] },
  },
  {
    name: "windowed: Delete on a far node moves to its neighbour",
    store: LARGE,
    focus: "Group 0",
    keys: ["End", "ArrowUp", "Delete"],
    expect: { focus: "Group 399/Key 3", selection: [] },
  },
];

describe("the tree's keys", () => {
  it.each(CASES)("$name", async ({ store = SMALL, closed = [], focus, keys, expect: want }) => {
    await renderApp({ store });
    for (const group of closed) {
      clickNode(group);
      clickNode(group); // a click on a selected group's name closes it
    }
    if (focused() !== focus) clickNode(focus);
    expect(focused()).toBe(focus);
    // The windowed drawing has not drawn the far end of the tree yet.
    if (store === LARGE) expect(node("Group 399")).toBeUndefined();
    for (const key of keys) {
      const [name, init] = typeof key === "string" ? [key, {}] : key;
      press(name, init);
      // A rename field takes the focus in a task of its own.
      await settle();
    }
    expect(focused()).toBe(want.focus);
    expect(selection()).toEqual(want.selection);
    if (want.open) expect(openGroups()).toEqual(want.open);
    if (want.renaming !== undefined) expect(renameValue()).toBe(want.renaming);
    // Exactly one node is a Tab stop, and it is the focused one.
    const stops = items().filter((item) => item.tabIndex === 0);
    if (want.focus !== "rename field") expect(stops.map(nodeName)).toEqual([want.focus]);
  });
});

describe("typing ahead", () => {
  it("starts a new search after a pause", async () => {
    vi.useFakeTimers({ toFake: ["Date", "performance"] });
    await renderApp({ store: SMALL, expectSaves: false });
    clickNode("Office");
    const typeAt = (key: string, at: number) => {
      vi.setSystemTime(at);
      fireEvent.keyDown(document.activeElement!, { key });
    };
    typeAt("r", 1000);
    expect(focused()).toBe("Lab/Router");
    // "ro" would stay on Router; after the pause "o" alone goes on to Office.
    typeAt("o", 1000 + TYPE_AHEAD_MS + 1);
    expect(focused()).toBe("Office");
  });
});

describe("menus from the keyboard", () => {
  const menuFocus = () => document.activeElement?.closest('[role="menuitem"]')?.textContent ?? null;

  it.each([
    { keys: [], focus: "Connect" },
    { keys: ["ArrowDown"], focus: "Copy key" },
    { keys: ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown"], focus: "Connect" },
    { keys: ["ArrowUp"], focus: "Delete" },
    { keys: ["End"], focus: "Delete" },
    { keys: ["End", "Home"], focus: "Connect" },
  ])(
    "Shift+F10 opens the key's menu on its first item; $keys walks it",
    async ({ keys, focus }) => {
      await renderApp({ store: SMALL, expectSaves: false });
      clickNode("Office/Laptop");
      press("F10", { shiftKey: true });
      expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
        "Connect",
        "Copy key",
        "Rename",
        "Delete",
      ]);
      for (const key of keys) press(key);
      expect(menuFocus()).toBe(focus);
    },
  );

  it("opens the group's menu with the Menu key; Escape and Tab return to the node", async () => {
    await renderApp({ store: SMALL, expectSaves: false });
    clickNode("Home");
    for (const close of ["Escape", "Tab"]) {
      press("ContextMenu");
      expect(menuFocus()).toBe("Add key");
      press(close);
      expect(screen.queryByRole("menu")).toBeNull();
      expect(focused()).toBe("Home");
    }
  });

  it("activates an item with Enter and puts the focus where the item leaves it", async () => {
    await renderApp({ store: SMALL });
    // After renderApp: user-event puts its own clipboard in place when it is set up.
    const writeText = vi.spyOn(navigator.clipboard, "writeText");
    clickNode("Office/Phone");

    press("F10", { shiftKey: true });
    press("ArrowDown");
    press("Enter");
    await act(async () => {});
    expect(writeText).toHaveBeenCalledWith("hskey-auth-2");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(focused()).toBe("Office/Phone");

    press("F10", { shiftKey: true });
    press("End");
    press("ArrowUp");
    press("Enter");
    await act(async () => {});
    expect(focused()).toBe("rename field");
    press("Escape");
    await act(async () => {});

    press("F10", { shiftKey: true });
    press("End");
    press(" ");
    // The deletion's save leaves in a task of its own, which must not outlast the test.
    await settle();
    expect(focused()).toBe("Home");
    expect(node("Office/Phone")).toBeUndefined();
  });

  it("closes when another control takes the focus, as the filter does with Ctrl+F", async () => {
    await renderApp({ store: SMALL, expectSaves: false });
    clickNode("Home");
    press("ContextMenu");
    expect(menuFocus()).toBe("Add key");
    press("f", { ctrlKey: true });
    expect(screen.getByRole("searchbox", { name: "Filter" })).toHaveFocus();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("focuses the first item of a menu opened with the mouse too", async () => {
    await renderApp({ store: SMALL, expectSaves: false });
    fireEvent.contextMenu(node("Lab").querySelector("summary")!);
    expect(menuFocus()).toBe("Add key");
  });

  it("makes the empty tree its own Tab stop, with the empty area's menu", async () => {
    await renderApp({ store: { groups: [] }, expectSaves: false });
    const list = screen.getByRole("tree");
    expect(list.tabIndex).toBe(0);
    list.focus();
    press("F10", { shiftKey: true });
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual(["Add group"]);
    expect(menuFocus()).toBe("Add group");
  });
});

describe("focus after an action", () => {
  it("returns to the node after a rename commits, and to the next node after a pane's Delete", async () => {
    const { user } = await renderApp({ store: SMALL });
    clickNode("Office/Laptop");
    press("F2");
    await user.keyboard("{Control>}a{/Control}Desk{Enter}");
    expect(focused()).toBe("Office/Desk");

    await user.click(
      within(document.querySelector(".detail-pane")!).getByRole("button", { name: "Delete" }),
    );
    expect(focused()).toBe("Office/Phone");
    expect(selection()).toEqual([]);
  });

  it("gives a focus lost with a pane that gave way to the tree's selected node", async () => {
    const { user } = await renderApp({ store: SMALL, expectSaves: false });
    clickNode("Office");
    const paneLink = within(document.querySelector(".group-key-list")!).getByRole("link", {
      name: "Phone",
    });
    paneLink.focus();
    await user.keyboard("{Enter}");
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("Phone");
    expect(focused()).toBe("Office/Phone");
  });

  it.each([
    { pane: "group", select: "Office", toggle: "Rename", field: "Group name" },
    { pane: "key", select: "Office/Laptop", toggle: "Edit", field: "Key name" },
  ])("Escape in the $pane pane's form cancels the edit and focuses its button", async (c) => {
    const { user } = await renderApp({ store: SMALL, expectSaves: false });
    clickNode(c.select);
    await user.click(screen.getByRole("button", { name: c.toggle }));
    await user.type(screen.getByPlaceholderText(c.field), " typed");
    await user.keyboard("{Escape}");
    expect(screen.queryByPlaceholderText(c.field)).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: c.toggle }));
    // What was typed is gone, as with Cancel edit.
    await user.click(screen.getByRole("button", { name: c.toggle }));
    expect(screen.getByPlaceholderText(c.field)).not.toHaveValue(expect.stringContaining("typed"));
  });

  it("puts the focus back on Connect once a join from the pane has ended", async () => {
    const join = deferred<string>();
    fakeBridge.on("connect_key", () => join.promise);
    const { user } = await renderApp({ store: SMALL, expectSaves: false });
    clickNode("Office/Laptop");
    await user.click(screen.getByRole("button", { name: "Connect" }));
    // The web view drops the focus of a button that becomes disabled; jsdom keeps it, so the
    // page is shown the body as the web view would show it.
    expect(screen.getByRole("button", { name: "Connecting…" })).toBeDisabled();
    const active = vi.spyOn(document, "activeElement", "get").mockReturnValue(document.body);
    const focus = vi.spyOn(HTMLElement.prototype, "focus");
    await act(async () => join.resolve("Connected successfully."));
    active.mockRestore();
    expect(focus.mock.contexts).toContain(screen.getByRole("button", { name: "Connect" }));
  });
});

describe("a key's row drawn anew", () => {
  // The tree alone: the page's own rescue of a lost focus comes a task later, when a key
  // pressed meanwhile has already gone astray.
  type Shown = { groups?: AppStore["groups"]; joinedKeyId?: string | null };
  const renderTree = (first: Shown) => {
    const noop = () => {};
    const actions = { select: noop, openMenu: noop, commitRename: noop, cancelRename: noop };
    const tree = ({ groups = SMALL.groups, joinedKeyId = null }: Shown) => (
      <TreeSidebar
        groups={groups}
        selection={null}
        renaming={null}
        joinedKeyId={joinedKeyId}
        actions={actions}
      />
    );
    const view = render(tree(first));
    return (next: Shown) => view.rerender(tree(next));
  };
  const focusNode = (name: string) => act(() => (node(name) as HTMLElement).focus());

  it.each([
    ["comes", null, "k1"],
    ["goes", "k1", null],
  ])("keeps the focus when the joined marker %s", (_, before, after) => {
    const rerender = renderTree({ joinedKeyId: before });
    const row = node("Office/Laptop");
    focusNode("Office/Laptop");
    rerender({ joinedKeyId: after });
    // Drawn anew for a screen reader, which keeps the name it first read.
    expect(node("Office/Laptop")).not.toBe(row);
    expect(focused()).toBe("Office/Laptop");
  });

  it("takes no focus from elsewhere when its node comes back after it went with the focus", () => {
    const rerender = renderTree({});
    focusNode("Office/Laptop");
    const [office, ...others] = SMALL.groups;
    rerender({ groups: [{ ...office, keys: office.keys.slice(1) }, ...others] });
    focusNode("Lab/Router");
    rerender({});
    expect(focused()).toBe("Lab/Router");
  });
});

describe("what assistive technology is told", () => {
  it("names the tree, its levels, positions and sizes, also when drawn windowed", async () => {
    await renderApp({ store: LARGE, expectSaves: false });
    expect(screen.getByRole("tree")).toHaveAccessibleName("Groups and keys");
    clickNode("Group 0");
    press("End");
    await act(async () => {});
    const last = node("Group 399");
    expect(last).toHaveAttribute("aria-level", "1");
    expect(last).toHaveAttribute("aria-posinset", "400");
    expect(last).toHaveAttribute("aria-setsize", "400");
    expect(last).toHaveAttribute("aria-expanded", "true");
    const key = node("Group 399/Key 3");
    expect(key).toHaveAttribute("aria-level", "2");
    expect(key).toHaveAttribute("aria-posinset", "4");
    expect(key).toHaveAttribute("aria-setsize", "4");
    expect(key).toHaveAttribute("aria-selected", "true");
    expect(within(key.closest('[role="group"]')!).getAllByRole("treeitem")).toHaveLength(4);
  });

  it("shows the status's details to the keyboard, which cannot hover, and describes the pill with them", async () => {
    const { user } = await renderApp({ store: SMALL, expectSaves: false, status: RUNNING });
    const pill = document.querySelector(".status-pill") as HTMLElement;
    const details = document.querySelector(".status-details") as HTMLElement;
    expect(details).not.toBeVisible();
    clickNode("Office");
    await user.tab();
    expect(pill).toHaveFocus();
    expect(details).toBeVisible();
    expect(details).toHaveTextContent("Tailnet: example.org");
    expect(pill).toHaveAccessibleDescription(/^State: Running\n[\s\S]*\nIP: 100\.64\.0\.7/);
    await user.keyboard("{Escape}");
    expect(details).not.toBeVisible();
    await user.tab();
    expect(details).not.toBeVisible();
  });

  it("speaks each status change and a pane's result as a new child of a live region drawn before it", async () => {
    let answer: unknown = RUNNING;
    fakeBridge.on("connect_key", () => Promise.reject("backend error: invalid key"));
    vi.useFakeTimers();
    await renderApp({ store: SMALL, expectSaves: false, status: () => answer });
    const [polite, assertive] = ["status", "alert"].map(
      (role) => document.querySelector(`.status-line[role="${role}"]`) as HTMLElement,
    );
    const pill = () => document.querySelector(".status-pill") as HTMLElement;
    expect(polite).toContainElement(pill());
    expect(assertive).toBeEmptyDOMElement();
    expect(pill()).toHaveAccessibleName("Connected — example.org");
    expect(pill()).toHaveAccessibleDescription(/^State: Running\n/);
    pill().focus();
    const before = pill();

    // Trouble interrupts: the new pill goes into the assertive region, and keeps the focus.
    answer = { ...RUNNING, state: "Unavailable", tailnet: null, error: "no daemon" };
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(polite).toBeEmptyDOMElement();
    expect(assertive).toContainElement(pill());
    expect(pill()).not.toBe(before);
    expect(pill()).toHaveAccessibleName("Tailscale unavailable");
    expect(pill()).toHaveFocus();

    clickNode("Office/Laptop");
    const failures = document.querySelector('.detail-content [role="alert"]') as HTMLElement;
    expect(failures).toBeEmptyDOMElement();
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await act(async () => {});
    expect(failures).toHaveTextContent("backend error: invalid key");
    expect(screen.getByRole("region", { name: "Laptop" })).toContainElement(failures);
  });
});
