import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { TreeSidebar, WINDOWED_ROWS } from "./tree-sidebar";
import type { KeyGroup, NodeRef } from "../../types";

// 400 groups of 4 keys: 2,000 rows, so only the groups in view are drawn. Estimated, a group
// is 5 rows of 20px plus 4px between groups; the list starts 10px down.
const GROUPS: KeyGroup[] = Array.from({ length: 400 }, (_, g) => ({
  id: `g${g}`,
  name: `Group ${g}`,
  keys: Array.from({ length: 4 }, (_, k) => ({ id: `g${g}k${k}`, name: `Key ${k}`, authKey: "" })),
}));
const PITCH = 5 * 20 + 4;

// jsdom lays nothing out: the list reports the height and scroll offset the test gives it, and
// row sizes arrive through a hand-driven ResizeObserver.
class FakeResizeObserver {
  static instances: FakeResizeObserver[] = [];
  readonly observed = new Set<Element>();
  constructor(readonly callback: ResizeObserverCallback) {
    FakeResizeObserver.instances.push(this);
  }
  observe(element: Element) {
    this.observed.add(element);
  }
  unobserve(element: Element) {
    this.observed.delete(element);
  }
  disconnect() {
    this.observed.clear();
  }
}

function renderTree(selection: NodeRef | null = null, groups = GROUPS) {
  FakeResizeObserver.instances = [];
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  const noop = () => {};
  const props = {
    groups,
    renaming: null,
    actions: { select: noop, openMenu: noop, commitRename: noop, cancelRename: noop },
  };
  let scrollTop = 0;
  vi.spyOn(Element.prototype, "clientHeight", "get").mockReturnValue(500);
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(() => scrollTop);
  vi.spyOn(Element.prototype, "scrollTop", "set").mockImplementation((value) => {
    scrollTop = value;
  });
  const view = render(<TreeSidebar {...props} selection={selection} />);
  const list = view.container.querySelector("ul.tree-view") as HTMLUListElement;
  const scrollTo = (top: number) => {
    scrollTop = top;
    fireEvent.scroll(list);
  };
  const drawn = () =>
    [...list.querySelectorAll(":scope > li > details > summary")].map((s) => s.textContent);
  const rowsObserver = () => FakeResizeObserver.instances.find((o) => o.observed.size > 1)!;
  const report = (heights: Record<string, number>) =>
    act(() => {
      const observer = rowsObserver();
      const entries = [...observer.observed]
        .filter((el) => (el as HTMLElement).dataset.windowKey! in heights)
        .map((el) => {
          const blockSize = heights[(el as HTMLElement).dataset.windowKey!];
          return { target: el, borderBoxSize: [{ blockSize, inlineSize: 100 }] };
        });
      observer.callback(entries as unknown as ResizeObserverEntry[], observer as never);
    });
  return { ...view, list, scrollTo, drawn, report };
}

describe("windowed tree", () => {
  it("draws every group of a small catalogue", () => {
    const { drawn, list } = renderTree(null, GROUPS.slice(0, 10));
    expect(GROUPS.slice(0, 10).reduce((n, g) => n + 1 + g.keys.length, 0)).toBeLessThan(
      WINDOWED_ROWS,
    );
    expect(drawn()).toHaveLength(10);
    expect(list).not.toHaveClass("tree-view-windowed");
  });

  it("draws the groups in view and the selected one, and follows the scrolling", () => {
    const { drawn, list, scrollTo } = renderTree({ type: "key", groupId: "g300", keyId: "g300k1" });
    expect(list).toHaveClass("tree-view-windowed");
    // 500px in view and 400px either side.
    expect(drawn()).toEqual([...Array.from({ length: 9 }, (_, g) => `Group ${g}`), "Group 300"]);
    expect(list.querySelector(".tree-view-sizer")).toHaveStyle({
      height: `${10 + 400 * PITCH - 4 + 6 - 12}px`,
    });
    const selected = list.querySelector(".tree-node-selected")!;
    expect(selected.closest("li[data-window-key]")).toHaveStyle({
      top: `${10 + 300 * PITCH - 4}px`,
    });

    scrollTo(100 * PITCH);
    const now = drawn();
    expect(now[0]).toBe("Group 96");
    expect(now).toContain("Group 104");
    expect(now).not.toContain("Group 0");
    expect(now).toContain("Group 300");
  });

  // WebKit (AccessibilityTree::isTreeValid) demotes a tree to a plain section, and its items
  // with it, unless every element between the tree and its items is a group or has the role
  // "presentation", by that name: "none" does not count there.
  // The "No matches" of a filter that leaves nothing counts too: the tree then has no item.
  it.each([
    ["drawn whole", GROUPS.slice(0, 10), ""],
    ["windowed", GROUPS, ""],
    ["filtered to nothing", GROUPS.slice(0, 10), "no such name"],
  ])("stays a tree for a screen reader, %s", (_, groups, filter) => {
    const { list } = renderTree(null, groups);
    if (filter) {
      fireEvent.change(screen.getByRole("searchbox", { name: "Filter" }), {
        target: { value: filter },
      });
      expect(list).toHaveTextContent("No matches");
    }
    const breaking: string[] = [];
    const queue = [...list.children];
    while (queue.length > 0) {
      const element = queue.shift()!;
      const role = element.getAttribute("role");
      if (role === "treeitem") continue;
      if (role !== "group" && role !== "presentation")
        breaking.push(element.outerHTML.slice(0, 80));
      queue.push(...element.children);
    }
    if (!filter) expect(list.querySelectorAll("[role=treeitem]").length).toBeGreaterThan(0);
    expect(breaking).toEqual([]);
  });

  it("places rows by measured heights, estimates the rest from them, and keeps the view still", () => {
    const { list, scrollTo, report, drawn } = renderTree();
    const topOf = (name: string) =>
      [...list.querySelectorAll<HTMLElement>("li[data-window-key]")].find(
        (li) => li.querySelector("summary")!.textContent === name,
      )!.style.top;

    // 5 lines measured at 98px: 19.6px a line, for every group not measured yet.
    report({ g0: 98 });
    expect(topOf("Group 1")).toBe(`${10 + 98 + 4 - 4}px`);
    expect(topOf("Group 3")).toBe(`${10 + 3 * 102 - 4}px`);

    scrollTo(50 * 102);
    expect(drawn()).toContain("Group 46");
    report({ g46: 148 }); // above the view, 50px taller than drawn
    expect(list.scrollTop).toBe(50 * 102 + 50);
    report({ g52: 148 }); // in view: the view does not move
    expect(list.scrollTop).toBe(50 * 102 + 50);
  });
});
