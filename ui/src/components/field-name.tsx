import { useId, type ReactElement, type Ref } from "react";

// A text field's name as a label of its own, unseen. Orca 43 guesses the label of a WebKitGTK
// field that no label names from the text around it, asking where things are on the screen,
// which the web process answers only through the window; while the window is still handing a
// key's release to the reader, it cannot answer, and the field's focus goes unspoken after
// the reader's 800 ms wait. With a label there is nothing to guess.
export function useFieldName(name: string): [{ id: string }, ReactElement] {
  const id = useId();
  return [
    { id },
    <label key="field-name" htmlFor={id} className="field-name">
      {name}
    </label>,
  ];
}

// A plain text field named by its placeholder's words, the way the panes' forms draw theirs.
export function NamedTextField({
  name,
  value,
  onChange,
  ref,
}: {
  name: string;
  value: string;
  onChange: (text: string) => void;
  ref?: Ref<HTMLInputElement>;
}) {
  const [named, label] = useFieldName(name);
  return (
    <>
      {label}
      <input
        type="text"
        {...named}
        ref={ref}
        placeholder={name}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </>
  );
}
