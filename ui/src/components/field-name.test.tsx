import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { useFieldName } from "./field-name";

// A field as the page's fields are drawn: named by its label, keyed by its drawing.
function Fields() {
  const [text, setText] = useState("hskey-auth-abc");
  const [named, name, drawing] = useFieldName("Auth key");
  return (
    <>
      {name}
      <input key={drawing} {...named} value={text} onChange={(e) => setText(e.target.value)} />
      <button type="button">Elsewhere</button>
    </>
  );
}

const nextTask = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

// The window hands the reader the focus back (window.__keyvaneFocusBack): the focused field is
// a new element by then, which has the focus, its text and its selection in a task of its own.
describe("a text field when the window hands the focus back", () => {
  it.each([
    { name: "nothing happens meanwhile", meanwhile: () => {}, focus: "field" },
    // A key before the task acts in the field, where the user left the focus.
    {
      name: "a key is pressed first",
      meanwhile: () => fireEvent.keyDown(document.body, { key: "Tab" }),
      focus: "field",
    },
    {
      name: "something else takes the focus first",
      meanwhile: () => screen.getByRole("button", { name: "Elsewhere" }).focus(),
      focus: "Elsewhere",
    },
  ])("$name", async ({ meanwhile, focus }) => {
    render(<Fields />);
    const before = screen.getByLabelText("Auth key") as HTMLInputElement;
    before.focus();
    before.setSelectionRange(2, 5);

    act(() => window.__keyvaneFocusBack?.());
    const field = screen.getByLabelText("Auth key") as HTMLInputElement;
    expect(field).not.toBe(before);
    expect(field.value).toBe("hskey-auth-abc");
    meanwhile();
    await nextTask();

    if (focus === "field") {
      expect(field).toHaveFocus();
      expect([field.selectionStart, field.selectionEnd]).toEqual([2, 5]);
    } else {
      expect(screen.getByRole("button", { name: focus })).toHaveFocus();
    }
  });
});
