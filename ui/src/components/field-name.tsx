import {
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type ReactElement,
  type Ref,
} from "react";
import { flushSync } from "react-dom";

// A text field's name as a label of its own, unseen. Orca 43 guesses the label of a WebKitGTK
// field that no label names from the text around it, asking where things are on the screen,
// which the web process answers only through the window; while the window is still handing a
// key's release to the reader, it cannot answer, and the field's focus goes unspoken after
// the reader's 800 ms wait. With a label there is nothing to guess.
//
// The third value is the field's drawing, for its key: the field is drawn anew when the window
// hands a screen reader its focus back (the window raised, the engine's text menu closed),
// since the reader was given the view's own box meanwhile and the field, focused all along, is
// not told again; and Orca 43 takes the field its last caret was in as already read, so only a
// new one is named as it takes the focus.
export function useFieldName(name: string): [{ id: string }, ReactElement, number] {
  const id = useId();
  const [drawing, setDrawing] = useState(0);
  const selection = useRef<FieldSelection | null>(null);

  useEffect(
    () =>
      onFocusBack(() => {
        const field = document.activeElement;
        if (!(field instanceof HTMLInputElement) || field.id !== id) return;
        selection.current = {
          start: field.selectionStart,
          end: field.selectionEnd,
          direction: field.selectionDirection,
        };
        flushSync(() => setDrawing((n) => n + 1));
      }),
    [id],
  );

  useLayoutEffect(() => {
    const kept = selection.current;
    if (!kept) return;
    selection.current = null;
    return giveFocusBack(id, kept);
  }, [id, drawing]);

  return [
    { id },
    <label key="field-name" htmlFor={id} className="field-name">
      {name}
    </label>,
    drawing,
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
  const [named, label, drawing] = useFieldName(name);
  return (
    <>
      {label}
      <input
        key={drawing}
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

interface FieldSelection {
  start: number | null;
  end: number | null;
  direction: "forward" | "backward" | "none" | null;
}

const focusBackListeners = new Set<() => void>();

function onFocusBack(listener: () => void) {
  focusBackListeners.add(listener);
  window.__keyvaneFocusBack = () => focusBackListeners.forEach((each) => each());
  return () => {
    focusBackListeners.delete(listener);
  };
}

// The new field takes the focus in a task of its own: focused as it is drawn, WebKitGTK
// reports its caret before its focus, and Orca then says nothing of it. A key pressed before
// that task finds the field focused first, so that it acts where the user left the focus;
// anything that took the focus meanwhile keeps it.
function giveFocusBack(id: string, kept: FieldSelection) {
  let settled = false;
  const take = () => {
    if (settled) return;
    settled = true;
    document.removeEventListener("keydown", take, true);
    const field = document.getElementById(id);
    if (!(field instanceof HTMLInputElement)) return;
    if (document.activeElement && document.activeElement !== document.body) return;
    // Laid out first: WebKit holds back the reader's focus event of an element that still
    // needs its layout, and the caret then comes first.
    field.getBoundingClientRect();
    field.focus();
    if (kept.start !== null && kept.end !== null) {
      field.setSelectionRange(kept.start, kept.end, kept.direction ?? undefined);
    }
  };
  document.addEventListener("keydown", take, true);
  const timer = setTimeout(take, 0);
  return () => {
    clearTimeout(timer);
    document.removeEventListener("keydown", take, true);
  };
}
