import { afterEach, describe, expect, it, vi } from "vitest";
import { watchTooltips } from "./tooltip-watch";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => document.body.replaceChildren());

describe("the tooltip under the pointer", () => {
  it("is said to be gone when its element goes or its title changes, and not otherwise", async () => {
    document.body.innerHTML =
      '<div id="pane"><button id="cancel" title="Stop this join (Escape)"><span id="word">Cancel</span></button><p id="other">text</p></div>';
    const gone = vi.fn();
    const stop = watchTooltips(gone);
    // The pointer over the button's own text still rests on the titled button.
    document.getElementById("word")!.dispatchEvent(new Event("pointerover", { bubbles: true }));

    document.getElementById("other")!.textContent = "changed";
    document.getElementById("pane")!.append(document.createElement("p"));
    await settle();
    expect(gone).not.toHaveBeenCalled();

    document.getElementById("cancel")!.remove();
    await settle();
    expect(gone).toHaveBeenCalledTimes(1);
    // Nothing titled is under the pointer any more.
    document.getElementById("pane")!.remove();
    await settle();
    expect(gone).toHaveBeenCalledTimes(1);

    document.body.innerHTML = '<span id="marker" title="could not write store">Not saved</span>';
    document.getElementById("marker")!.dispatchEvent(new Event("pointerover", { bubbles: true }));
    document.getElementById("marker")!.setAttribute("title", "another reason");
    await settle();
    expect(gone).toHaveBeenCalledTimes(2);
    stop();
  });
});
