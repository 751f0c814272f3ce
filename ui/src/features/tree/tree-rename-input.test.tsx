import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { TreeRenameInput } from "./tree-rename-input";

function renderInput(initialValue = "New group") {
  const onCommit = vi.fn();
  const onCancel = vi.fn();
  const view = render(
    <TreeRenameInput initialValue={initialValue} onCommit={onCommit} onCancel={onCancel} />,
  );
  return { onCommit, onCancel, input: screen.getByRole("textbox"), ...view };
}

describe("TreeRenameInput", () => {
  // The name is selected once the focus has arrived, in a task of its own.
  it("takes the focus with its name selected", async () => {
    const { input } = renderInput();
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(input).toHaveFocus();
    expect(input).toHaveClass("tree-rename-input");
    expect(input).toHaveValue("New group");
    expect([
      (input as HTMLInputElement).selectionStart,
      (input as HTMLInputElement).selectionEnd,
    ]).toEqual([0, 9]);
  });

  // `typed` replaces the selected name; `end` is how the edit ends.
  it.each([
    ["Enter with the name untouched", null, "{Enter}", "New group"],
    ["Enter with a new name", "Lab", "{Enter}", "Lab"],
    ["Enter trims blanks around the name", "  Lab  ", "{Enter}", "Lab"],
    ["blur with a new name", "Lab", "blur", "Lab"],
    ["Enter with only blanks", "   ", "{Enter}", null],
    ["Enter with an empty field", "{Backspace}", "{Enter}", null],
    ["blur with only blanks", "   ", "blur", null],
    ["Escape after typing", "Lab", "{Escape}", null],
  ])("%s", async (_, typed, end, committed) => {
    const user = userEvent.setup();
    const { onCommit, onCancel, input } = renderInput();
    if (typed) await user.keyboard(typed);
    if (end === "blur") fireEvent.blur(input);
    else await user.keyboard(end);

    if (committed === null) {
      expect(onCommit).not.toHaveBeenCalled();
      expect(onCancel).toHaveBeenCalledTimes(1);
    } else {
      expect(onCommit).toHaveBeenCalledTimes(1);
      expect(onCommit).toHaveBeenCalledWith(committed);
      expect(onCancel).not.toHaveBeenCalled();
    }
  });

  it.each(["{Enter}", "{Escape}"])(
    "does not end a second time on the blur after %s",
    async (key) => {
      const user = userEvent.setup();
      const { onCommit, onCancel, input } = renderInput();
      await user.keyboard("Lab");
      await user.keyboard(key);
      fireEvent.blur(input);
      expect(onCommit.mock.calls.length + onCancel.mock.calls.length).toBe(1);
    },
  );

  it("keeps clicks and presses to itself", () => {
    const outer = { mouseDown: vi.fn() };
    render(
      <div onMouseDown={outer.mouseDown}>
        <TreeRenameInput initialValue="x" onCommit={vi.fn()} onCancel={vi.fn()} />
      </div>,
    );
    const input = screen.getByRole("textbox");
    fireEvent.mouseDown(input);
    expect(outer.mouseDown).not.toHaveBeenCalled();
    expect(fireEvent.click(input)).toBe(false); // default suppressed
  });
});
